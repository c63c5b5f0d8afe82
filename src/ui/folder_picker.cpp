// The real folder picker: the Vista-style open dialog in pick-folders mode.

#include "ui/seams.h"
#include "win/handles.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <utility>

namespace qx {
namespace {

// Balances a successful CoInitializeEx on this thread; a thread already in
// another apartment keeps it and is not uninitialised.
class ComApartment {
public:
    ComApartment() noexcept : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (initialised_) ::CoUninitialize();
    }

private:
    bool initialised_;
};

bool ShowFolderDialog(HWND owner, const std::wstring& title, std::wstring& folder)
{
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.put_void())))
        return false;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options))) return false;
    if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) return false;
    if (!title.empty()) dialog->SetTitle(title.c_str());
    if (dialog->Show(owner) != S_OK) return false;

    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return false;
    UniqueCoTaskString path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return false;
    // Whole, however long: a folder too long for the tool's paths is the
    // caller's to refuse, not a cancelled choice.
    folder = path.get();
    return !folder.empty();
}

}  // namespace

bool PickFolder(HWND owner, const std::wstring& title, std::wstring& folder)
{
    folder.clear();
    bool picked = false;
    if (Seams().pickFolder) {
        picked = Seams().pickFolder(owner, title, folder);
    } else {
        const ComApartment apartment;
        picked = ShowFolderDialog(owner, title, folder);
    }
    if (!picked) folder.clear();
    return picked;
}

}  // namespace qx
