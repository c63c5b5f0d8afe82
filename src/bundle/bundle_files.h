#pragma once
// The bundle's own files in the output folder, written from the run's record.

#include "collection/collection_run.h"

#include <string>
#include <vector>

namespace qx {

// Writes "event\summary.json" when the run read any event log, then
// "index.html", telling `recording` of each so that the manifest lists them
// (or their failure), then "manifest.json". Each replaces whatever had its
// name, a planted link included, and takes its security from the output
// folder. False when one could not be written, with `failure` naming which and
// why.
bool WriteBundleFiles(RecordingProgress& recording, std::wstring& failure);

// Writes `bytes` as the file `path`, replacing whatever had the name, a
// planted link included (deleted as a link). ERROR_SUCCESS, or why not.
DWORD WriteBundleFile(const std::wstring& path, const std::string& bytes);

// The bundle's own files, relative to the output folder: a run's paths must
// fit with them too.
std::vector<std::wstring> BundleFileNames();

// `plan` with the bundle's files written at its end.
CollectionPlan WithBundle(CollectionPlan plan);

}  // namespace qx
