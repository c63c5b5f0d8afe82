/*
 * Turns identities into numbered pseudonyms, one numbering per kind, and keeps them in a map that
 * can be written out and read back. Replacement looks a canonical key up in its kind's table and,
 * when the key is new, hands it to Insert with the kind's next number. PseudonymFor turns that
 * number into the replacement text. E-mail addresses are composed from a user replacement and a
 * domain replacement and numbered on their own. Serialize writes only kind, number and key, and
 * Parse rebuilds each replacement from them.
 */
#include "bundle/pseudonym_map.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_set>

namespace qx {
namespace {

// The position of each name is the enum value of its kind, so IdentityKindName and
// IdentityKindFromName depend on this order matching IdentityKind.
constexpr std::array<std::string_view, kIdentityKindCount> kKindNames{"user", "host",  "domain", "sid",  "word",
                                                                       "ipv4", "ipv6", "mac",    "email"};
constexpr std::string_view kHeader = "QXDIAG pseudonym map 1";

// "%04u" pads to four digits but lets longer numbers through, so 7 gives "user-0007" and 12345
// gives "user-12345"; a 32-bit number always fits the buffer.
std::string Numbered(const char* format, std::uint32_t number)
{
    char text[48] = {};
    std::snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

std::string_view IdentityKindName(IdentityKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<IdentityKind> IdentityKindFromName(std::string_view name)
{
    const auto found = std::find(kKindNames.begin(), kKindNames.end(), name);
    if (found == kKindNames.end()) return std::nullopt;
    return static_cast<IdentityKind>(found - kKindNames.begin());
}

std::string AsciiLowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string PseudonymFor(IdentityKind kind, std::uint32_t number)
{
    switch (kind) {
    case IdentityKind::User: return Numbered("user-%04u", number);
    case IdentityKind::Host: return Numbered("host-%04u", number);
    case IdentityKind::Domain: return Numbered("domain-%04u.invalid", number);
    case IdentityKind::Sid: return Numbered("sid-%04u", number);
    case IdentityKind::Word: return Numbered("word-%04u", number);
    case IdentityKind::IPv4: {
        // 198.18.0.0/15 holds 131072 addresses; .0.0 and the last are left out.
        const std::uint32_t offset = number % 131070 + (number >= 131070 ? 1 : 0);
        char text[24] = {};
        std::snprintf(text, sizeof text, "198.%u.%u.%u", 18 + (offset >> 16), (offset >> 8) & 0xFF, offset & 0xFF);
        return text;
    }
    case IdentityKind::IPv6:
        // Up to 0xFFFF the number is one group, so 5 gives 2001:db8::5; above that its high bits
        // form a group of their own, so 0x12345 gives 2001:db8::1:2345.
        return number <= 0xFFFF ? Numbered("2001:db8::%x", number)
                                : Numbered("2001:db8::%x", number >> 16) + Numbered(":%x", number & 0xFFFF);
    case IdentityKind::Mac: {
        char text[24] = {};
        // The 02 prefix is followed by the low 24 bits of the number as the last three octets, so
        // 1 gives 02-00-00-00-00-01.
        std::snprintf(text, sizeof text, "02-00-00-%02X-%02X-%02X", (number >> 16) & 0xFF, (number >> 8) & 0xFF,
                      number & 0xFF);
        return text;
    }
    // E-mail replacements are composed in EmailReplacement and Parse, never from a number.
    case IdentityKind::Email: return {};
    }
    return {};
}

const std::string& PseudonymMap::Insert(IdentityKind kind, std::string_view key, std::uint32_t number)
{
    Numbering& numbering = numberings_[static_cast<std::size_t>(kind)];
    // Next stays above every number seen, so after Parse reads numbers with gaps, new keys are
    // numbered after the highest one, not in the gaps. emplace leaves an existing key as it is and
    // returns its replacement.
    numbering.Next = std::max(numbering.Next, number + 1);
    return numbering.ByKey.emplace(std::string(key), Numbered{number, PseudonymFor(kind, number)})
        .first->second.Replacement;
}

const std::string& PseudonymMap::Replacement(IdentityKind kind, std::string_view key)
{
    Numbering& numbering = numberings_[static_cast<std::size_t>(kind)];
    // The transparent hash and equal_to<> let a string_view be looked up without building a
    // std::string.
    if (const auto found = numbering.ByKey.find(key); found != numbering.ByKey.end()) return found->second.Replacement;
    return Insert(kind, key, numbering.Next);
}

const std::string& PseudonymMap::EmailReplacement(std::string_view localPart, std::string_view domain)
{
    Numbering& emails = numberings_[static_cast<std::size_t>(IdentityKind::Email)];
    std::string key = AsciiLowered(localPart);
    key += '@';
    key += AsciiLowered(domain);
    if (const auto found = emails.ByKey.find(key); found != emails.ByKey.end()) return found->second.Replacement;
    // Each part goes through Replacement, as a user and as a domain, which numbers it when it is
    // new; with both new in an empty map the result is "user-0001@domain-0001.invalid". The
    // e-mail's own number is taken only after that.
    std::string replacement = Replacement(IdentityKind::User, AsciiLowered(localPart)) + "@" +
                              Replacement(IdentityKind::Domain, AsciiLowered(domain));
    const std::uint32_t number = emails.Next++;
    return emails.ByKey.emplace(std::move(key), Numbered{number, std::move(replacement)}).first->second.Replacement;
}

std::vector<PseudonymMap::Entry> PseudonymMap::Entries() const
{
    std::vector<Entry> entries;
    for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) {
        const std::size_t first = entries.size();
        for (const auto& [key, numbered] : numberings_[kind].ByKey) {
            entries.push_back({static_cast<IdentityKind>(kind), numbered.Number, key, numbered.Replacement});
        }
        // The table has no order, so each kind's range is sorted by number once it is appended.
        // Kinds follow the enum order, which puts e-mails last.
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.Number < b.Number; });
    }
    return entries;
}


std::string PseudonymMap::Serialize() const
{
    std::string text(kHeader);
    // Lines end in CRLF; Parse also accepts a bare LF, dropping the CR before it when there is
    // one.
    text += "\r\n";
    for (const Entry& entry : Entries()) {
        text += IdentityKindName(entry.Kind);
        // Replacements are not written, because Parse derives them again from the kind and the
        // number.
        text += '\t' + std::to_string(entry.Number) + '\t' + entry.Key + "\r\n";
    }
    return text;
}

std::optional<PseudonymMap> PseudonymMap::Parse(std::string_view text)
{
    const auto lineEnd = [&text](std::size_t from) {
        const std::size_t end = text.find('\n', from);
        return end == std::string_view::npos ? text.size() : end;
    };
    const auto trimmed = [](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    std::size_t end = lineEnd(0);
    // The first line must match the header exactly, after one trailing CR is dropped.
    if (trimmed(text.substr(0, end)) != kHeader) return std::nullopt;
    PseudonymMap map;
    std::array<std::unordered_set<std::uint32_t>, kIdentityKindCount> numbers;
    for (std::size_t start = end + 1; start < text.size(); start = end + 1) {
        end = lineEnd(start);
        const std::string_view line = trimmed(text.substr(start, end - start));
        if (line.empty()) continue;
        const std::size_t tab1 = line.find('\t');
        // tab2 is npos when the line has no tab and also when it has only one, so either case
        // rejects the line.
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return std::nullopt;
        const auto kind = IdentityKindFromName(line.substr(0, tab1));
        std::uint32_t number = 0;
        const std::string_view digits = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        const std::string_view key = line.substr(tab2 + 1);
        // Rejected: an unknown kind, a number with anything but decimal digits or out of range,
        // number 0 (numbering starts at 1), an empty key, a third tab, or a key with an ASCII
        // capital, since keys are stored lowered.
        if (!kind || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || number == 0 ||
            key.empty() || key.find('\t') != std::string_view::npos || key != AsciiLowered(key)) {
            return std::nullopt;
        }
        // Within one kind, a number given twice or a key given twice makes the whole text invalid.
        if (!numbers[static_cast<std::size_t>(*kind)].insert(number).second) return std::nullopt;
        Numbering& numbering = map.numberings_[static_cast<std::size_t>(*kind)];
        if (numbering.ByKey.contains(key)) return std::nullopt;
        if (*kind == IdentityKind::Email) {
            const std::size_t at = key.find('@');
            if (at == std::string_view::npos) return std::nullopt;
            // Serialize writes e-mails last, so the lines for the user and the domain are already
            // in the map and Replacement finds their numbers. A part with no line of its own is
            // numbered as new.
            std::string replacement = map.Replacement(IdentityKind::User, key.substr(0, at)) + "@" +
                                      map.Replacement(IdentityKind::Domain, key.substr(at + 1));
            // E-mails do not go through Insert, so Next is kept above their numbers here in the
            // same way.
            numbering.Next = std::max(numbering.Next, number + 1);
            numbering.ByKey.emplace(std::string(key), Numbered{number, std::move(replacement)});
        } else {
            map.Insert(*kind, key, number);
        }
    }
    return map;
}

}  // namespace qx
