#pragma once
// Windows' event API (wevtapi) for reading exported logs: an owner for
// EVT_HANDLE, and the calls whose output buffers are sized by
// ERROR_INSUFFICIENT_BUFFER and grown, never truncated, up to a bound.

#include "win/handles.h"

#include <windows.h>
#include <winevt.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

using UniqueEvtHandle = UniqueAny<EVT_HANDLE, ::EvtClose>;

// The largest buffer a render or a message may grow to; beyond it the call
// fails with ERROR_INSUFFICIENT_BUFFER rather than cut the output short.
inline constexpr DWORD kEvtRenderBufferLimit = 16u << 20;
inline constexpr DWORD kEvtMessageCharLimit = 1u << 20;

// A query over an exported .evtx file, oldest event first; the error is set
// when it returns an empty handle.
UniqueEvtHandle QueryLogFile(const std::wstring& path, const std::wstring& xpath, DWORD& error);

// Up to `batch.size()` next events into `batch` (owned), `count` of them set.
// ERROR_SUCCESS with count 0 once there are no more; any other code is a failure.
DWORD NextEvents(EVT_HANDLE results, std::vector<UniqueEvtHandle>& batch, std::size_t& count,
                 DWORD timeoutMs);

// EvtRender with EvtRenderEventValues into `buffer`, grown as the API asks;
// `values` points into it, `count` values.
DWORD RenderEventValues(EVT_HANDLE context, EVT_HANDLE event, std::vector<BYTE>& buffer, const EVT_VARIANT*& values,
                        DWORD& count);

// The event's message from `metadata` (EvtFormatMessageEvent), `buffer`
// reused and grown; the text without its terminating NUL.
DWORD FormatEventMessage(EVT_HANDLE metadata, EVT_HANDLE event, std::vector<wchar_t>& buffer, std::wstring& text);

// The provider's metadata as the exported file's locale data hold it.
UniqueEvtHandle OpenPublisherMetadata(const std::wstring& provider, const std::wstring& logFile, LCID locale,
                                      DWORD& error);

// A value of a rendered event as text, number or time; empty/0 for other types.
std::wstring VariantText(const EVT_VARIANT& value);
std::uint64_t VariantNumber(const EVT_VARIANT& value);
// FILETIME values as seconds since 1970 (UTC); 0 when not a time.
std::int64_t VariantUnixTime(const EVT_VARIANT& value);

}  // namespace qx
