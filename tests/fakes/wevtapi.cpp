// Stands in for wevtapi.dll, which Wine only stubs: the calls that read an
// exported log, written from their documented contract, over the events that
// the wevtutil stand-in wrote into the file (fake_events.h). Installed into the
// test prefix's system32 as a native override, so that the product's own calls
// through its import table reach it.
//
// Contract kept: EvtQuery takes EvtQueryFilePath (forward only) and an XPath
// of "*" or a TimeCreated window and levels, else ERROR_EVT_INVALID_QUERY; a
// missing file is ERROR_FILE_NOT_FOUND, another file ERROR_EVT_INVALID_EVENT_DATA.
// EvtNext returns up to the asked number of events and fails with
// ERROR_NO_MORE_ITEMS once there are none. EvtRender(EvtRenderEventValues)
// writes the EVT_VARIANT array first and the strings after it into the caller's
// buffer, and fails with ERROR_INSUFFICIENT_BUFFER (the size needed in
// BufferUsed) when it does not fit: the system context gives the
// EvtSystemPropertyIdEND system values, the user context the insertion strings.
// EvtOpenPublisherMetadata reads the provider's texts from the locale data
// beside the file ("LocaleMetaData\<stem>_<locale>.MTA"):
// ERROR_EVT_MESSAGE_LOCALE_NOT_FOUND without them, and
// ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND for a provider they do not hold.
// EvtFormatMessage(EvtFormatMessageEvent) fills %1, %2 ... with the insertion
// strings; BufferSize and BufferUsed count characters with the NUL;
// ERROR_EVT_MESSAGE_NOT_FOUND for an id without text. EvtClose frees any handle.
//
// Seams for the tests, read at each EvtQuery from the environment:
//   QX_WEVTAPI_FAIL="<function>:<n>:<error>" makes the n-th call (counted from
//     that query) of EvtNext, EvtRender or EvtFormatMessage fail with <error>;
//     with 122 (ERROR_INSUFFICIENT_BUFFER) it names as needed no more than the
//     caller's buffer, as a broken API might.
//   QX_WEVTAPI_DELAY_MS=<n> makes each EvtNext take n milliseconds.

#include "fake_events.h"

#include <windows.h>
#include <winevt.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qx::fake;

struct Object {
    virtual ~Object() = default;
};

struct Event {
    std::uint64_t Record = 0;
    std::int64_t Time = 0;
    BYTE Level = 0;
    std::wstring Provider;
    USHORT Id = 0;
    std::wstring Computer;
    std::wstring Channel;
    std::vector<std::wstring> Strings;
};

struct EventObject : Object {
    Event Data;
};

struct QueryObject : Object {
    HANDLE File = INVALID_HANDLE_VALUE;
    std::unique_ptr<LineReader> Reader;
    EventFilter Filter;
    ~QueryObject() override
    {
        if (File != INVALID_HANDLE_VALUE) ::CloseHandle(File);
    }
};

struct ContextObject : Object {
    DWORD Flags = 0;
};

struct MetadataObject : Object {
    std::map<unsigned, std::wstring> Templates;
};

std::set<Object*> live;

struct Seams {
    std::string FailFunction;
    unsigned FailAt = 0;
    DWORD FailError = 0;
    DWORD DelayMs = 0;
    std::map<std::string, unsigned> Calls;
} seams;

std::string Environment(const wchar_t* name)
{
    wchar_t value[256] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
    return length > 0 && length < 256 ? Narrow(value) : std::string();
}

void ReadSeams()
{
    seams = {};
    const std::string fail = Environment(L"QX_WEVTAPI_FAIL");
    const size_t first = fail.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : fail.find(':', first + 1);
    if (second != std::string::npos) {
        seams.FailFunction = fail.substr(0, first);
        seams.FailAt = static_cast<unsigned>(std::stoul(fail.substr(first + 1, second - first - 1)));
        seams.FailError = static_cast<DWORD>(std::stoul(fail.substr(second + 1)));
    }
    const std::string delay = Environment(L"QX_WEVTAPI_DELAY_MS");
    if (!delay.empty()) seams.DelayMs = static_cast<DWORD>(std::stoul(delay));
}

// The error this call is to fail with, or 0.
DWORD SeamFailure(const char* function)
{
    const unsigned call = ++seams.Calls[function];
    return seams.FailFunction == function && call == seams.FailAt ? seams.FailError : 0;
}

template <typename T>
T* Get(EVT_HANDLE handle)
{
    Object* object = static_cast<Object*>(handle);
    if (!live.count(object)) return nullptr;
    return dynamic_cast<T*>(object);
}

EVT_HANDLE Keep(Object* object)
{
    live.insert(object);
    return object;
}

BOOL Fail(DWORD error)
{
    ::SetLastError(error);
    return FALSE;
}

bool ParseEvent(const std::string& line, Event& event)
{
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 8 || fields[0] != "event") return false;
    try {
        event.Record = std::stoull(fields[1]);
        event.Time = std::stoll(fields[2]);
        event.Level = static_cast<BYTE>(std::stoi(fields[3]));
        event.Provider = UnescapeField(fields[4]);
        event.Id = static_cast<USHORT>(std::stoul(fields[5]));
    } catch (...) {
        return false;
    }
    event.Computer = UnescapeField(fields[6]);
    event.Channel = UnescapeField(fields[7]);
    event.Strings.clear();
    for (size_t i = 8; i < fields.size(); ++i) event.Strings.push_back(UnescapeField(fields[i]));
    return true;
}

std::wstring LocaleName(LCID locale)
{
    if (locale == 0) locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    return ::LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) > 0 ? name : L"";
}

// Writes `values` and, after them, the strings they point to.
BOOL RenderValues(std::vector<EVT_VARIANT> values, const std::vector<const std::wstring*>& strings, DWORD bufferSize,
                  void* buffer, DWORD* used, DWORD* count)
{
    size_t needed = values.size() * sizeof(EVT_VARIANT);
    for (const std::wstring* text : strings) {
        if (text) needed += (text->size() + 1) * sizeof(wchar_t);
    }
    if (used) *used = static_cast<DWORD>(needed);
    if (count) *count = static_cast<DWORD>(values.size());
    if (const DWORD error = SeamFailure("EvtRender")) {
        if (error == ERROR_INSUFFICIENT_BUFFER && used) *used = bufferSize;
        return Fail(error);
    }
    if (bufferSize < needed || (!buffer && needed)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* bytes = static_cast<BYTE*>(buffer);
    size_t at = values.size() * sizeof(EVT_VARIANT);
    for (size_t i = 0; i < values.size(); ++i) {
        if (strings[i]) {
            auto* text = reinterpret_cast<wchar_t*>(bytes + at);
            std::memcpy(text, strings[i]->c_str(), (strings[i]->size() + 1) * sizeof(wchar_t));
            values[i].StringVal = text;
            at += (strings[i]->size() + 1) * sizeof(wchar_t);
        }
    }
    std::memcpy(bytes, values.data(), values.size() * sizeof(EVT_VARIANT));
    return TRUE;
}

EVT_VARIANT Typed(DWORD type)
{
    EVT_VARIANT value{};
    value.Type = type;
    return value;
}

}  // namespace

extern "C" {

__declspec(dllexport) EVT_HANDLE WINAPI EvtQuery(EVT_HANDLE session, LPCWSTR path, LPCWSTR query, DWORD flags)
{
    ReadSeams();
    if (session || !path || !(flags & EvtQueryFilePath) || (flags & EvtQueryReverseDirection)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto result = std::make_unique<QueryObject>();
    if (!ParseFilter(query ? query : L"*", result->Filter)) {
        ::SetLastError(ERROR_EVT_INVALID_QUERY);
        return nullptr;
    }
    result->File = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (result->File == INVALID_HANDLE_VALUE) return nullptr;
    result->Reader = std::make_unique<LineReader>(result->File);
    std::string line;
    if (!result->Reader->Next(line) || line != kExportHeader) {
        result.reset();
        ::SetLastError(ERROR_EVT_INVALID_EVENT_DATA);
        return nullptr;
    }
    return Keep(result.release());
}

__declspec(dllexport) BOOL WINAPI EvtNext(EVT_HANDLE resultSet, DWORD size, EVT_HANDLE* events, DWORD, DWORD flags,
                                          PDWORD returned)
{
    QueryObject* query = Get<QueryObject>(resultSet);
    if (!query) return Fail(ERROR_INVALID_HANDLE);
    if (!events || !returned || size == 0 || flags) return Fail(ERROR_INVALID_PARAMETER);
    *returned = 0;
    if (seams.DelayMs) ::Sleep(seams.DelayMs);
    if (const DWORD error = SeamFailure("EvtNext")) return Fail(error);
    std::string line;
    while (*returned < size && query->Reader->Next(line)) {
        if (line.rfind("event\t", 0) != 0) continue;
        auto event = std::make_unique<EventObject>();
        if (!ParseEvent(line, event->Data)) {
            for (DWORD i = 0; i < *returned; ++i) {
                live.erase(static_cast<Object*>(events[i]));
                delete static_cast<Object*>(events[i]);
            }
            *returned = 0;
            return Fail(ERROR_EVT_INVALID_EVENT_DATA);
        }
        if (!query->Filter.Matches(event->Data.Time, event->Data.Level)) continue;
        events[(*returned)++] = Keep(event.release());
    }
    return *returned ? TRUE : Fail(ERROR_NO_MORE_ITEMS);
}

__declspec(dllexport) EVT_HANDLE WINAPI EvtCreateRenderContext(DWORD count, LPCWSTR*, DWORD flags)
{
    if (count != 0 || (flags != EvtRenderContextSystem && flags != EvtRenderContextUser)) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto context = std::make_unique<ContextObject>();
    context->Flags = flags;
    return Keep(context.release());
}

__declspec(dllexport) BOOL WINAPI EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD bufferSize,
                                            PVOID buffer, PDWORD used, PDWORD count)
{
    ContextObject* renderContext = Get<ContextObject>(context);
    EventObject* event = Get<EventObject>(fragment);
    if (!renderContext || !event) return Fail(ERROR_INVALID_HANDLE);
    if (flags != EvtRenderEventValues) return Fail(ERROR_NOT_SUPPORTED);
    const Event& data = event->Data;
    if (renderContext->Flags == EvtRenderContextUser) {
        std::vector<EVT_VARIANT> values(data.Strings.size(), Typed(EvtVarTypeString));
        std::vector<const std::wstring*> strings;
        for (const std::wstring& text : data.Strings) strings.push_back(&text);
        return RenderValues(values, strings, bufferSize, buffer, used, count);
    }
    std::vector<EVT_VARIANT> values(EvtSystemPropertyIdEND, Typed(EvtVarTypeNull));
    std::vector<const std::wstring*> strings(EvtSystemPropertyIdEND, nullptr);
    values[EvtSystemProviderName] = Typed(EvtVarTypeString);
    strings[EvtSystemProviderName] = &data.Provider;
    values[EvtSystemEventID] = Typed(EvtVarTypeUInt16);
    values[EvtSystemEventID].UInt16Val = data.Id;
    values[EvtSystemLevel] = Typed(EvtVarTypeByte);
    values[EvtSystemLevel].ByteVal = data.Level;
    values[EvtSystemTimeCreated] = Typed(EvtVarTypeFileTime);
    values[EvtSystemTimeCreated].FileTimeVal = static_cast<ULONGLONG>(data.Time + 11644473600LL) * 10000000ULL;
    values[EvtSystemEventRecordId] = Typed(EvtVarTypeUInt64);
    values[EvtSystemEventRecordId].UInt64Val = data.Record;
    values[EvtSystemChannel] = Typed(EvtVarTypeString);
    strings[EvtSystemChannel] = &data.Channel;
    values[EvtSystemComputer] = Typed(EvtVarTypeString);
    strings[EvtSystemComputer] = &data.Computer;
    return RenderValues(values, strings, bufferSize, buffer, used, count);
}

__declspec(dllexport) EVT_HANDLE WINAPI EvtOpenPublisherMetadata(EVT_HANDLE session, LPCWSTR provider,
                                                                 LPCWSTR logFilePath, LCID locale, DWORD)
{
    if (session || !provider) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Nothing is installed in the prefix: texts come only from a log's locale data.
    if (!logFilePath) {
        ::SetLastError(ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND);
        return nullptr;
    }
    const std::wstring log = logFilePath;
    const size_t slash = log.rfind(L'\\');
    std::wstring stem = slash == std::wstring::npos ? log : log.substr(slash + 1);
    if (const size_t dot = stem.rfind(L'.'); dot != std::wstring::npos) stem.resize(dot);
    const std::wstring folder = slash == std::wstring::npos ? L"." : log.substr(0, slash);
    const std::wstring localeName = LocaleName(locale);
    const std::wstring mta = folder + L"\\LocaleMetaData\\" + stem + L"_" + localeName + L".MTA";
    const HANDLE file = ::CreateFileW(mta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_EVT_MESSAGE_LOCALE_NOT_FOUND);
        return nullptr;
    }
    auto metadata = std::make_unique<MetadataObject>();
    {
        auto reader = std::make_unique<LineReader>(file);
        std::string line;
        while (reader->Next(line)) {
            const std::vector<std::string> fields = SplitTabs(line);
            if (fields.size() == 5 && fields[0] == "metadata" && UnescapeField(fields[1]) == provider) {
                metadata->Templates[static_cast<unsigned>(std::stoul(fields[3]))] = UnescapeField(fields[4]);
            }
        }
    }
    ::CloseHandle(file);
    if (metadata->Templates.empty()) {
        ::SetLastError(ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND);
        return nullptr;
    }
    return Keep(metadata.release());
}

__declspec(dllexport) BOOL WINAPI EvtFormatMessage(EVT_HANDLE publisherMetadata, EVT_HANDLE fragment, DWORD,
                                                   DWORD valueCount, PEVT_VARIANT, DWORD flags, DWORD bufferSize,
                                                   LPWSTR buffer, PDWORD used)
{
    MetadataObject* metadata = Get<MetadataObject>(publisherMetadata);
    EventObject* event = Get<EventObject>(fragment);
    if (!metadata || !event) return Fail(ERROR_INVALID_HANDLE);
    if (flags != EvtFormatMessageEvent || valueCount || !used) return Fail(ERROR_NOT_SUPPORTED);
    const auto found = metadata->Templates.find(event->Data.Id);
    if (found == metadata->Templates.end()) return Fail(ERROR_EVT_MESSAGE_NOT_FOUND);
    std::wstring text;
    const std::wstring& pattern = found->second;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && iswdigit(pattern[i + 1])) {
            size_t end = i + 1;
            while (end < pattern.size() && iswdigit(pattern[end])) ++end;
            const size_t index = static_cast<size_t>(_wtoi(pattern.substr(i + 1, end - i - 1).c_str()));
            if (index == 0 || index > event->Data.Strings.size()) return Fail(ERROR_EVT_UNRESOLVED_VALUE_INSERT);
            text += event->Data.Strings[index - 1];
            i = end - 1;
        } else {
            text += pattern[i];
        }
    }
    *used = static_cast<DWORD>(text.size() + 1);
    if (const DWORD error = SeamFailure("EvtFormatMessage")) {
        if (error == ERROR_INSUFFICIENT_BUFFER) *used = bufferSize;
        return Fail(error);
    }
    if (bufferSize < text.size() + 1 || !buffer) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI EvtClose(EVT_HANDLE object)
{
    Object* owned = static_cast<Object*>(object);
    if (!live.erase(owned)) return Fail(ERROR_INVALID_HANDLE);
    delete owned;
    return TRUE;
}

}  // extern "C"
