/*
 * Builds a dense Aho–Corasick automaton over byte classes and scans text in one pass per call. The
 * constructor gives each pattern byte a class (an ASCII capital shares its lowercase letter's
 * class) and builds a trie of the patterns. It then fills the transition table and the output
 * links breadth first. FindEvery walks the table byte by byte and reports, at each position, every
 * pattern ending there that Bounded accepts. FindAll keeps from those a leftmost-longest set that
 * does not overlap.
 */
#include "bundle/pseudonym_matcher.h"

#include <algorithm>
#include <deque>
#include <map>

namespace qx {
namespace {

unsigned char Folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

LiteralMatcher::LiteralMatcher(const std::vector<std::string>& patterns, unsigned unitSize) : unitSize_(unitSize)
{
    // Only the bytes that patterns hold get a class of their own; every other
    // byte leads back towards the root alike.
    for (const std::string& pattern : patterns) {
        for (const char c : pattern) {
            const unsigned char folded = Folded(static_cast<unsigned char>(c));
            // Class 0 is left for every byte that no pattern holds, which is why classes_ starts
            // at 1. Bytes are folded first, so 'A' and 'a' in patterns share one class.
            if (!classOf_[folded]) classOf_[folded] = static_cast<std::uint8_t>(classes_++);
        }
    }
    // Capitals then take the class of their lowercase letter, which is 0 when no pattern holds
    // that letter.
    for (unsigned c = 'A'; c <= 'Z'; ++c) classOf_[c] = classOf_[Folded(static_cast<unsigned char>(c))];

    std::vector<std::map<std::size_t, std::uint32_t>> trie(1);
    std::vector<std::int32_t> ending(1, -1);
    for (std::uint32_t index = 0; index < patterns.size(); ++index) {
        const std::string& pattern = patterns[index];
        lengths_.push_back(static_cast<std::uint32_t>(pattern.size()));
        const auto edge = [&](std::size_t at) {
            // In UTF-16LE a unit counts as a letter or digit only when its high byte is zero and
            // its low byte is ASCII alphanumeric. The last unit starts at the size minus unitSize.
            return unitSize_ == 2 ? at + 1 < pattern.size() && pattern[at + 1] == 0 &&
                                        IsAsciiAlnum(static_cast<unsigned char>(pattern[at]))
                                  : IsAsciiAlnum(static_cast<unsigned char>(pattern[at]));
        };
        boundedStart_.push_back(!pattern.empty() && edge(0));
        boundedEnd_.push_back(pattern.size() >= unitSize_ && edge(pattern.size() - unitSize_));
        // An empty pattern still gets its entries in lengths_ and the bound vectors, so indices
        // stay aligned, but it gets no trie path and never matches.
        if (pattern.empty()) continue;
        std::uint32_t state = 0;
        for (const char c : pattern) {
            const std::size_t cls = classOf_[static_cast<unsigned char>(c)];
            auto found = trie[state].find(cls);
            if (found == trie[state].end()) {
                trie.emplace_back();
                ending.push_back(-1);
                found = trie[state].emplace(cls, static_cast<std::uint32_t>(trie.size() - 1)).first;
            }
            state = found->second;
        }
        // Two patterns equal but for case: the first one stands.
        if (ending[state] < 0) ending[state] = static_cast<std::int32_t>(index);
    }

    const std::size_t states = trie.size();
    // Every transition starts out pointing at the root; missing edges from the root stay there.
    next_.assign(states * classes_, 0);
    output_ = ending;
    outputLink_.assign(states, 0);
    std::vector<std::uint32_t> failure(states, 0);
    std::deque<std::uint32_t> queue;
    for (const auto& [cls, child] : trie[0]) {
        next_[cls] = child;
        queue.push_back(child);
    }
    // In breadth-first order each state's failure state is shallower and its row is already
    // complete. So a missing edge copies the failure state's transition, and a child's failure is
    // the failure state's transition on the same class.
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        const std::uint32_t fail = failure[state];
        // The output link skips failure states that end no pattern. The root ends none, so every
        // chain stops at 0.
        outputLink_[state] = output_[fail] >= 0 ? fail : outputLink_[fail];
        for (std::size_t cls = 0; cls < classes_; ++cls) {
            const auto child = trie[state].find(cls);
            if (child == trie[state].end()) {
                next_[state * classes_ + cls] = next_[fail * classes_ + cls];
            } else {
                failure[child->second] = next_[fail * classes_ + cls];
                next_[state * classes_ + cls] = child->second;
                queue.push_back(child->second);
            }
        }
    }
}

bool LiteralMatcher::Bounded(std::string_view text, std::size_t begin, std::size_t end, std::uint32_t pattern) const
{
    if (unitSize_ == 2) {
        // A UTF-16 match at an odd offset straddles two units, so it is dropped.
        if (begin % 2) return false;
        const auto unitIsAlnum = [&](std::size_t at) {
            return text[at + 1] == 0 && IsAsciiAlnum(static_cast<unsigned char>(text[at]));
        };
        if (boundedStart_[pattern] && begin >= 2 && unitIsAlnum(begin - 2)) return false;
        if (boundedEnd_[pattern] && end + 2 <= text.size() && unitIsAlnum(end)) return false;
        return true;
    }
    if (boundedStart_[pattern] && begin > 0 && IsAsciiAlnum(static_cast<unsigned char>(text[begin - 1]))) return false;
    // "admin" found in "administration" ends at 5, where 'i' is alphanumeric, so that match is
    // rejected.
    if (boundedEnd_[pattern] && end < text.size() && IsAsciiAlnum(static_cast<unsigned char>(text[end]))) return false;
    return true;
}

void LiteralMatcher::FindEvery(std::string_view text, std::vector<LiteralMatch>& matches) const
{
    if (Empty()) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::uint32_t* next = next_.data();
    const std::size_t classes = classes_;
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < size; ++i) {
        state = next[state * classes + classOf_[bytes[i]]];
        if (state == 0) continue;
        // The state's own pattern comes first, if it has one, then shorter patterns ending here
        // along the output links. With "she" and "he", the text "ushe" reports [1,4) and then
        // [2,4) at its last byte.
        for (std::uint32_t hit = output_[state] >= 0 ? state : outputLink_[state]; hit;
             hit = outputLink_[hit]) {
            const auto pattern = static_cast<std::uint32_t>(output_[hit]);
            const std::size_t end = i + 1;
            // Patterns equal but for case share one state and one index, so the length used is
            // that of the pattern that stands.
            const std::size_t begin = end - lengths_[pattern];
            if (Bounded(text, begin, end, pattern)) matches.push_back({begin, end, pattern});
        }
    }
}

void LiteralMatcher::FindAll(std::string_view text, std::vector<LiteralMatch>& matches) const
{
    std::vector<LiteralMatch> every;
    FindEvery(text, every);
    if (every.empty()) return;
    // Matches are sorted by start, the longest first; a greedy pass then drops any match that
    // starts before the end of the last one taken. From [2,8), [2,4) and [5,9), only [2,8) is
    // kept.
    std::sort(every.begin(), every.end(), [](const LiteralMatch& a, const LiteralMatch& b) {
        return a.Begin != b.Begin ? a.Begin < b.Begin : a.End > b.End;
    });
    std::size_t taken = 0;
    for (const LiteralMatch& match : every) {
        if (match.Begin < taken) continue;
        matches.push_back(match);
        taken = match.End;
    }
}

}  // namespace qx
