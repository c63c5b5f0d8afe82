#include "bundle/pseudonymized_bundle.h"

#include "win/files.h"
#include "win/handles.h"
#include "win/hash.h"
#include "win/pseudonym_store.h"
#include "win/system.h"
#include "win/text.h"

#include <windows.h>

#include <algorithm>

namespace qx {
namespace {

std::string_view DispositionName(RedactedDisposition disposition)
{
    switch (disposition) {
    case RedactedDisposition::Replaced: return "replaced";
    case RedactedDisposition::LeftOut: return "left out";
    case RedactedDisposition::KeptUnreviewed: return "kept, not reviewed";
    }
    return {};
}

std::string PathUtf8(const std::wstring& path) { return Utf8Of(path); }

std::optional<std::string> ReadWhole(const std::wstring& path)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > (256LL << 20)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
        return std::nullopt;
    return bytes;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The copy's manifest: its texts are already replaced; its files get the
// sizes and digests of the copy, the left-out ones go, the redaction report comes in.
std::wstring RewriteManifest(const std::wstring& folder, const std::vector<RedactedFile>& files,
                             std::vector<FileRecord>& listed)
{
    const std::wstring path = JoinPath(folder, L"manifest.json");
    const std::optional<std::string> text = ReadWhole(path);
    if (!text) return {};
    nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return path + L": " + DescribeError(ERROR_INVALID_DATA);
    if (manifest.contains("files") && manifest["files"].is_array()) {
        nlohmann::json kept = nlohmann::json::array();
        for (nlohmann::json& entry : manifest["files"]) {
            const std::string entryPath = entry.value("path", "");
            const auto file = std::find_if(files.begin(), files.end(),
                                           [&](const RedactedFile& f) { return PathUtf8(f.Path) == entryPath; });
            if (file == files.end() || file->Disposition == RedactedDisposition::LeftOut) continue;
            FileRecord record;
            record.RelativePath = file->Path;
            record.DigestError = DigestFile(JoinPath(folder, file->Path), record.Digest);
            if (record.DigestError == ERROR_SUCCESS) {
                entry["size"] = record.Digest.Size;
                entry["sha256"] = PathUtf8(HexText(record.Digest.Sha256));
            } else {
                record.DigestErrorText = DescribeError(record.DigestError);
            }
            listed.push_back(std::move(record));
            kept.push_back(std::move(entry));
        }
        manifest["files"] = std::move(kept);
    }
    manifest["redaction"] = RedactionReportJson(files);
    return WriteWhole(path, manifest.dump(2) + "\n") ? std::wstring() : path + L": " + DescribeError(::GetLastError());
}

std::wstring AddReportSection(const std::wstring& folder, const std::vector<RedactedFile>& files)
{
    const std::wstring path = JoinPath(folder, L"index.html");
    std::optional<std::string> text = ReadWhole(path);
    if (!text) return {};
    const std::size_t end = text->rfind("</body>");
    text->insert(end == std::string::npos ? text->size() : end, RedactionReportHtml(files));
    return WriteWhole(path, *text) ? std::wstring() : path + L": " + DescribeError(::GetLastError());
}

}  // namespace

std::wstring PseudonymizedFolderOf(const std::wstring& collectedFolder)
{
    std::wstring folder = collectedFolder;
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    const std::size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos) return {};
    return JoinPath(folder.substr(0, slash == 2 ? 3 : slash), kPseudonymizedFolderName);
}

std::vector<Identity> IdentitiesOf(const MachineIdentity& machine, const std::vector<std::wstring>& extraWords)
{
    std::vector<Identity> identities;
    const auto add = [&](IdentityKind kind, const std::vector<std::wstring>& texts) {
        for (const std::wstring& text : texts) {
            if (!text.empty()) identities.push_back({kind, Utf8Of(text)});
        }
    };
    add(IdentityKind::Host, machine.HostNames);
    add(IdentityKind::Domain, machine.Domains);
    add(IdentityKind::User, machine.UserNames);
    add(IdentityKind::Sid, machine.Sids);
    add(IdentityKind::Word, extraWords);
    return identities;
}

nlohmann::json RedactionReportJson(const std::vector<RedactedFile>& files)
{
    nlohmann::json report = nlohmann::json::array();
    for (const RedactedFile& file : files) {
        nlohmann::json replacements = nlohmann::json::object();
        for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) {
            const std::uint64_t count = file.Counts[kind] + file.NameCounts[kind];
            if (count) replacements[std::string(IdentityKindName(static_cast<IdentityKind>(kind)))] = count;
        }
        nlohmann::json entry{{"path", PathUtf8(file.Path)}, {"disposition", DispositionName(file.Disposition)}};
        if (file.Disposition == RedactedDisposition::Replaced) entry["encoding"] = TextEncodingName(file.Encoding);
        entry["replacements"] = std::move(replacements);
        report.push_back(std::move(entry));
    }
    return report;
}

std::string RedactionReportHtml(const std::vector<RedactedFile>& files)
{
    std::string html = "<h2>置き換えの記録</h2>\n<table>\n<tr><th>ファイル</th><th>扱い</th><th>置き換え</th></tr>\n";
    for (const RedactedFile& file : files) {
        std::string counts;
        for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) {
            const std::uint64_t count = file.Counts[kind] + file.NameCounts[kind];
            if (count) {
                counts += (counts.empty() ? "" : ", ") + std::string(IdentityKindName(static_cast<IdentityKind>(kind))) +
                          " " + std::to_string(count);
            }
        }
        const char* disposition = file.Disposition == RedactedDisposition::Replaced ? "置き換え済み"
                                  : file.Disposition == RedactedDisposition::LeftOut ? "除外（バイナリ）"
                                                                                       : "同梱（未確認のバイナリ）";
        html += "<tr><td>" + HtmlText(PathUtf8(file.Path)) + "</td><td>" + disposition + "</td><td>" + HtmlText(counts) +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

PseudonymizedBundle MakePseudonymizedBundle(const PseudonymizeRequest& request)
{
    PseudonymizedBundle bundle;
    std::wstring folder = request.CollectedFolder;
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    bundle.Folder = PseudonymizedFolderOf(folder);
    if (bundle.Folder.empty()) {
        bundle.Error = folder + L": " + DescribeError(ERROR_BAD_PATHNAME);
        return bundle;
    }
    if (std::wstring error = PreparePseudonymStore(request.StoreFolder); !error.empty()) {
        bundle.Error = std::move(error);
        return bundle;
    }
    std::wstring error;
    const std::optional<std::string> stored = ReadPseudonymMapFile(request.StoreFolder, error);
    if (!stored) {
        bundle.Error = std::move(error);
        return bundle;
    }
    std::optional<PseudonymMap> map = stored->empty() ? PseudonymMap() : PseudonymMap::Parse(*stored);
    if (!map) {
        bundle.Error = JoinPath(request.StoreFolder, kPseudonymMapFileName) + L": " + DescribeError(ERROR_INVALID_DATA);
        return bundle;
    }
    Pseudonymizer engine(IdentitiesOf(request.Machine, request.ExtraWords), *map);
    PseudonymizeOptions options;
    options.KeepBinary = request.KeepBinary;
    PseudonymizeResult copy = PseudonymizeFolder(folder, bundle.Folder, engine, options);
    bundle.Files = copy.Files;
    if (!copy.Ok) {
        bundle.Error = std::move(copy.Error);
        return bundle;
    }
    // The map first: a copy whose pseudonyms nobody can trace back is not sent.
    if (std::wstring failure = WritePseudonymMapFile(request.StoreFolder, map->Serialize()); !failure.empty()) {
        bundle.Error = std::move(failure);
        return bundle;
    }
    // The report first: the manifest gives its digest as it ends.
    if (std::wstring failure = AddReportSection(bundle.Folder, bundle.Files); !failure.empty()) {
        bundle.Error = std::move(failure);
        return bundle;
    }
    if (std::wstring failure = RewriteManifest(bundle.Folder, bundle.Files, bundle.Listed); !failure.empty()) {
        bundle.Error = std::move(failure);
        return bundle;
    }
    if (request.afterCopy) request.afterCopy(bundle.Folder);
    const std::optional<Leftover> leftover = VerifyPseudonymizedCopy(bundle.Folder, engine.Originals(), bundle.Files, error);
    if (leftover) {
        bundle.Outcome = PseudonymizeOutcome::Refused;
        bundle.Error = leftover->Path + (leftover->Line ? L":" + std::to_wstring(leftover->Line) : L"") + L" (" +
                       WideOfUtf8Lenient(leftover->Encoding) + L")";
        return bundle;
    }
    if (!error.empty()) {
        bundle.Error = std::move(error);
        return bundle;
    }
    if (!request.Machine.HostNames.empty()) {
        bundle.HostPseudonym =
            WideOfUtf8Lenient(map->Replacement(IdentityKind::Host, AsciiLowered(Utf8Of(request.Machine.HostNames.front()))));
    }
    bundle.Outcome = PseudonymizeOutcome::Made;
    return bundle;
}

}  // namespace qx
