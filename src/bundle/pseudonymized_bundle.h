#pragma once
// The whole pseudonymisation of a collected folder: the map loaded from the
// machine's store, the copy made, its manifest and report given the redaction
// report, the map saved, the copy verified. Fails closed: a copy that still
// holds an original is no bundle.

#include "bundle/pseudonymize_folder.h"
#include "collection/collection_record.h"
#include "win/machine_identity.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace qx {

struct PseudonymizeRequest {
    std::wstring CollectedFolder;
    // The run that collected it: the copy's report, manifest and event
    // summary are written anew from it, its texts replaced.
    const CollectionRecord* Collected = nullptr;
    MachineIdentity Machine;
    std::vector<std::wstring> ExtraWords;
    bool KeepBinary = false;
    // The caller made the copy folder (PseudonymizedFolderOf), empty, with its
    // security, and holds it.
    bool CopyFolderMade = false;
    // Where the map stays; empty: DefaultPseudonymStoreFolder.
    std::wstring StoreFolder;
    std::function<void(const std::wstring& copyFolder)> afterCopy;
};

enum class PseudonymizeOutcome { Made, Refused, Failed };

struct PseudonymizedBundle {
    PseudonymizeOutcome Outcome = PseudonymizeOutcome::Failed;
    std::wstring Folder;
    // The computer's pseudonym, for the archive's name ("host" when the
    // computer's name could not be read).
    std::wstring HostPseudonym;
    std::vector<RedactedFile> Files;
    // The files the copy's manifest lists, with their digests as it gives them: what its archive holds.
    std::vector<FileRecord> Listed;
    // Failed: what failed. Refused: the file and line that still hold an original.
    std::wstring Error;
};

// "QXDIAG-pseudonymized" beside the collected folder; empty when the path
// has no parent or does not fit.
std::wstring PseudonymizedFolderOf(const std::wstring& collectedFolder);

std::vector<Identity> IdentitiesOf(const MachineIdentity& machine, const std::vector<std::wstring>& extraWords);

PseudonymizedBundle MakePseudonymizedBundle(const PseudonymizeRequest& request);

// The redaction report: per file, per kind, how many replacements (never an original).
nlohmann::ordered_json RedactionReportJson(const std::vector<RedactedFile>& files);
std::string RedactionReportHtml(const std::vector<RedactedFile>& files);

}  // namespace qx
