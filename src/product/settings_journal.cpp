/*
 * Journals registry values before the tool changes them, so that they can be put back later. Each
 * value gets its own subkey under the journal key, named by the row's JournalEntry.
 * RecordBeforeChange writes entries through Record; JournalEntryOf reads one back and accepts it
 * only when complete and matching the table. RestoreFromJournal writes the original back, or
 * deletes the value, then removes the entry. ForgetJournalled drops entries once a page has undone
 * the change itself.
 */
#include "product/settings_journal.h"

#include "win/clock.h"
#include "win/registry_values.h"

#include <vector>

namespace qx {
namespace {

constexpr wchar_t kKeyName[] = L"Key";
constexpr wchar_t kValueName[] = L"Value";
constexpr wchar_t kKeyExistedName[] = L"KeyExisted";
constexpr wchar_t kExistedName[] = L"Existed";
constexpr wchar_t kDataName[] = L"Data";
constexpr wchar_t kRecordedName[] = L"Recorded";
constexpr wchar_t kPageName[] = L"Page";

std::wstring EntryPath(ProductSetting id)
{
    return std::wstring(kJournalKey) + L"\\" + Setting(id).JournalEntry;
}

LSTATUS DeleteTree(const std::wstring& path)
{
    const LSTATUS status = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    // A missing tree counts as removed, so deleting twice is harmless.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Removes the entry, and the journal and the tool's key once nothing is left in them.
LSTATUS RemoveEntry(ProductSetting id)
{
    const LSTATUS status = DeleteTree(EntryPath(id));
    if (status != ERROR_SUCCESS) return status;
    // The tool's own key is tried only after the journal key itself was deleted.
    if (DeleteLocalMachineKeyIfEmpty(kJournalKey) == ERROR_SUCCESS) DeleteLocalMachineKeyIfEmpty(kToolKey);
    return ERROR_SUCCESS;
}

bool Record(ProductSetting id, int pageId, const std::wstring& now)
{
    const ProductSettingValue& setting = Setting(id);
    UniqueHkey key;
    const LSTATUS opened = OpenLocalMachineKey(setting.Key, KeyAccess::Read, key);
    // A missing key is not a failure: it is recorded with KeyExisted 0 and no Data.
    if (opened != ERROR_SUCCESS && opened != ERROR_FILE_NOT_FOUND) return false;
    std::optional<RawValue> original;
    if (key) {
        original = ReadRawValue(key.get(), setting.Name);
        // A value that is there but cannot be read cannot be put back.
        if (!original && ValueExists(key.get(), setting.Name)) return false;
    }
    key.reset();

    UniqueHkey entry;
    if (CreateLocalMachineKey(EntryPath(id), entry) != ERROR_SUCCESS) return false;
    LSTATUS status = SetStringValue(entry.get(), kKeyName, setting.Key);
    if (status == ERROR_SUCCESS) status = SetStringValue(entry.get(), kValueName, setting.Name);
    if (status == ERROR_SUCCESS) status = SetDwordValue(entry.get(), kKeyExistedName, opened == ERROR_SUCCESS);
    // Data is written only for a value that existed, keeping its registry type and raw bytes.
    if (status == ERROR_SUCCESS && original) status = SetRawValue(entry.get(), kDataName, original->Type, original->Bytes);
    if (status == ERROR_SUCCESS) status = SetStringValue(entry.get(), kRecordedName, now);
    if (status == ERROR_SUCCESS) status = SetDwordValue(entry.get(), kPageName, static_cast<DWORD>(pageId));
    // Written last: an entry without it is incomplete and is not trusted.
    if (status == ERROR_SUCCESS) status = SetDwordValue(entry.get(), kExistedName, original.has_value());
    return status == ERROR_SUCCESS;
}

}  // namespace

bool RecordBeforeChange(std::initializer_list<ProductSetting> ids, int pageId)
{
    const std::wstring now = FormatLogTime(NowSecondsSince1970());
    std::vector<ProductSetting> recorded;
    for (ProductSetting id : ids) {
        // An entry that is already complete is kept, so its first original survives repeated
        // changes.
        if (JournalEntryOf(id)) continue;
        // A half-written entry from before is replaced, not trusted.
        DeleteTree(EntryPath(id));
        recorded.push_back(id);
        // On failure, the entries written by this call are deleted, including the failed one.
        // Entries kept from earlier calls stay.
        if (!Record(id, pageId, now)) {
            for (ProductSetting undo : recorded) DeleteTree(EntryPath(undo));
            return false;
        }
    }
    return true;
}

std::optional<JournalEntry> JournalEntryOf(ProductSetting id)
{
    if (!Setting(id).JournalEntry) return std::nullopt;
    UniqueHkey entry;
    if (OpenLocalMachineKey(EntryPath(id), KeyAccess::Read, entry) != ERROR_SUCCESS) return std::nullopt;
    const ProductSettingValue& setting = Setting(id);
    const std::optional<DWORD> existed = QueryDwordValue(entry.get(), kExistedName);
    const std::optional<DWORD> keyExisted = QueryDwordValue(entry.get(), kKeyExistedName);
    // A missing Existed or KeyExisted, or Key or Value names that differ from the table, make the
    // entry count as not journalled.
    if (!existed || !keyExisted || QueryStringValue(entry.get(), kKeyName, MAX_PATH) != setting.Key ||
        QueryStringValue(entry.get(), kValueName, MAX_PATH) != setting.Name) {
        return std::nullopt;
    }
    JournalEntry result;
    result.KeyExisted = *keyExisted != 0;
    if (*existed) {
        result.Original = ReadRawValue(entry.get(), kDataName);
        // An entry that says the value existed but whose Data cannot be read is also rejected.
        if (!result.Original) return std::nullopt;
    }
    // Recorded and Page are informational and fall back to an empty string and 0.
    result.Recorded = QueryStringValue(entry.get(), kRecordedName, MAX_PATH).value_or(L"");
    result.PageId = static_cast<int>(QueryDwordValue(entry.get(), kPageName).value_or(0));
    return result;
}

RestoreOutcome RestoreFromJournal(ProductSetting id)
{
    const std::optional<JournalEntry> entry = JournalEntryOf(id);
    if (!entry) return RestoreOutcome::NotJournalled;
    const ProductSettingValue& setting = Setting(id);
    UniqueHkey key;
    LSTATUS status = OpenSettingKey(setting, KeyPurpose::Delete, key);
    // When the key is gone but an original was recorded, the status stays ERROR_FILE_NOT_FOUND and
    // the restore fails, because opening for Delete never creates the key.
    if (status == ERROR_FILE_NOT_FOUND && !entry->Original) {
        // Nothing to delete where there is no key.
        status = ERROR_SUCCESS;
    } else if (status == ERROR_SUCCESS) {
        if (entry->Original) {
            status = SetRawValue(key.get(), setting.Name, entry->Original->Type, entry->Original->Bytes);
        } else {
            status = DeleteValue(key.get(), setting.Name);
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        }
        key.reset();
    }
    if (status != ERROR_SUCCESS) return RestoreOutcome::Failed;
    // The key's mere presence may mean something (LocalDumps switches dumps on).
    if (!entry->KeyExisted) {
        status = DeleteLocalMachineKeyIfEmpty(setting.Key);
        // ERROR_DIR_NOT_EMPTY is accepted: a key the tool created but which now holds other data
        // stays.
        if (status != ERROR_SUCCESS && status != ERROR_DIR_NOT_EMPTY) return RestoreOutcome::Failed;
    }
    // The entry goes only after the value and key are back, so a failed restore can be tried
    // again.
    return RemoveEntry(id) == ERROR_SUCCESS ? RestoreOutcome::Restored : RestoreOutcome::Failed;
}

void ForgetJournalled(std::initializer_list<ProductSetting> ids)
{
    for (ProductSetting id : ids) {
        // Rows without a JournalEntry are skipped. A failed removal leaves the entry there, and it
        // is not reported.
        if (Setting(id).JournalEntry) RemoveEntry(id);
    }
}

}  // namespace qx
