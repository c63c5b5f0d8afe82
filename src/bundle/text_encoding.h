#pragma once
// The encodings of the text files in a bundle, told apart per file: UTF-8
// with or without its BOM, UTF-16LE with its BOM, code page 932. A file is
// text only when all of it is valid in one of them and holds no control
// character but tab, line feed, form feed, carriage return and escape.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// AsciiSoFar: nothing yet tells UTF-8 from code page 932.
enum class TextEncoding { AsciiSoFar, Utf8, Utf8Bom, Utf16Le, Cp932 };

// "ASCII", "UTF-8", "UTF-8 (BOM)", "UTF-16LE", "CP932".
std::string_view TextEncodingName(TextEncoding encoding);

bool IsAsciiText(std::string_view bytes);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8Text(std::string_view bytes);
bool IsCp932Text(std::string_view bytes);

// UTF-16LE units (no BOM) or code page 932 bytes as UTF-8, with, for every
// byte of `utf8` and one past its end, the offset in `source` of the
// character it belongs to. False when `source` is not valid text.
bool Utf16ToUtf8(std::string_view source, std::string& utf8, std::vector<std::uint32_t>& offsets);
bool Cp932ToUtf8(std::string_view source, std::string& utf8, std::vector<std::uint32_t>& offsets);

}  // namespace qx
