/*
 * Turns a collected folder into a verified pseudonymised bundle. MakePseudonymizedBundle loads the
 * pseudonym map from its store and builds a Pseudonymizer from the machine's identities. It copies
 * the folder through PseudonymizeFolder without the bundle's own files, then writes those files
 * anew from a replaced copy of the collection record, adding the redaction report. The map is
 * saved before those files are written, and the copy is verified last. Any failure or leftover
 * returns with Error set and an Outcome other than Made.
 */
#include "bundle/pseudonymized_bundle.h"

#include "bundle/bundle_files.h"
#include "bundle/event_report.h"
#include "bundle/manifest.h"
#include "bundle/pseudonymized_record.h"
#include "bundle/report.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/hash.h"
#include "win/pseudonym_store.h"
#include "win/system.h"
#include "win/text.h"

#include <windows.h>

#include <algorithm>
#include <map>

namespace qx {
namespace {

// Names used in the JSON redaction report; a value outside the enum gives an empty name.
std::string_view DispositionName(RedactedDisposition disposition)
{
    switch (disposition) {
    case RedactedDisposition::Replaced: return "replaced";
    case RedactedDisposition::LeftOut: return "left out";
    case RedactedDisposition::KeptUnreviewed: return "kept, not reviewed";
    }
    return {};
}

// Orders paths by _wcsicmp, so collected paths are found whatever their case.
struct CaseInsensitiveLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// The digest of the copy's file, as the manifest gives it.
FileRecord& DigestInto(FileRecord& record, const std::wstring& folder)
{
    // DigestErrorText stays empty on success; otherwise it holds the system's text for the code.
    record.DigestError = DigestFile(JoinPath(folder, record.RelativePath), record.Digest);
    record.DigestErrorText = record.DigestError == ERROR_SUCCESS ? std::wstring() : DescribeError(record.DigestError);
    return record;
}

// The files of the collected record that the copy holds, in their order,
// under their names in the copy, with the copy's digests. The bundle's own
// files are left to be written anew.
std::vector<FileRecord> CopiedFiles(const CollectionRecord& collected, const CollectionRecord& replaced,
                                    const std::vector<RedactedFile>& copied, const std::wstring& folder)
{
    std::map<std::wstring, const RedactedFile*, CaseInsensitiveLess> byCollectedPath;
    for (const RedactedFile& file : copied) byCollectedPath.emplace(file.CollectedPath, &file);
    std::vector<FileRecord> files;
    // Walks the collected record rather than the copy, so the manifest keeps the collection's
    // order. It indexes replaced.Files with the same i, so the replaced record must hold the same
    // files in the same order.
    for (std::size_t i = 0; i < collected.Files.size(); ++i) {
        const std::wstring& path = collected.Files[i].RelativePath;
        const auto found = byCollectedPath.find(path);
        // Files skipped as written anew are not in the map, and left-out binaries are not in the
        // copy; both are dropped here.
        if (found == byCollectedPath.end() || found->second->Disposition == RedactedDisposition::LeftOut) continue;
        FileRecord file = replaced.Files[i];
        // The replaced record's entry, given the copy's name and a digest of the copy's bytes.
        file.RelativePath = found->second->Path;
        files.push_back(std::move(DigestInto(file, folder)));
    }
    return files;
}

// The copy's event summary, report and manifest, written anew from the
// replaced record as the collection wrote its own, the redaction report added.
std::wstring WriteBundleFilesOfCopy(CollectionRecord& record, const std::vector<RedactedFile>& files)
{
    const std::wstring& folder = record.OutputFolder;
    // Writes one file. On failure it returns "<path>: <text>", falling back to the bare name when
    // the path did not fit. A listed file is appended to record.Files with its digest.
    const auto write = [&](const wchar_t* name, const std::string& bytes, bool listed) {
        const std::wstring path = JoinPath(folder, name);
        if (const DWORD error = WriteBundleFile(path, bytes); error != ERROR_SUCCESS) {
            return (path.empty() ? std::wstring(name) : path) + L": " + DescribeError(error);
        }
        if (listed) {
            FileRecord file;
            file.RelativePath = name;
            record.Files.push_back(std::move(DigestInto(file, folder)));
        }
        return std::wstring();
    };
    std::wstring failure;
    // The event summary is written only when there are event logs, and the report only if the
    // summary did not fail.
    if (!record.Events.Logs.empty()) failure = write(kEventSummaryName, EventSummaryJson(record.Events), true);
    if (failure.empty()) failure = write(kReportName, ReportText(record, RedactionReportHtml(files)), true);
    if (!failure.empty()) return failure;
    // The manifest is built after the other two files were appended to record.Files, so it lists
    // them; it is not listed itself.
    nlohmann::ordered_json manifest = ManifestOf(record);
    manifest["redaction"] = RedactionReportJson(files);
    return write(kManifestName, ManifestText(manifest), false);
}

}  // namespace

std::wstring PseudonymizedFolderOf(const std::wstring& collectedFolder)
{
    std::wstring folder = collectedFolder;
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    const std::size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos) return {};
    // A parent at index 2 is a drive root and keeps its backslash. Example: "C:\QXDIAG\" gives
    // "C:\QXDIAG-pseudonymized", and "D:\work\QXDIAG" gives "D:\work\QXDIAG-pseudonymized". A path
    // without a backslash gives an empty string.
    return JoinPath(folder.substr(0, slash == 2 ? 3 : slash), kPseudonymizedFolderName);
}

std::vector<Identity> IdentitiesOf(const MachineIdentity& machine, const std::vector<std::wstring>& extraWords)
{
    std::vector<Identity> identities;
    const auto add = [&](IdentityKind kind, const std::vector<std::wstring>& texts) {
        for (const std::wstring& text : texts) {
            // Empty texts are skipped; each identity is stored as UTF-8 with its kind, in the
            // order host, domain, user, SID, extra word.
            if (!text.empty()) identities.push_back({kind, Utf8Of(text)});
        }
    };
    add(IdentityKind::Host, machine.HostNames);
    add(IdentityKind::Domain, machine.Domains);
    add(IdentityKind::User, machine.UserNames);
    add(IdentityKind::Sid, machine.Sids);
    add(IdentityKind::Word, extraWords);
    return identities;
}

nlohmann::ordered_json RedactionReportJson(const std::vector<RedactedFile>& files)
{
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (const RedactedFile& file : files) {
        nlohmann::ordered_json replacements = nlohmann::ordered_json::object();
        for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) {
            // Content and name replacements are summed per kind; kinds with no replacement are
            // left out of the object.
            const std::uint64_t count = file.Counts[kind] + file.NameCounts[kind];
            if (count) replacements[std::string(IdentityKindName(static_cast<IdentityKind>(kind)))] = count;
        }
        nlohmann::ordered_json entry{{"path", Utf8Of(file.Path)}, {"disposition", DispositionName(file.Disposition)}};
        // Only replaced text files carry an encoding.
        if (file.Disposition == RedactedDisposition::Replaced) entry["encoding"] = TextEncodingName(file.Encoding);
        entry["replacements"] = std::move(replacements);
        report.push_back(std::move(entry));
    }
    return report;
}

std::string RedactionReportHtml(const std::vector<RedactedFile>& files)
{
    std::string html = "<h2>置き換えの記録</h2>\n<table>\n<tr><th>ファイル</th><th>扱い</th><th>置き換え</th></tr>\n";
    for (const RedactedFile& file : files) {
        std::string counts;
        for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) {
            const std::uint64_t count = file.Counts[kind] + file.NameCounts[kind];
            if (count) {
                counts += (counts.empty() ? "" : ", ") + std::string(IdentityKindName(static_cast<IdentityKind>(kind))) +
                          " " + std::to_string(count);
            }
        }
        // Any disposition other than Replaced and LeftOut takes the third label.
        const char* disposition = file.Disposition == RedactedDisposition::Replaced ? "置き換え済み"
                                  : file.Disposition == RedactedDisposition::LeftOut ? "除外（バイナリ）"
                                                                                       : "同梱（未確認のバイナリ）";
        // Path and counts are escaped as HTML text; the disposition label is a fixed literal.
        html += "<tr><td>" + HtmlText(Utf8Of(file.Path)) + "</td><td>" + disposition + "</td><td>" + HtmlText(counts) +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

PseudonymizedBundle MakePseudonymizedBundle(const PseudonymizeRequest& request)
{
    PseudonymizedBundle bundle;
    // Without the collecting run's record, nothing is attempted.
    if (!request.Collected) {
        bundle.Error = DescribeError(ERROR_INVALID_PARAMETER);
        return bundle;
    }
    std::wstring folder = request.CollectedFolder;
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    bundle.Folder = PseudonymizedFolderOf(folder);
    if (bundle.Folder.empty()) {
        bundle.Error = folder + L": " + DescribeError(ERROR_BAD_PATHNAME);
        return bundle;
    }
    const std::wstring store = request.StoreFolder.empty() ? DefaultPseudonymStoreFolder() : request.StoreFolder;
    if (std::wstring error = PreparePseudonymStore(store); !error.empty()) {
        bundle.Error = std::move(error);
        return bundle;
    }
    std::wstring error;
    const std::optional<std::string> stored = ReadPseudonymMapFile(store, error);
    if (!stored) {
        bundle.Error = std::move(error);
        return bundle;
    }
    // An empty stored map starts a fresh one; stored text that does not parse is refused rather
    // than replaced.
    std::optional<PseudonymMap> map = stored->empty() ? PseudonymMap() : PseudonymMap::Parse(*stored);
    if (!map) {
        bundle.Error = JoinPath(store, kPseudonymMapFileName) + L": " + DescribeError(ERROR_INVALID_DATA);
        return bundle;
    }
    Pseudonymizer engine(IdentitiesOf(request.Machine, request.ExtraWords), *map);
    PseudonymizeOptions options;
    options.KeepBinary = request.KeepBinary;
    options.CopyFolderMade = request.CopyFolderMade;
    // The bundle's own file names are excluded from the copy and written anew below.
    options.WrittenAnew = BundleFileNames();
    PseudonymizeResult copy = PseudonymizeFolder(folder, bundle.Folder, engine, options);
    // Files is kept even on failure, so the caller sees what was copied.
    bundle.Files = copy.Files;
    if (!copy.Ok) {
        bundle.Error = std::move(copy.Error);
        return bundle;
    }
    // Its texts replaced before the map is saved: they may name addresses the files did not.
    PseudonymizedRecord replaced = PseudonymizedRecordOf(*request.Collected, engine);
    CollectionRecord& record = replaced.Record;
    // The record now points at the copy, so the report and manifest name the copy's folder.
    record.OutputFolder = record.Request.OutputFolder = bundle.Folder;
    record.Files = CopiedFiles(*request.Collected, record, bundle.Files, bundle.Folder);
    // Adds an entry for a file written anew; WrittenAnew makes the verifier search it with its
    // JSON keys blanked when it is a .json file.
    const auto writtenAnew = [&](const wchar_t* name, const KindCounts& counts) {
        RedactedFile file;
        file.Path = file.CollectedPath = name;
        file.Encoding = TextEncoding::Utf8;
        file.Counts = counts;
        file.WrittenAnew = true;
        bundle.Files.push_back(std::move(file));
    };
    if (!record.Events.Logs.empty()) writtenAnew(kEventSummaryName, replaced.EventCounts);
    KindCounts reportCounts = replaced.Counts;
    // The report's counts add the event counts to the record's, kind by kind; the manifest carries
    // only the record's counts.
    for (std::size_t kind = 0; kind < kIdentityKindCount; ++kind) reportCounts[kind] += replaced.EventCounts[kind];
    writtenAnew(kReportName, reportCounts);
    writtenAnew(kManifestName, replaced.Counts);
    // The map first: a copy whose pseudonyms nobody can trace back is not sent.
    if (std::wstring failure = WritePseudonymMapFile(store, map->Serialize()); !failure.empty()) {
        bundle.Error = std::move(failure);
        return bundle;
    }
    // Written after the written-anew entries are in bundle.Files, so the redaction report lists
    // the bundle's own files too.
    if (std::wstring failure = WriteBundleFilesOfCopy(record, bundle.Files); !failure.empty()) {
        bundle.Error = std::move(failure);
        return bundle;
    }
    bundle.Listed = std::move(record.Files);
    if (request.afterCopy) request.afterCopy(bundle.Folder);
    // Verification runs on the finished copy, after afterCopy, against every original the engine
    // returns. The leftover is checked before `error` because the walk stops on either.
    const std::optional<Leftover> leftover = VerifyPseudonymizedCopy(bundle.Folder, engine.Originals(), bundle.Files, error);
    if (leftover) {
        bundle.Outcome = PseudonymizeOutcome::Refused;
        // Refused: the error reads "<path>:<line> (<encoding>)", with the line part omitted for a
        // name.
        bundle.Error = leftover->Path + (leftover->Line ? L":" + std::to_wstring(leftover->Line) : L"") + L" (" +
                       WideOfUtf8Lenient(leftover->Encoding) + L")";
        return bundle;
    }
    if (!error.empty()) {
        bundle.Error = std::move(error);
        return bundle;
    }
    if (!request.Machine.HostNames.empty()) {
        bundle.HostPseudonym =
            WideOfUtf8Lenient(map->Replacement(IdentityKind::Host, AsciiLowered(Utf8Of(request.Machine.HostNames.front()))));
    }
    if (bundle.HostPseudonym.empty()) bundle.HostPseudonym = L"host";
    bundle.Outcome = PseudonymizeOutcome::Made;
    return bundle;
}

}  // namespace qx
