#include "cli/held_output_tree.h"

#include "bundle/bundle_files.h"
#include "collection/output_folder.h"
#include "collection/run_log.h"
#include "collectors/default_plan.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/security.h"

namespace qx {
namespace {

// More runs within one second than anyone makes.
constexpr int kMaxSuffix = 100;

}  // namespace

DWORD HeldOutputTree::MakeTreeFolder(std::int64_t nowSeconds, const SecurityDescriptor& security, std::wstring& name)
{
    name = L"QXDIAG";
    DWORD error = CreateHeldFolder(OutFolder(), name, &security, tree_);
    if (error != ERROR_ALREADY_EXISTS) return error;
    // An empty "QXDIAG" is taken over: made the tool's own, and held so that
    // nobody who opened it before can write into it meanwhile.
    bool empty = false;
    if (TakeExistingFolder(OutFolder(), name, tree_) == ERROR_SUCCESS &&
        IsEmptyFolder(tree_.get(), empty) == ERROR_SUCCESS && empty &&
        MakeOwnWithSecurity(tree_.get(), security) == ERROR_SUCCESS) {
        return ERROR_SUCCESS;
    }
    tree_.reset();
    const std::wstring stem = L"QXDIAG-" + FormatCompactTime(nowSeconds);
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        name = suffix == 1 ? stem : stem + L"-" + std::to_wstring(suffix);
        error = CreateHeldFolder(OutFolder(), name, &security, tree_);
        if (error != ERROR_ALREADY_EXISTS) {
            if (error == ERROR_SUCCESS) otherName_ = name;
            return error;
        }
    }
    return ERROR_ALREADY_EXISTS;
}

DWORD HeldOutputTree::Make(const std::wstring& outFolder, CollectRequest& request, std::int64_t nowSeconds)
{
    // Without it the tree would take whatever the out folder gives.
    const SecurityDescriptor security = AdministratorsOnlySecurity();
    if (!security) return ::GetLastError();
    if (DWORD error = chain_.Open(outFolder, &security); error != ERROR_SUCCESS) return error;
    // Every path of the run must fit before anything is created: a path cut
    // short would write somewhere else. The longest name of the tree counts.
    const std::wstring longest = JoinPath(outFolder, L"QXDIAG-" + FormatCompactTime(nowSeconds) + L"-100");
    if (longest.empty() || RunLogPath(longest).size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    for (const std::vector<std::wstring>& files : {FixedOutputFiles(request), BundleFileNames()}) {
        for (const std::wstring& file : files) {
            if (JoinPath(longest, file).empty()) return ERROR_FILENAME_EXCED_RANGE;
        }
    }

    std::wstring name;
    if (DWORD error = MakeTreeFolder(nowSeconds, security, name); error != ERROR_SUCCESS) return error;
    outFolder_ = outFolder;
    request.OutputFolder = JoinPath(outFolder, name);
    // The folders below inherit the tree's security.
    for (const std::wstring& item : ItemFolderNames(request)) {
        UniqueHandleFile folder;
        if (DWORD error = CreateHeldFolder(tree_.get(), item, nullptr, folder); error != ERROR_SUCCESS) return error;
        items_.push_back(std::move(folder));
    }
    UniqueHandleFile runLog;
    return CreateFileIn(tree_.get(), kRunLogName, runLog);
}

DWORD HeldOutputTree::MakeFolderBeside(const std::wstring& name)
{
    const std::wstring path = JoinPath(outFolder_, name);
    if (path.empty()) return ERROR_FILENAME_EXCED_RANGE;
    if (!DeleteFolderTree(path)) return ::GetLastError();
    const SecurityDescriptor security = AdministratorsOnlySecurity();
    if (!security) return ::GetLastError();
    return CreateHeldFolder(OutFolder(), name, &security, beside_);
}

}  // namespace qx
