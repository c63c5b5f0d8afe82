/*
 * Scans text byte by byte for e-mail, IPv6, MAC and IPv4 addresses and appends each one's span,
 * kind and canonical key to the caller's vector. ScanAddresses drives the scan. At an "@" it grows
 * the local part backwards and measures the domain with EmailDomainLength. Elsewhere, at a hex
 * digit or ":" that starts a word, it tries ParseIPv6, then ParseMac, then ParseIPv4. Each parser
 * checks the bytes after its match so that a longer run is refused. A match with an empty Key is
 * stepped over but not reported.
 */
#include "bundle/address_scanner.h"

#include "bundle/pseudonym_matcher.h"

#include <array>
#include <cstdio>
#include <cstdint>
#include <optional>

namespace qx {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects IsHex(c) to hold; 'B' gives 11.
unsigned HexValue(unsigned char c)
{
    return IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
bool IsLocalPart(unsigned char c)
{
    return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

// One parser's result: End is one past the last byte, and an empty Key means the span is consumed
// but not reported.
struct Parsed {
    std::size_t End = 0;
    IdentityKind Kind = IdentityKind::IPv4;
    std::string Key;
    // An IPv4-mapped or -compatible IPv6 address: only its IPv4 part, from here, is reported.
    std::size_t V4Begin = 0;
};

// Gives 0 past the end, which is no digit, hex digit or separator, so lookaheads need no bounds
// checks.
unsigned char At(std::string_view text, std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; }

// A dotted quad at `i`: four decimal numbers up to 255, no leading zeros.
std::optional<std::uint32_t> ParseIPv4(std::string_view text, std::size_t i, std::size_t& end)
{
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part) {
            if (At(text, i) != '.') return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        unsigned number = 0;
        while (IsDigit(At(text, i)) && i - start < 4) number = number * 10 + (At(text, i++) - '0');
        // The loop stops after four digits, so "1234" gives four digits and is refused rather than
        // split.
        const std::size_t digits = i - start;
        // "01" fails for its leading zero, "0" alone passes, and "256" fails the range.
        if (digits == 0 || digits > 3 || number > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        value = value << 8 | number;
    }
    // Part of something longer: "1.2.3.4.5", "1.2.3.45a".
    if (IsAsciiAlnum(At(text, i)) || (At(text, i) == '.' && IsDigit(At(text, i + 1)))) return std::nullopt;
    end = i;
    return value;
}

std::string IPv4Key(std::uint32_t value)
{
    char key[16] = {};
    std::snprintf(key, sizeof key, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    return key;
}

bool IsWellKnownIPv4(std::uint32_t value) { return value >> 24 == 127 || value == 0 || value == 0xFFFFFFFF; }

std::optional<Parsed> ParseIPv6(std::string_view text, std::size_t i)
{
    std::array<std::uint16_t, 8> groups{};
    std::size_t count = 0;
    // 8 means no "::" seen yet.
    std::size_t gap = 8;  // where "::" stands, in groups
    std::optional<std::uint32_t> v4;
    std::size_t v4Begin = 0;
    std::size_t end = i;
    // A leading ":" is only valid as "::".
    if (At(text, i) == ':') {
        if (At(text, i + 1) != ':') return std::nullopt;
        gap = 0;
        i += 2;
        end = i;
    }
    while (count < 8) {
        std::size_t run = 0;
        while (IsHex(At(text, i + run)) && run < 5) ++run;
        if (run == 0) break;
        std::size_t v4End = 0;
        if (At(text, i + run) == '.' && count <= 6 && (v4 = ParseIPv4(text, i, v4End))) {
            v4Begin = i;
            groups[count++] = static_cast<std::uint16_t>(*v4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(*v4 & 0xFFFF);
            end = v4End;
            break;
        }
        // Runs are counted up to five so that five hex digits, never a group, are refused.
        if (run > 4) return std::nullopt;
        std::uint16_t value = 0;
        for (std::size_t k = 0; k < run; ++k) value = static_cast<std::uint16_t>(value << 4 | HexValue(At(text, i + k)));
        groups[count++] = value;
        i += run;
        end = i;
        if (At(text, i) == ':' && At(text, i + 1) == ':') {
            // A second "::" ends the parse, with end left before it.
            if (gap != 8) break;
            gap = count;
            i += 2;
            end = i;
        } else if (At(text, i) == ':' && IsHex(At(text, i + 1))) {
            ++i;
        } else {
            break;
        }
    }
    // Without "::" exactly eight groups are needed, so "12:34:56" fails. With "::" at most seven
    // are allowed, since it stands for at least one zero group.
    if (gap == 8 ? count != 8 : count > 7) return std::nullopt;
    // Glued to more of a word or a list: "ab::cdg", "1:2:3:4:5:6:7:8:9".
    const unsigned char after = At(text, end);
    if (IsAsciiAlnum(after) || (after == ':' && IsHex(At(text, end + 1))) || (after == '.' && IsDigit(At(text, end + 1))))
        return std::nullopt;
    std::array<std::uint16_t, 8> full{};
    const std::size_t tail = gap == 8 ? 0 : count - gap;
    // Groups before the gap keep their place and the tail moves to the end. For "1::2" (count 2,
    // gap 1, tail 1), group 1 lands in full[7].
    for (std::size_t k = 0; k < count; ++k) full[k < (gap == 8 ? 8 : gap) ? k : 8 - tail + (k - gap)] = groups[k];
    Parsed parsed;
    parsed.End = end;
    parsed.Kind = IdentityKind::IPv6;
    const bool zeroHead = full[0] == 0 && full[1] == 0 && full[2] == 0 && full[3] == 0 && full[4] == 0;
    // An IPv4-mapped (::ffff:a.b.c.d) or -compatible (::a.b.c.d) address is reported as IPv4.
    if (v4 && zeroHead && (full[5] == 0xFFFF || full[5] == 0)) {
        parsed.Kind = IdentityKind::IPv4;
        if (!IsWellKnownIPv4(*v4)) parsed.Key = IPv4Key(*v4);
        parsed.V4Begin = v4Begin;
        return parsed;
    }
    if (zeroHead && full[5] == 0 && full[6] == 0 && (full[7] == 0 || full[7] == 1)) return parsed;  // "::", "::1"
    // Forty bytes hold 39 characters and the terminator.
    char key[40] = {};
    std::snprintf(key, sizeof key, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", full[0], full[1], full[2], full[3],
                  full[4], full[5], full[6], full[7]);
    parsed.Key = key;
    return parsed;
}

std::optional<Parsed> ParseMac(std::string_view text, std::size_t i)
{
    const unsigned char separator = At(text, i + 2);
    // The separator comes from the third byte and must repeat, giving a 17-byte span: six pairs
    // and five separators.
    if (separator != ':' && separator != '-') return std::nullopt;
    std::string key;
    for (int pair = 0; pair < 6; ++pair) {
        const std::size_t at = i + static_cast<std::size_t>(pair) * 3;
        if (!IsHex(At(text, at)) || !IsHex(At(text, at + 1))) return std::nullopt;
        if (pair < 5 && At(text, at + 2) != separator) return std::nullopt;
        // OR-ing 0x20 lowers hex letters and leaves digits unchanged.
        key += static_cast<char>(At(text, at) | 0x20);
        key += static_cast<char>(At(text, at + 1) | 0x20);
    }
    const std::size_t end = i + 17;
    const unsigned char after = At(text, end);
    // Refuses a seventh pair, such as "aa:bb:cc:dd:ee:ff:11".
    if (IsAsciiAlnum(after) || (after == separator && IsHex(At(text, end + 1)))) return std::nullopt;
    Parsed parsed;
    parsed.End = end;
    parsed.Kind = IdentityKind::Mac;
    if (key != "ffffffffffff" && key != "000000000000") parsed.Key = std::move(key);
    return parsed;
}

// The domain of an e-mail address after its "@": two or more labels, the last
// of letters only. Its length, or 0.
std::size_t EmailDomainLength(std::string_view text, std::size_t i)
{
    std::size_t end = i;
    std::size_t labels = 0;
    std::size_t lastLabelStart = i;
    bool lastAllLetters = false;
    std::size_t at = i;
    while (true) {
        const std::size_t start = at;
        bool letters = true;
        while (IsAsciiAlnum(At(text, at)) || At(text, at) == '-') {
            letters = letters && !IsDigit(At(text, at)) && At(text, at) != '-';
            ++at;
        }
        if (at == start || At(text, start) == '-' || At(text, at - 1) == '-') break;
        ++labels;
        end = at;
        lastLabelStart = start;
        lastAllLetters = letters;
        if (At(text, at) != '.') break;
        ++at;
    }
    if (labels < 2 || !lastAllLetters || end - lastLabelStart < 2) return 0;
    return end - i;
}

}  // namespace

void ScanAddresses(std::string_view text, std::vector<AddressMatch>& matches)
{
    // Pops below this index are never done, so earlier entries of the caller survive.
    const std::size_t first = matches.size();
    unsigned char before = 0;
    // before holds the byte ahead of i and marks word boundaries.
    for (std::size_t i = 0; i < text.size(); before = static_cast<unsigned char>(text[i]), ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '@') {
            // Walks back over up to 64 local-part bytes, then drops leading dots.
            std::size_t begin = i;
            while (begin > 0 && i - begin < 64 && IsLocalPart(static_cast<unsigned char>(text[begin - 1]))) --begin;
            while (begin < i && text[begin] == '.') ++begin;
            const std::size_t domain = EmailDomainLength(text, i + 1);
            // An empty local part or an invalid domain leaves the "@" unmatched.
            if (begin == i || domain == 0) continue;
            // An address taken from inside the local part gives way to the e-mail address.
            while (matches.size() > first && matches.back().End > begin) matches.pop_back();
            // At is the offset of "@" within Key.
            AddressMatch email{begin, i + 1 + domain, IdentityKind::Email, std::string(text.substr(begin, i + 1 + domain - begin)),
                               i - begin};
            matches.push_back(std::move(email));
            // With the loop's step, scanning resumes right after the domain.
            i += domain;
            continue;
        }
        if (!IsHex(c) && c != ':') continue;
        if (IsAsciiAlnum(before) || before == '.') continue;
        // After a ":" only an IPv4 address starts ("addr:10.1.2.3"); an IPv6
        // or MAC address there would be the tail of a longer run of groups.
        std::optional<Parsed> found;
        if (before != ':') found = ParseIPv6(text, i);
        if (!found && before != ':' && IsHex(c)) found = ParseMac(text, i);
        if (!found && IsDigit(c)) {
            std::size_t end = 0;
            if (const auto v4 = ParseIPv4(text, i, end)) {
                found = Parsed{end, IdentityKind::IPv4, IsWellKnownIPv4(*v4) ? std::string() : IPv4Key(*v4), i};
            }
        }
        if (!found) continue;
        if (!found->Key.empty()) {
            const std::size_t begin = found->Kind == IdentityKind::IPv4 && found->V4Begin ? found->V4Begin : i;
            matches.push_back({begin, found->End, found->Kind, std::move(found->Key)});
        }
        before = static_cast<unsigned char>(text[found->End - 1]);
        // The loop's step then moves i to End and sets before to the match's last byte.
        i = found->End - 1;
    }
}

}  // namespace qx
