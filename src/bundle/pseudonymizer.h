#pragma once
// Replaces a machine's identities in text: the literal ones it was given
// (computer, domain and user names, SIDs, the user's extra words) by one
// multi-pattern pass, and the addresses it finds by the address scanner,
// each by its pseudonym from the map. Works on UTF-8; text in other encodings
// reaches it through TextFilePseudonymizer.

#include "bundle/address_scanner.h"
#include "bundle/pseudonym_map.h"
#include "bundle/pseudonym_matcher.h"
#include "bundle/text_encoding.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct Identity {
    IdentityKind Kind;
    // UTF-8.
    std::string Text;
};

using KindCounts = std::array<std::uint64_t, kIdentityKindCount>;

struct Replacement {
    std::size_t Begin;
    std::size_t End;
    std::string_view Text;
    IdentityKind Kind;
};

class Pseudonymizer {
public:
    // Numbers every identity in `map` first, so that a literal keeps its
    // number whatever file it first appears in. `map` must outlive this.
    Pseudonymizer(const std::vector<Identity>& identities, PseudonymMap& map);

    // The replacements in `utf8`, in order, none overlapping; counted into `counts`.
    void Find(std::string_view utf8, std::vector<Replacement>& replacements, KindCounts& counts);
    // `utf8` with its replacements made.
    std::string Replace(std::string_view utf8, KindCounts& counts);

    // Every original that a copy must no longer hold: the literal identities
    // and the addresses replaced so far, as they were written (UTF-8).
    std::vector<std::string> Originals() const;

private:
    struct Literal {
        IdentityKind Kind;
        std::string_view Replacement;
    };
    PseudonymMap& map_;
    std::vector<std::string> literalTexts_;
    std::vector<Literal> literals_;
    LiteralMatcher matcher_;
    std::set<std::string> addressesSeen_;
    std::vector<LiteralMatch> literalMatches_;
    std::vector<AddressMatch> addressMatches_;
};

// One file's bytes in, the same file with its identities replaced out, piece
// by piece in the file's own encoding; everything not replaced stays byte for
// byte. Memory depends on the longest line, not on the file.
class TextFilePseudonymizer {
public:
    explicit TextFilePseudonymizer(Pseudonymizer& engine) : engine_(engine) {}

    // Appends what is ready of the output to `out`; false when the file is
    // not valid text (its output so far must be thrown away).
    bool Feed(std::string_view bytes, std::string& out);
    bool Finish(std::string& out);

    TextEncoding Encoding() const { return encoding_; }
    const KindCounts& Counts() const { return counts_; }

    // A line longer than this is no text log's.
    static constexpr std::size_t kLongestLine = 64u << 20;

private:
    bool Process(std::string_view piece, std::string& out);
    bool DecideStart(bool final, std::string& out);

    Pseudonymizer& engine_;
    TextEncoding encoding_ = TextEncoding::AsciiSoFar;
    bool started_ = false;
    bool failed_ = false;
    std::string pending_;
    KindCounts counts_{};
    std::vector<Replacement> replacements_;
    std::string utf8_;
    std::vector<std::uint32_t> offsets_;
};

}  // namespace qx
