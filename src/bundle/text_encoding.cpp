/*
 * Tells the text encodings of a bundle's files apart and converts UTF-16LE and code page 932 to
 * UTF-8. The checks share one rule for characters: printable ones, plus tab, line feed, form feed,
 * carriage return and escape. Both ASCII and UTF-8 scans skip eight plain printable bytes at a
 * time and fall back to one byte or one sequence at a time. The converters return UTF-8 together
 * with a table that maps each output byte back to the offset in the source of the character it
 * came from.
 */
#include "bundle/text_encoding.h"

#include "win/text.h"

#include <windows.h>

#include <cstring>

namespace qx {
namespace {

bool IsAllowedControl(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0x1B; }
// Applied to code points, not bytes: anything from 0x20 up except DEL passes, so only the C0
// controls outside the allowed five, and DEL, are rejected.
bool IsTextCharacter(std::uint32_t c) { return c >= 0x20 ? c != 0x7F : IsAllowedControl(c); }

// The length of the UTF-8 sequence at `i` and its code point; 0 when invalid.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t size, std::size_t i, std::uint32_t& c)
{
    // Callers keep i below size, so reading the lead byte is in range; the trail bytes are checked
    // against size before they are read.
    const unsigned char b = p[i];
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF never start a sequence, so a two-byte overlong form
    // of ASCII is rejected here already.
    if (b >= 0xC2 && b <= 0xDF) length = 2, c = b & 0x1F, minimum = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, c = b & 0x0F, minimum = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, c = b & 0x07, minimum = 0x10000;
    else return 0;
    if (i + length > size) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i + k] & 0x3F);
    }
    // This rejects the overlong and out-of-range forms the lead byte cannot: E0 80 80 decodes to
    // 0, below 0x800; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, above the
    // maximum.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Eight bytes, none a control, DEL or above 0x7E.
bool IsPrintableAsciiWord(const unsigned char* p)
{
    std::uint64_t word = 0;
    // memcpy avoids an unaligned load; the byte order of the word does not matter, because every
    // byte is tested the same way.
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Subtracting 0x20 from each byte borrows into the high bit exactly when the first such byte
    // is below 0x20, and ~word keeps bytes that were already high out of this test. A borrow can
    // mark a later byte falsely, but only once an earlier byte is already marked, so whether the
    // result is zero is still exact.
    const std::uint64_t belowSpace = (word - 0x2020202020202020ULL) & ~word & kHigh;
    // XOR with 0x7F turns each DEL byte into zero, and the next line is the same zero-byte test.
    const std::uint64_t del = word ^ 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t isDel = (del - 0x0101010101010101ULL) & ~del & kHigh;
    return ((word & kHigh) | belowSpace | isDel) == 0;
}

bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

}  // namespace

std::string_view TextEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::AsciiSoFar: return "ASCII";
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8 (BOM)";
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Cp932: return "CP932";
    }
    return {};
}

bool IsAsciiText(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && IsPrintableAsciiWord(p + i)) {
            i += 8;
            continue;
        }
        // Bytes at 0x80 and above end ASCII text at once; a control is accepted only if it is one
        // of the allowed five.
        if (p[i] >= 0x80 || !IsTextCharacter(p[i])) return false;
        ++i;
    }
    return true;
}

bool IsUtf8Text(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size && IsPrintableAsciiWord(p + i)) {
            i += 8;
            continue;
        }
        // Single printable bytes skip the decoder; a control byte goes on to DecodeUtf8, which
        // returns it as a one-byte code point for the text-character check.
        if (p[i] >= 0x20 && p[i] < 0x7F) {
            ++i;
            continue;
        }
        std::uint32_t c = 0;
        const std::size_t length = DecodeUtf8(p, size, i, c);
        if (length == 0 || !IsTextCharacter(c)) return false;
        i += length;
    }
    return true;
}

bool IsCp932Text(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = p[i];
        if (IsCp932Lead(b)) {
            if (i + 1 >= bytes.size() || !IsCp932Trail(p[i + 1])) return false;
            ++i;
        } else if (b >= 0x80 ? !(b >= 0xA1 && b <= 0xDF) : !IsTextCharacter(b)) {
            return false;
        }
    }
    // Only the code page knows which double-byte codes are assigned.
    return bytes.empty() || ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                                  static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The input has no BOM and is read as little-endian pairs; an odd byte count, a lone surrogate or
// a control outside the allowed five returns false, leaving partial output behind.
bool Utf16ToUtf8(std::string_view source, std::string& utf8, std::vector<std::uint32_t>& offsets)
{
    utf8.clear();
    offsets.clear();
    if (source.size() % 2) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(source.data());
    utf8.reserve(source.size());
    offsets.reserve(source.size() + 1);
    for (std::size_t i = 0; i < source.size(); i += 2) {
        std::uint32_t c = p[i] | (p[i + 1] << 8);
        const std::size_t start = i;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 4 > source.size()) return false;
            const std::uint32_t low = p[i + 2] | (p[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // A high and low surrogate pair combine into one code point: D83D followed by DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i moves past both units.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (!IsTextCharacter(c)) return false;
        const std::size_t before = utf8.size();
        AppendUtf8(c, utf8);
        // Every UTF-8 byte of the character records where the character starts: U+00E9 at source
        // offset 4 appends two bytes, each mapped to 4, and the final entry is the source size.
        offsets.insert(offsets.end(), utf8.size() - before, static_cast<std::uint32_t>(start));
    }
    offsets.push_back(static_cast<std::uint32_t>(source.size()));
    return true;
}

bool Cp932ToUtf8(std::string_view source, std::string& utf8, std::vector<std::uint32_t>& offsets)
{
    utf8.clear();
    offsets.clear();
    // The byte-level and code page checks run first, so a conversion is attempted only on input
    // that is entirely valid code page 932 text.
    if (!IsCp932Text(source)) return false;
    // One UTF-16 unit at most per source byte, so the source's length is always enough room.
    std::wstring wide(source.size(), L'\0');
    const int length = source.empty() ? 0
                                      : ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, source.data(),
                                                              static_cast<int>(source.size()), wide.data(),
                                                              static_cast<int>(wide.size()));
    if (!source.empty() && length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    // Each character of the code page, one byte or two, is one UTF-16 unit.
    const auto* p = reinterpret_cast<const unsigned char*>(source.data());
    std::size_t at = 0;
    // A two-byte character can become three UTF-8 bytes, which is the 3/2 ratio; it is only a
    // reservation, and the string grows if needed.
    utf8.reserve(source.size() * 3 / 2);
    offsets.reserve(source.size() * 3 / 2 + 1);
    for (const wchar_t unit : wide) {
        if (at >= source.size()) return false;
        const std::size_t before = utf8.size();
        AppendUtf8(static_cast<std::uint32_t>(unit), utf8);
        offsets.insert(offsets.end(), utf8.size() - before, static_cast<std::uint32_t>(at));
        // The source walk re-derives character boundaries from the lead bytes, so each UTF-16 unit
        // is matched with the bytes it came from; the checks before and after it return false if
        // the two counts ever disagree.
        at += IsCp932Lead(p[at]) ? 2 : 1;
    }
    if (at != source.size()) return false;
    offsets.push_back(static_cast<std::uint32_t>(source.size()));
    return true;
}


}  // namespace qx
