#pragma once
// Finds many literal strings in one pass over bytes (Aho–Corasick), ASCII
// letters in any case. A pattern that begins or ends with an ASCII letter or
// digit matches only where the text has no such character next to it, so that
// the user "admin" is not found inside "administration".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct LiteralMatch {
    std::size_t Begin;
    std::size_t End;
    std::uint32_t Pattern;
};

class LiteralMatcher {
public:
    // `unitSize` 2: the patterns are UTF-16LE bytes, matched only at even
    // offsets and bounded by the 16-bit units beside them.
    explicit LiteralMatcher(const std::vector<std::string>& patterns, unsigned unitSize = 1);

    // The leftmost, then longest, non-overlapping matches in `text`, in order,
    // appended to `matches`.
    void FindAll(std::string_view text, std::vector<LiteralMatch>& matches) const;
    // Every match, overlapping or not (for a scan that must miss nothing).
    void FindEvery(std::string_view text, std::vector<LiteralMatch>& matches) const;

    bool Empty() const { return lengths_.empty(); }

private:
    bool Bounded(std::string_view text, std::size_t begin, std::size_t end, std::uint32_t pattern) const;

    unsigned unitSize_;
    std::size_t classes_ = 1;
    std::uint8_t classOf_[256] = {};
    // The automaton: next state for each state and byte class.
    std::vector<std::uint32_t> next_;
    // The longest pattern ending in each state, or -1, and the next state
    // along the suffix links that ends a pattern, or 0.
    std::vector<std::int32_t> output_;
    std::vector<std::uint32_t> outputLink_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::uint8_t> boundedStart_;
    std::vector<std::uint8_t> boundedEnd_;
};

inline bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace qx
