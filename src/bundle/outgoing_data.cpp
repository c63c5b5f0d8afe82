/*
 * Lists, for the report, what each folder of a run's output would carry off the machine. Each
 * folder has a file count, the kinds of identifying data it may hold and the files judged binary
 * by name. A static table ties each item folder to the request flag that adds it. A row is added
 * only for items the request asked for, and files with no matching item folder are counted under
 * the top entry. OutgoingDataSection renders these rows as an HTML table with every text escaped.
 */
#include "bundle/outgoing_data.h"

#include "bundle/pseudonymize_folder.h"
#include "win/text.h"

#include <array>
#include <string_view>

namespace qx {
namespace {

// Item is a member pointer into CollectRequest, read per record. Unused slots of Kinds are
// nullptr.
struct FolderKinds {
    std::wstring_view Folder;
    bool CollectRequest::*Item;
    std::array<const char*, 4> Kinds;
};

// What each folder's files can name, from what the collectors put there.
constexpr std::array<FolderKinds, 5> kItemFolders{{
    {L"event", &CollectRequest::WantEventLogs,
     {"ユーザー名・SID", "コンピューター名・ドメイン名", "IPアドレス", "イベントのメッセージ"}},
    {L"debug", &CollectRequest::WantDebugLogs,
     {"ユーザー名", "コンピューター名・ドメイン名", "IP/MACアドレス・メールアドレス", "製品の設定と通信先"}},
    {L"dump", &CollectRequest::WantCrashDumps,
     {"プロセスのメモリ（入力された文字や認証情報を含み得る）", "ユーザー名・コンピューター名", nullptr, nullptr}},
    {L"registry", &CollectRequest::WantRegistry,
     {"製品の設定（パスワード類は **** で伏せ字）", "サーバー名・アドレス", "ユーザー名を含むパス", nullptr}},
    {L"vorlix", &CollectRequest::WantVorlixFiles,
     {"ユーザー名（フォルダー名）", "メールアドレス", "Vorlixクライアントの設定と接続先", nullptr}},
}};

constexpr std::array<const char*, 4> kTopKinds{
    "コンピューター名・ユーザー名を含むパス", "Windowsのバージョンとインストールされたソフトウェア",
    "製品の現在の設定", "ファイルの取得元とハッシュ値"};

// "event\\a.evtx" gives "event"; a file at the top gives an empty string.
std::wstring TopFolderOf(const std::wstring& relativePath)
{
    const std::size_t slash = relativePath.find(L'\\');
    return slash == std::wstring::npos ? std::wstring() : relativePath.substr(0, slash);
}

std::vector<std::string> KindsOf(const std::array<const char*, 4>& kinds)
{
    std::vector<std::string> out;
    for (const char* kind : kinds) {
        if (kind) out.emplace_back(kind);
    }
    return out;
}

}  // namespace

std::vector<OutgoingFolder> OutgoingData(const CollectionRecord& record)
{
    // The run log, the report and the manifest are always there.
    std::vector<OutgoingFolder> folders{{L"QXDIAG", 3, KindsOf(kTopKinds), {}}};
    for (const FolderKinds& kinds : kItemFolders) {
        if (!(record.Request.*kinds.Item)) continue;
        folders.push_back({std::wstring(kinds.Folder), 0, KindsOf(kinds.Kinds), {}});
    }
    for (const FileRecord& file : record.Files) {
        const std::wstring top = TopFolderOf(file.RelativePath);
        // The top entry is the fallback, so a top-level file or one under an unlisted folder is
        // counted there.
        OutgoingFolder* folder = &folders.front();
        for (OutgoingFolder& candidate : folders) {
            if (!top.empty() && candidate.Folder == top) folder = &candidate;
        }
        // These two are already part of the top entry's starting count of 3.
        if (top.empty() && (file.RelativePath == L"index.html" || file.RelativePath == L"manifest.json")) continue;
        ++folder->FileCount;
        if (IsBinaryByName(file.RelativePath)) folder->BinaryFiles.push_back(file.RelativePath);
    }
    return folders;
}

std::string OutgoingDataSection(const CollectionRecord& record)
{
    std::string out =
        "<h2>送付される情報</h2>\n<p>このフォルダーを送付すると、次の情報が端末の外に出ます。"
        "個人情報を置き換えたコピー（QXDIAG-pseudonymized）では、ユーザー名・コンピューター名・ドメイン名・SID・"
        "アドレスが置き換えられ、バイナリファイルは含まれません。</p>\n<table>\n"
        "<tr><th>フォルダー</th><th>ファイル数</th><th>含まれ得る情報</th>"
        "<th>文字として確認できないファイル（バイナリ）</th></tr>\n";
    for (const OutgoingFolder& folder : OutgoingData(record)) {
        std::string kinds;
        // Kinds are joined with "、" and binary paths with "<br>", each escaped; a folder with no
        // binary file shows "なし".
        for (const std::string& kind : folder.Kinds) kinds += (kinds.empty() ? "" : "、") + HtmlText(kind);
        std::string binary;
        for (const std::wstring& file : folder.BinaryFiles) binary += (binary.empty() ? "" : "<br>") + HtmlText(file);
        out += "<tr><td>" + HtmlText(folder.Folder) + "</td><td>" + std::to_string(folder.FileCount) + "</td><td>" +
               kinds + "</td><td>" + (binary.empty() ? "なし" : binary) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace qx
