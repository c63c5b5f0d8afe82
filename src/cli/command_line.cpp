/*
 * Turns the program's arguments into UnattendedOptions. ParseCommandLine splits each argument into
 * a lowered name and an optional value, checks the name against kOptions (whether it takes a
 * value, and whether it may repeat), and hands both to Apply. Apply fills the options, or refuses
 * a malformed value. Word-list values go through WordList, whose fixed tables line up by index
 * with the request's fields. After the last argument, the options are checked against each other;
 * on any failure Error names the argument at fault.
 */
#include "cli/command_line.h"


#include "bundle/parallel_deflate.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace qx {
namespace {

// Lowers ASCII A to Z only; every other character passes unchanged, so names and words match
// case-insensitively only in ASCII.
std::wstring Lowered(std::wstring_view text)
{
    std::wstring lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
    return lowered;
}

// The comma-separated words of `value`, each one of `allowed`, none twice and
// none empty; nothing when the list breaks a rule.
template <std::size_t N>
std::optional<std::array<bool, N>> WordList(std::wstring_view value, const std::array<std::wstring_view, N>& allowed)
{
    std::array<bool, N> chosen{};
    const std::wstring lowered = Lowered(value);
    std::wstring_view rest = lowered;
    while (true) {
        const std::size_t comma = rest.find(L',');
        // With no comma, substr(0, npos) gives the whole rest as the last word. An empty word,
        // from ",," or a trailing or lone comma or an empty value, matches no table entry and
        // fails.
        const std::wstring_view word = rest.substr(0, comma);
        const auto found = std::find(allowed.begin(), allowed.end(), word);
        if (found == allowed.end()) return std::nullopt;
        // The match's index picks the flag, so "dump,event" against kItems sets chosen[2] and
        // chosen[0].
        bool& flag = chosen[static_cast<std::size_t>(found - allowed.begin())];
        if (flag) return std::nullopt;
        flag = true;
        if (comma == std::wstring_view::npos) return chosen;
        rest.remove_prefix(comma + 1);
    }
}

constexpr std::array<std::wstring_view, 5> kItems{L"event", L"debug", L"dump", L"registry", L"vorlix"};
// Same order as kItems: Apply pairs them by index, so both arrays must change together.
constexpr std::array<bool CollectRequest::*, 5> kItemFlags{
    &CollectRequest::WantEventLogs, &CollectRequest::WantDebugLogs, &CollectRequest::WantCrashDumps,
    &CollectRequest::WantRegistry, &CollectRequest::WantVorlixFiles};
// In SystemLevels order, then verbose.
constexpr std::array<std::wstring_view, 5> kLevels{L"info", L"warning", L"error", L"critical", L"verbose"};
constexpr std::array<std::wstring_view, 2> kAudits{L"success", L"failure"};

enum class Kind { Flag, Value };
struct Option {
    std::wstring_view Name;
    Kind Takes;
};
// A Flag must come without a value; a Value option needs one, attached or as the next argument.
constexpr std::array<Option, 15> kOptions{{
    {L"out", Kind::Value}, {L"items", Kind::Value}, {L"period", Kind::Value}, {L"levels", Kind::Value},
    {L"audit", Kind::Value}, {L"all-users", Kind::Flag}, {L"zip", Kind::Flag}, {L"quiet", Kind::Flag},
    {L"help", Kind::Flag}, {L"?", Kind::Flag}, {L"analyze", Kind::Value},
    {L"threads", Kind::Value}, {L"pseudonymize", Kind::Flag}, {L"redact-word", Kind::Value},
    {L"keep-binary", Kind::Flag},
}};
// Options that may be given more than once.
constexpr std::wstring_view kRepeatable = L"redact-word";

// Applies one option; false when its value is malformed.
bool Apply(std::wstring_view name, const std::wstring& value, UnattendedOptions& options)
{
    CollectRequest& request = options.Request;
    if (name == L"out") {
        options.OutFolder = value;
        return !value.empty();
    }
    if (name == L"analyze") {
        options.Analyze = value;
        return !value.empty();
    }
    if (name == L"items") {
        const auto chosen = WordList(value, kItems);
        if (!chosen) return false;
        // Every item is assigned, so items left out of the list are switched off despite the
        // all-on start.
        for (std::size_t i = 0; i < kItems.size(); ++i) request.*kItemFlags[i] = (*chosen)[i];
        return true;
    }
    if (name == L"period") {
        const std::wstring word = Lowered(value);
        const auto found = std::find_if(kEventPeriods.begin(), kEventPeriods.end(),
                                        [&](const EventPeriodForm& form) { return form.Word == word; });
        if (found == kEventPeriods.end()) return false;
        request.Period = found->Period;
        return true;
    }
    if (name == L"levels") {
        const auto chosen = WordList(value, kLevels);
        if (!chosen) return false;
        // The first four words set the system and application levels alike: "error,verbose" sets
        // index 2 in both arrays and VerboseEvents, and clears the rest.
        for (std::size_t i = 0; i < 4; ++i) request.SystemLevels[i] = request.ApplicationLevels[i] = (*chosen)[i];
        request.VerboseEvents = (*chosen)[4];
        return true;
    }
    if (name == L"audit") {
        const auto chosen = WordList(value, kAudits);
        if (!chosen) return false;
        request.SecurityAuditSuccess = (*chosen)[0];
        request.SecurityAuditFailure = (*chosen)[1];
        return true;
    }
    if (name == L"threads") {
        // One digit: anything above the limit would only be turned down to it.
        if (value.size() != 1 || value[0] < L'1' || value[0] > L'0' + static_cast<wchar_t>(kMaxDeflateThreads))
            return false;
        // "0", "12" and "-1" never get here: they fail the size or the lower-bound test.
        options.Threads = static_cast<unsigned>(value[0] - L'0');
        return true;
    }
    if (name == L"redact-word") {
        // A word of the map's lines: no control character, and something to find.
        const bool plain = std::none_of(value.begin(), value.end(), [](wchar_t c) { return c < 0x20; });
        if (value.empty() || !plain) return false;
        options.RedactWords.push_back(value);
        return true;
    }
    // Flags only ever set true; repeating one is refused before Apply by the seen set.
    if (name == L"pseudonymize") options.Pseudonymize = true;
    if (name == L"keep-binary") options.KeepBinary = true;
    if (name == L"all-users") options.AllUsers = true;
    if (name == L"zip") options.Zip = true;
    if (name == L"quiet") options.Quiet = true;
    if (name == L"help" || name == L"?") options.Help = true;
    return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments)
{
    ParsedCommandLine parsed;
    // Every item, as the collection page starts with them all ticked.
    for (bool CollectRequest::*item : kItemFlags) parsed.Options.Request.*item = true;
    // Names are stored lowered, so "--Zip" and "/zip" count as the same option.
    std::set<std::wstring> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // Set first so that every early return below names the argument being read.
        parsed.Error = argument;
        std::wstring name;
        std::optional<std::wstring> value;
        // "--" or "/" alone, or any argument without a prefix, is an error.
        if (argument.starts_with(L"--") && argument.size() > 2) {
            const std::size_t equals = argument.find(L'=');
            // "--Out=C:\x" gives name "out" and value "C:\x"; "--out=" gives an empty value, which
            // Apply refuses for out.
            name = Lowered(argument.substr(2, equals == std::wstring::npos ? std::wstring::npos : equals - 2));
            if (equals != std::wstring::npos) value = argument.substr(equals + 1);
        } else if (argument.starts_with(L"/") && argument.size() > 1) {
            const std::size_t colon = argument.find(L':');
            // Splits at the first colon, so "/out:C:\x" keeps the drive's colon in its value
            // "C:\x".
            name = Lowered(argument.substr(1, colon == std::wstring::npos ? std::wstring::npos : colon - 1));
            if (colon != std::wstring::npos) value = argument.substr(colon + 1);
        } else {
            return parsed;
        }
        const auto option = std::find_if(kOptions.begin(), kOptions.end(),
                                         [&](const Option& known) { return known.Name == name; });
        // A name unknown or seen before fails, except redact-word; an unknown name is not
        // inserted.
        if (option == kOptions.end() || (!seen.insert(name).second && name != kRepeatable)) return parsed;
        if (option->Takes == Kind::Flag && value) return parsed;
        if (option->Takes == Kind::Value && !value) {
            // "--name value"; the "/name:value" spelling keeps its value attached.
            if (argument.starts_with(L"/") || i + 1 == arguments.size()) return parsed;
            // The next argument is taken as it is, so "--out --zip" sets the out folder to
            // "--zip".
            value = arguments[++i];
        }
        // Flags reach Apply with an empty value.
        if (!Apply(name, value.value_or(L""), parsed.Options)) {
            // A separate value is appended to the message, e.g. "--threads 12".
            if (option->Takes == Kind::Value && argument.find(L'=') == std::wstring::npos && !argument.starts_with(L"/"))
                parsed.Error = argument + L" " + *value;
            return parsed;
        }
    }
    // Words to replace without the pseudonymised copy would be silently ignored,
    // and the archive made of what was collected.
    const UnattendedOptions& options = parsed.Options;
    if (!options.Pseudonymize && (!options.RedactWords.empty() || options.KeepBinary)) {
        parsed.Error = options.RedactWords.empty() ? L"--keep-binary" : L"--redact-word";
        return parsed;
    }
    parsed.Error.clear();
    // Ok needs help, an out folder or a bundle to analyze; any of them alone will do.
    parsed.Ok = parsed.Options.Help || !parsed.Options.OutFolder.empty() || !parsed.Options.Analyze.empty();
    // Also the result for an empty argument list.
    if (!parsed.Ok) parsed.Error = L"--out";
    return parsed;
}

}  // namespace qx
