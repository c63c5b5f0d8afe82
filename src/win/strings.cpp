#include "win/strings.h"


namespace qx {

std::wstring ProgramName()
{
    // The longest path Windows has; a path filling the buffer was cut short.
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

std::wstring LoadResourceString(UINT id)
{
    const wchar_t* text = nullptr;
    // A zero buffer size returns a read-only pointer to the resource itself.
    const int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return {};
    return std::wstring(text, static_cast<size_t>(length));
}

std::wstring FormatResourceString(UINT id, std::initializer_list<std::wstring_view> values)
{
    std::wstring text = LoadResourceString(id);
    std::size_t from = 0;
    for (std::wstring_view value : values) {
        const std::size_t at = text.find(L"%s", from);
        if (at == std::wstring::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::wstring FormatResourceString(UINT id, const std::wstring& value) { return FormatResourceString(id, {value}); }

}  // namespace qx
