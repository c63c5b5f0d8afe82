#include "win/text.h"


#include <algorithm>
#include <climits>

namespace qx {
namespace {

constexpr UINT kJapaneseCodePage = 932;
// A code page 932 character takes at most two bytes, so this many wide
// characters always convert in one call, with room for what the caller adds.
constexpr std::size_t kLongestText = INT_MAX / 4;

// Code page 932 has nothing outside the BMP: a surrogate pair becomes one "?",
// as any other character without a 932 form, instead of one per half.
std::wstring CollapseSurrogatePairs(std::wstring_view text, bool& lossy)
{
    std::wstring result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1])) {
            result += L'?';
            lossy = true;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Japanese Windows writes these six as JIS does; Microsoft's table gives their
// bytes to other characters (U+FF5E, U+2225, U+FF0D, U+FFE0, U+FFE1, U+FFE2)
// and refuses them without best fit.
struct JisForm {
    wchar_t Wide;
    const char* Bytes;
};
constexpr JisForm kJisForms[] = {
    {L'\u301C', "\x81\x60"}, {L'\u2016', "\x81\x61"}, {L'\u2212', "\x81\x7C"},
    {L'\u00A2', "\x81\x91"}, {L'\u00A3', "\x81\x92"}, {L'\u00AC', "\x81\xCA"},
};

const char* JisFormOf(wchar_t c)
{
    for (const JisForm& form : kJisForms) {
        if (form.Wide == c) return form.Bytes;
    }
    return nullptr;
}

// Appends `text`, which holds none of the JIS forms, in code page 932.
bool AppendConverted(std::wstring_view text, std::string& bytes, bool& lossy)
{
    if (text.empty()) return true;
    // Without best fit every character that 932 lacks is reported, not quietly
    // mapped to a look-alike (the yen sign to a backslash).
    BOOL usedDefault = FALSE;
    const int wideLength = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(kJapaneseCodePage, WC_NO_BEST_FIT_CHARS, text.data(), wideLength, nullptr,
                                           0, "?", &usedDefault);
    if (size <= 0) return false;
    const std::size_t start = bytes.size();
    bytes.resize(start + static_cast<std::size_t>(size));
    if (::WideCharToMultiByte(kJapaneseCodePage, WC_NO_BEST_FIT_CHARS, text.data(), wideLength, bytes.data() + start,
                              size, "?", &usedDefault) != size)
        return false;
    if (usedDefault) lossy = true;
    return true;
}

}  // namespace

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8Of(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<std::uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(c, out);
    }
    return out;
}

std::wstring HexText(std::span<const BYTE> bytes, HexCase letters)
{
    const wchar_t* digits = letters == HexCase::Upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    text.reserve(bytes.size() * 2);
    for (const BYTE byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::wstring WideOfUtf8Lenient(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > kLongestText) return {};
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size) != size) return {};
    return text;
}

std::optional<std::string> ToCodePage932(std::wstring_view text, bool& lossy)
{
    if (text.empty()) return std::string();
    if (text.size() > kLongestText) return std::nullopt;

    std::wstring collapsed;
    if (std::any_of(text.begin(), text.end(), [](wchar_t c) { return IS_HIGH_SURROGATE(c); })) {
        collapsed = CollapseSurrogatePairs(text, lossy);
        text = collapsed;
    }

    std::string bytes;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* jis = JisFormOf(text[i]);
        if (!jis) continue;
        if (!AppendConverted(text.substr(runStart, i - runStart), bytes, lossy)) return std::nullopt;
        bytes += jis;
        runStart = i + 1;
    }
    if (!AppendConverted(text.substr(runStart), bytes, lossy)) return std::nullopt;
    return bytes;
}


std::string HtmlText(std::wstring_view text)
{
    // Control characters are shown as their pictures (U+2400...), not passed on.
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        if ((c < 0x20 && c != L'\n' && c != L'\t') || c == 0x7F) {
            shown += static_cast<wchar_t>(c == 0x7F ? 0x2421 : 0x2400 + c);
        } else {
            shown += c;
        }
    }
    return HtmlText(std::string_view(Utf8Of(shown)));
}

std::string HtmlText(std::string_view utf8)
{
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UrlPathOf(std::wstring_view relativePath)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : Utf8Of(relativePath)) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out += c;
        } else if (u == '\\' || u == '/') {
            out += '/';
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

}  // namespace qx
