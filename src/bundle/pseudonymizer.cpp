/*
 * Implements the identity-replacement engine and its streaming file wrapper. The Pseudonymizer
 * constructor lowers each literal identity and fixes its pseudonym in the map up front. Find
 * merges the literal matcher's hits with the address scanner's hits into one ordered,
 * non-overlapping list, and Replace or TextFilePseudonymizer::Process splices that list into the
 * output. TextFilePseudonymizer buffers bytes in pending_, decides on a byte-order mark once, and
 * then hands whole lines to Process, which keeps the file's encoding and maps offsets back when
 * the text is not UTF-8. A failure sticks: after it, Feed and Finish return false.
 */
#include "bundle/pseudonymizer.h"

#include <algorithm>

namespace qx {
namespace {

// Uses the ASCII-only lowering, so non-ASCII letters are kept as written.
std::vector<std::string> LiteralTexts(const std::vector<Identity>& identities)
{
    std::vector<std::string> texts;
    for (const Identity& identity : identities) texts.push_back(AsciiLowered(identity.Text));
    return texts;
}

}  // namespace

// matcher_ is built from literalTexts_, which is declared before it and so is initialised first;
// reordering those members would hand the matcher an unconstructed vector.
Pseudonymizer::Pseudonymizer(const std::vector<Identity>& identities, PseudonymMap& map)
    : map_(map), literalTexts_(LiteralTexts(identities)), matcher_(literalTexts_)
{
    // Pattern i of the matcher is the lowered text of identity i and literals_[i] is its
    // pseudonym, so these vectors must stay index-aligned for Find's literals_[literal->Pattern]
    // lookup.
    for (std::size_t i = 0; i < identities.size(); ++i) {
        literals_.push_back({identities[i].Kind, map_.Replacement(identities[i].Kind, literalTexts_[i])});
    }
}

void Pseudonymizer::Find(std::string_view utf8, std::vector<Replacement>& replacements, KindCounts& counts)
{
    literalMatches_.clear();
    addressMatches_.clear();
    matcher_.FindAll(utf8, literalMatches_);
    ScanAddresses(utf8, addressMatches_);
    const auto add = [&](std::size_t begin, std::size_t end, std::string_view text, IdentityKind kind) {
        replacements.push_back({begin, end, text, kind});
        ++counts[static_cast<std::size_t>(kind)];
    };
    // taken is the end of the last replacement chosen; any match that starts before it overlaps
    // that replacement and is skipped by the two loops below.
    std::size_t taken = 0;
    auto literal = literalMatches_.begin();
    auto address = addressMatches_.begin();
    while (true) {
        while (literal != literalMatches_.end() && literal->Begin < taken) ++literal;
        while (address != addressMatches_.end() && address->Begin < taken) ++address;
        const bool haveLiteral = literal != literalMatches_.end();
        const bool haveAddress = address != addressMatches_.end();
        if (!haveLiteral && !haveAddress) break;
        // With a literal at [10,15) and an address at [10,26) around it, the two overlap and the
        // address wins, 16 bytes against 5; taken becomes 26 and the literal is skipped. Equal
        // lengths also go to the address, and without overlap the earlier start wins.
        bool takeAddress = !haveLiteral;
        if (haveLiteral && haveAddress) {
            const bool overlap = literal->Begin < address->End && address->Begin < literal->End;
            // Of two that overlap the longer stands (an e-mail address over the user in it).
            takeAddress = overlap ? address->End - address->Begin >= literal->End - literal->Begin
                                  : address->Begin < literal->Begin;
        }
        if (takeAddress) {
            const AddressMatch& match = *address;
            // An e-mail key is split at At into the parts before and after the separator so the
            // map receives both; other kinds use the whole key.
            const std::string& text = match.Kind == IdentityKind::Email
                                          ? map_.EmailReplacement(std::string_view(match.Key).substr(0, match.At),
                                                                  std::string_view(match.Key).substr(match.At + 1))
                                          : map_.Replacement(match.Kind, match.Key);
            // Remembers the address as it appeared in the input, ASCII-lowered, for Originals to
            // report later.
            addressesSeen_.insert(AsciiLowered(utf8.substr(match.Begin, match.End - match.Begin)));
            add(match.Begin, match.End, text, match.Kind);
            taken = match.End;
        } else {
            const Literal& found = literals_[literal->Pattern];
            add(literal->Begin, literal->End, found.Replacement, found.Kind);
            taken = literal->End;
        }
    }
}

namespace {

// `utf8` with `replacements` (in order, offsets into it) made, appended to `out`.
void AppendReplaced(std::string_view utf8, const std::vector<Replacement>& replacements, std::string& out)
{
    std::size_t at = 0;
    // Requires the replacements to be ascending and non-overlapping, as Find makes them: for each
    // one the gap before it is copied, then its pseudonym, and finally the tail after the last
    // one.
    for (const Replacement& replacement : replacements) {
        out.append(utf8.substr(at, replacement.Begin - at));
        out.append(replacement.Text);
        at = replacement.End;
    }
    out.append(utf8.substr(at));
}

}  // namespace

std::string Pseudonymizer::Replace(std::string_view utf8, KindCounts& counts)
{
    std::vector<Replacement> replacements;
    Find(utf8, replacements, counts);
    std::string out;
    AppendReplaced(utf8, replacements, out);
    return out;
}

// Literal texts come out lowered, as the constructor stored them, with empty ones skipped;
// addresses follow in the set's sorted order.
std::vector<std::string> Pseudonymizer::Originals() const
{
    std::vector<std::string> originals;
    for (const std::string& text : literalTexts_) {
        if (!text.empty()) originals.push_back(text);
    }
    originals.insert(originals.end(), addressesSeen_.begin(), addressesSeen_.end());
    return originals;
}

bool TextFilePseudonymizer::DecideStart(bool final, std::string& out)
{
    if (started_) return true;
    // Waits for three bytes so that a UTF-8 byte-order mark can be recognised; Finish passes final
    // to decide on a shorter file. Without a mark the encoding stays AsciiSoFar for Process to
    // settle.
    if (pending_.size() < 3 && !final) return true;
    started_ = true;
    // The mark is copied to the output unchanged and removed from pending_, so UTF-16 data left in
    // pending_ starts on an even byte.
    if (pending_.starts_with("\xEF\xBB\xBF")) {
        encoding_ = TextEncoding::Utf8Bom;
        out.append(pending_, 0, 3);
        pending_.erase(0, 3);
    } else if (pending_.starts_with("\xFF\xFE")) {
        encoding_ = TextEncoding::Utf16Le;
        out.append(pending_, 0, 2);
        pending_.erase(0, 2);
    }
    return true;
}

bool TextFilePseudonymizer::Feed(std::string_view bytes, std::string& out)
{
    if (failed_) return false;
    pending_.append(bytes);
    DecideStart(false, out);
    if (!started_) return true;
    // Whole lines only, so that nothing is cut in two.
    std::size_t cut = std::string::npos;
    if (encoding_ == TextEncoding::Utf16Le) {
        // Searches backward from the last even length for a newline unit (0x0A then 0x00) on a
        // unit boundary; cut stays even, so pending_ keeps its alignment. For a pending_ of 7
        // bytes the search starts at 6.
        for (std::size_t i = pending_.size() & ~std::size_t{1}; i >= 2; i -= 2) {
            if (pending_[i - 2] == '\n' && pending_[i - 1] == '\0') {
                cut = i;
                break;
            }
        }
    } else {
        const std::size_t newline = pending_.rfind('\n');
        if (newline != std::string::npos) cut = newline + 1;
    }
    if (cut == std::string::npos) {
        // With no line end yet, the tail is kept for the next Feed unless it has grown past
        // kLongestLine, which marks the file failed.
        if (pending_.size() > kLongestLine) return !(failed_ = true);
        return true;
    }
    // Everything up to and including the last line end is processed now; the partial line after it
    // stays pending.
    const bool ok = Process(std::string_view(pending_).substr(0, cut), out);
    pending_.erase(0, cut);
    return ok;
}

bool TextFilePseudonymizer::Finish(std::string& out)
{
    if (failed_) return false;
    DecideStart(true, out);
    // Whatever remains is processed, whether or not it ends in a line end.
    const bool ok = Process(pending_, out);
    pending_.clear();
    return ok;
}

bool TextFilePseudonymizer::Process(std::string_view piece, std::string& out)
{
    if (piece.empty()) return true;
    // The first non-ASCII piece settles the encoding: UTF-8 if that piece is valid UTF-8, else
    // code page 932, else the file fails. Once the encoding is UTF-8, every later piece must also
    // be valid UTF-8.
    if (encoding_ == TextEncoding::AsciiSoFar && !IsAsciiText(piece)) {
        if (IsUtf8Text(piece)) encoding_ = TextEncoding::Utf8;
        else if (IsCp932Text(piece)) encoding_ = TextEncoding::Cp932;
        else return !(failed_ = true);
    } else if ((encoding_ == TextEncoding::Utf8 || encoding_ == TextEncoding::Utf8Bom) && !IsUtf8Text(piece)) {
        return !(failed_ = true);
    }
    replacements_.clear();
    // ASCII and UTF-8 pieces are matched in place, so their offsets need no mapping.
    if (encoding_ == TextEncoding::AsciiSoFar || encoding_ == TextEncoding::Utf8 ||
        encoding_ == TextEncoding::Utf8Bom) {
        engine_.Find(piece, replacements_, counts_);
        AppendReplaced(piece, replacements_, out);
        return true;
    }
    const bool wide = encoding_ == TextEncoding::Utf16Le;
    // Converts the piece to UTF-8 in utf8_, with offsets_ mapping each UTF-8 offset to its byte
    // offset in piece; the loop below uses it for each Begin and End.
    if (!(wide ? Utf16ToUtf8(piece, utf8_, offsets_) : Cp932ToUtf8(piece, utf8_, offsets_))) {
        return !(failed_ = true);
    }
    engine_.Find(utf8_, replacements_, counts_);
    std::size_t at = 0;
    for (const Replacement& replacement : replacements_) {
        out.append(piece.substr(at, offsets_[replacement.Begin] - at));
        // Every pseudonym is ASCII: one byte each in code page 932, one unit in UTF-16.
        for (const char c : replacement.Text) {
            out += c;
            // A pseudonym "X1" is written to UTF-16 output as the bytes X, 0, 1, 0.
            if (wide) out += '\0';
        }
        at = offsets_[replacement.End];
    }
    out.append(piece.substr(at));
    return true;
}

}  // namespace qx
