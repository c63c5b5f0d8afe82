/*
 * Wraps the wevtapi calls used to read exported event logs, turning their BOOL and GetLastError
 * results into DWORD codes or owning handles. A caller queries a file with QueryLogFile and pulls
 * events in batches with NextEvents. For each event it renders the values into a reused byte
 * buffer and formats the message into a reused character buffer. Both buffers grow in a loop while
 * the API reports ERROR_INSUFFICIENT_BUFFER. The Variant helpers then read the rendered
 * EVT_VARIANT values as text, unsigned numbers or seconds since 1970.
 */
#include "win/event_api.h"

#include "win/clock.h"

#include <cwchar>

namespace qx {

UniqueEvtHandle QueryLogFile(const std::wstring& path, const std::wstring& xpath, DWORD& error)
{
    UniqueEvtHandle results(
        ::EvtQuery(nullptr, path.c_str(), xpath.c_str(), EvtQueryFilePath | EvtQueryForwardDirection));
    error = results ? ERROR_SUCCESS : ::GetLastError();
    // A failed call that left no last error still reports a failure, so an empty handle never
    // comes back with ERROR_SUCCESS.
    if (!results && error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
    return results;
}

DWORD NextEvents(EVT_HANDLE results, std::vector<UniqueEvtHandle>& batch, std::size_t& count, DWORD timeoutMs)
{
    count = 0;
    // Releases the previous batch's handles first, so no stale event survives into this batch and
    // `count` alone marks which entries are valid.
    for (UniqueEvtHandle& event : batch) event.reset();
    std::vector<EVT_HANDLE> raw(batch.size(), nullptr);
    DWORD returned = 0;
    if (!::EvtNext(results, static_cast<DWORD>(raw.size()), raw.data(), timeoutMs, 0, &returned)) {
        const DWORD error = ::GetLastError();
        // The end of the results is not an error: the caller sees ERROR_SUCCESS with count 0.
        return error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : (error ? error : ERROR_GEN_FAILURE);
    }
    // Whatever the API says it returned is ours to close, even past our own array.
    count = returned < raw.size() ? returned : raw.size();
    // Example: with a batch of 16 and 5 events left, count is 5 and batch[5] through batch[15]
    // stay empty.
    for (std::size_t i = 0; i < count; ++i) batch[i].reset(raw[i]);
    return ERROR_SUCCESS;
}

DWORD RenderEventValues(EVT_HANDLE context, EVT_HANDLE event, std::vector<BYTE>& buffer, const EVT_VARIANT*& values,
                        DWORD& count)
{
    values = nullptr;
    count = 0;
    for (;;) {
        DWORD used = 0;
        DWORD properties = 0;
        if (::EvtRender(context, event, EvtRenderEventValues, static_cast<DWORD>(buffer.size()),
                        buffer.empty() ? nullptr : buffer.data(), &used, &properties)) {
            // `values` points into `buffer`, so it is valid only until the caller resizes or
            // reuses that buffer.
            values = reinterpret_cast<const EVT_VARIANT*>(buffer.data());
            count = properties;
            return ERROR_SUCCESS;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) return error ? error : ERROR_GEN_FAILURE;
        // A size the API asks for that does not grow the buffer would loop for ever.
        if (used <= buffer.size() || used > kEvtRenderBufferLimit) return ERROR_INSUFFICIENT_BUFFER;
        // Example: an empty buffer is first passed as size 0 with a null pointer. The API reports
        // the needed size in `used`, say 300 bytes; the buffer becomes 300 bytes and the next pass
        // succeeds.
        buffer.resize(used);
    }
}

DWORD FormatEventMessage(EVT_HANDLE metadata, EVT_HANDLE event, std::vector<wchar_t>& buffer, std::wstring& text)
{
    text.clear();
    for (;;) {
        DWORD used = 0;
        if (::EvtFormatMessage(metadata, event, 0, 0, nullptr, EvtFormatMessageEvent, static_cast<DWORD>(buffer.size()),
                               buffer.empty() ? nullptr : buffer.data(), &used)) {
            // `used` counts the terminating NUL; a text that stops earlier is taken as it stands.
            const std::size_t length = used > 0 && used <= buffer.size() ? used - 1 : 0;
            text.assign(buffer.data(), wcsnlen(buffer.data(), length));
            return ERROR_SUCCESS;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) return error ? error : ERROR_GEN_FAILURE;
        // kEvtMessageCharLimit counts wchar_t characters, whereas the render limit counts bytes.
        if (used <= buffer.size() || used > kEvtMessageCharLimit) return ERROR_INSUFFICIENT_BUFFER;
        buffer.resize(used);
    }
}

UniqueEvtHandle OpenPublisherMetadata(const std::wstring& provider, const std::wstring& logFile, LCID locale,
                                      DWORD& error)
{
    UniqueEvtHandle metadata(::EvtOpenPublisherMetadata(nullptr, provider.c_str(), logFile.c_str(), locale, 0));
    error = metadata ? ERROR_SUCCESS : ::GetLastError();
    if (!metadata && error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
    return metadata;
}

std::wstring VariantText(const EVT_VARIANT& value)
{
    switch (value.Type) {
    case EvtVarTypeString: return value.StringVal ? std::wstring(value.StringVal) : std::wstring();
    case EvtVarTypeAnsiString:
        if (!value.AnsiStringVal) return {};
        {
            const int size = ::MultiByteToWideChar(CP_ACP, 0, value.AnsiStringVal, -1, nullptr, 0);
            // `size` counts the terminating NUL, so 1 means an empty string; the NUL is trimmed
            // after the second conversion.
            if (size <= 1) return {};
            std::wstring text(static_cast<std::size_t>(size), L'\0');
            ::MultiByteToWideChar(CP_ACP, 0, value.AnsiStringVal, -1, text.data(), size);
            text.resize(static_cast<std::size_t>(size - 1));
            return text;
        }
    case EvtVarTypeNull: return {};
    default: break;
    }
    // Signed types print with their sign. The unsigned types and Boolean go through VariantNumber,
    // so a Boolean reads "1" or "0".
    switch (value.Type) {
    case EvtVarTypeSByte: return std::to_wstring(value.SByteVal);
    case EvtVarTypeInt16: return std::to_wstring(value.Int16Val);
    case EvtVarTypeInt32: return std::to_wstring(value.Int32Val);
    case EvtVarTypeInt64: return std::to_wstring(value.Int64Val);
    case EvtVarTypeByte:
    case EvtVarTypeUInt16:
    case EvtVarTypeUInt32:
    case EvtVarTypeUInt64:
    case EvtVarTypeBoolean: return std::to_wstring(VariantNumber(value));
    default: return {};
    }
}

std::uint64_t VariantNumber(const EVT_VARIANT& value)
{
    switch (value.Type) {
    case EvtVarTypeByte: return value.ByteVal;
    case EvtVarTypeUInt16: return value.UInt16Val;
    case EvtVarTypeUInt32: return value.UInt32Val;
    case EvtVarTypeUInt64: return value.UInt64Val;
    case EvtVarTypeBoolean: return value.BooleanVal ? 1 : 0;
    default: return 0;
    }
}

std::int64_t VariantUnixTime(const EVT_VARIANT& value)
{
    if (value.Type != EvtVarTypeFileTime) return 0;
    // FileTimeVal is a 64-bit tick count; it is split into the low and high DWORD halves that
    // FILETIME holds.
    const FILETIME time{static_cast<DWORD>(value.FileTimeVal), static_cast<DWORD>(value.FileTimeVal >> 32)};
    return SecondsSince1970(time);
}

}  // namespace qx
