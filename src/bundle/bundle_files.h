#pragma once
// The bundle's own files in the output folder, written from the run's record.

#include "collection/collection_run.h"

#include <string>

namespace qx {

// Writes "index.html", tells `recording` of it so that the manifest lists it
// (or its failure), then "manifest.json". Each replaces whatever had its name,
// a planted link included, and takes its security from the output folder.
// False when either could not be written, with `failure` naming which and why.
bool WriteBundleFiles(RecordingProgress& recording, std::wstring& failure);

// `plan` with the bundle's files written at its end.
CollectionPlan WithBundle(CollectionPlan plan);

}  // namespace qx
