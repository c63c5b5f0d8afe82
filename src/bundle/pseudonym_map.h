#pragma once
// The map from a machine's identities to the names that stand for them in a
// pseudonymised bundle. Each kind numbers its originals from 1 in the order it
// first meets them, so the same original gets the same replacement in every
// file and, with the map kept on the machine, in every later run.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qx {

enum class IdentityKind : std::uint8_t { User, Host, Domain, Sid, Word, IPv4, IPv6, Mac, Email };
inline constexpr std::size_t kIdentityKindCount = 9;

// "user", "host", "domain", "sid", "word", "ipv4", "ipv6", "mac", "email".
std::string_view IdentityKindName(IdentityKind kind);
std::optional<IdentityKind> IdentityKindFromName(std::string_view name);

// ASCII letters in lower case, every other byte as it is.
std::string AsciiLowered(std::string_view text);

class PseudonymMap {
public:
    struct Entry {
        IdentityKind Kind;
        std::uint32_t Number;
        // The original as the map knows it: ASCII in lower case for names, the
        // canonical form for addresses (see address_scanner.h).
        std::string Key;
        std::string Replacement;
    };

    // The replacement of `key` (already in its canonical form), numbering it
    // when it is new. The reference stays valid as long as the map.
    const std::string& Replacement(IdentityKind kind, std::string_view key);
    // An e-mail address: its local part numbered as a user, its domain as a domain.
    const std::string& EmailReplacement(std::string_view localPart, std::string_view domain);

    // Every entry, in the order they were numbered, kind by kind.
    std::vector<Entry> Entries() const;

    // The map as UTF-8 text: a header line, then "kind<TAB>number<TAB>key" per line.
    std::string Serialize() const;
    // Nothing when `text` is not such a map (a wrong header, a malformed line,
    // a number given twice).
    static std::optional<PseudonymMap> Parse(std::string_view text);

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Numbered {
        std::uint32_t Number;
        std::string Replacement;
    };
    using Table = std::unordered_map<std::string, Numbered, StringHash, std::equal_to<>>;
    struct Numbering {
        Table ByKey;
        std::uint32_t Next = 1;
    };
    const std::string& Insert(IdentityKind kind, std::string_view key, std::uint32_t number);

    std::array<Numbering, kIdentityKindCount> numberings_;
};

// The replacement of the `number`th original of `kind`: "user-0001",
// "host-0001", "domain-0001.invalid", "sid-0001", "word-0001", 198.18.0.0/15,
// 2001:db8::/32, "02-00-00-00-00-01". Empty for e-mail, which is composed.
std::string PseudonymFor(IdentityKind kind, std::uint32_t number);

}  // namespace qx
