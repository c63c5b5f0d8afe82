#include "collection/output_folder.h"

#include "collection/run_log.h"
#include "win/files.h"
#include "win/security.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

namespace qx {
namespace {

struct ItemFolder {
    bool CollectRequest::*Item;
    const wchar_t* Name;
};

// The sub-folder of each item, in the order they are created.
constexpr std::array<ItemFolder, 5> kItemFolders{{
    {&CollectRequest::WantEventLogs, L"event"},
    {&CollectRequest::WantDebugLogs, L"debug"},
    {&CollectRequest::WantCrashDumps, L"dump"},
    {&CollectRequest::WantRegistry, L"registry"},
    {&CollectRequest::WantVorlixFiles, L"vorlix"},
}};

// Before anything is created, the tree that earlier runs left open to everyone
// must hold no link that would lead the writes out of it, and every fixed
// file of the chosen items must fit.
DWORD CheckOutputTree(const CollectRequest& request, const std::vector<std::wstring>& fixedFiles,
                      const std::vector<std::wstring>& subFolders)
{
    const std::wstring& output = request.OutputFolder;
    for (const std::wstring& file : fixedFiles) {
        if (JoinPath(output, file).empty()) return ERROR_FILENAME_EXCED_RANGE;
    }
    std::vector<std::wstring> checked{output, RunLogPath(output)};
    checked.insert(checked.end(), subFolders.begin(), subFolders.end());
    const bool plain = std::all_of(checked.begin(), checked.end(),
                                   [](const std::wstring& path) { return !path.empty() && IsAbsentOrPlain(path); });
    return plain ? ERROR_SUCCESS : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

}  // namespace

std::vector<std::wstring> ItemFolderNames(const CollectRequest& request)
{
    std::vector<std::wstring> names;
    for (const ItemFolder& folder : kItemFolders) {
        if (request.*folder.Item) names.push_back(folder.Name);
    }
    return names;
}

DWORD PrepareOutputFolder(CollectRequest& request, const std::wstring& chosenFolder,
                          const std::vector<std::wstring>& fixedFiles)
{
    // Every path of the run must fit before anything is created: a path cut
    // short would write somewhere else.
    request.OutputFolder = JoinPath(chosenFolder, L"QXDIAG");
    std::vector<std::wstring> subFolders;
    bool pathsFit = !request.OutputFolder.empty() && RunLogPath(request.OutputFolder).size() < MAX_PATH;
    for (const ItemFolder& folder : kItemFolders) {
        if (!(request.*folder.Item)) continue;
        subFolders.push_back(JoinPath(request.OutputFolder, folder.Name));
        pathsFit = pathsFit && !subFolders.back().empty();
    }
    if (!pathsFit) return ERROR_FILENAME_EXCED_RANGE;
    if (const DWORD unsafe = CheckOutputTree(request, fixedFiles, subFolders); unsafe != ERROR_SUCCESS) return unsafe;
    // Open to everyone once, as an entry that all the tree will hold inherits:
    // nothing created in it needs a call of its own.
    const SecurityDescriptor open = OpenToEveryoneSecurity();
    if (!CreateFolderTree(request.OutputFolder, open)) {
        // The tree's own checks leave other codes behind: ask the folder itself once more.
        if (::GetFileAttributesW(request.OutputFolder.c_str()) != INVALID_FILE_ATTRIBUTES) return ERROR_DIRECTORY;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, open.get(), FALSE};
        if (!::CreateDirectoryW(request.OutputFolder.c_str(), &attributes)) return ::GetLastError();
    }
    for (const std::wstring& subFolder : subFolders) ::CreateDirectoryW(subFolder.c_str(), nullptr);
    return ERROR_SUCCESS;
}

}  // namespace qx
