#pragma once
// Text in the encodings the tool reads and writes: UTF-16 inside, UTF-8 for
// the bundle's files, code page 932 for the run log; HTML and URL escaping.

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Appends the UTF-8 bytes of one code point.
void AppendUtf8(char32_t c, std::string& out);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8Of(std::wstring_view text);
// Two hex digits a byte: lower case as sha256sum and Get-FileHash print a
// digest, upper case as the registry's texts show binary values.
enum class HexCase { Lower, Upper };
std::wstring HexText(std::span<const BYTE> bytes, HexCase letters = HexCase::Lower);

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring WideOfUtf8Lenient(std::string_view bytes);

// The text in code page 932 as Japanese Windows writes it; `lossy` is set
// when a character had no 932 form and was written as "?". Nothing when the
// text cannot be converted at all.
std::optional<std::string> ToCodePage932(std::wstring_view text, bool& lossy);

// UTF-8 HTML with & < > " ' escaped: safe as element text and as a quoted
// attribute value. From wide text, control characters but tab and line feed
// become their pictures (U+2400...).
std::string HtmlText(std::wstring_view text);
std::string HtmlText(std::string_view utf8);

// A relative path as a URL path: "\" and "/" become "/", every other byte
// outside RFC 3986's unreserved set is percent-encoded (UTF-8). HTML-escape
// the result before it goes into an attribute.
std::string UrlPathOf(std::wstring_view relativePath);

}  // namespace qx
