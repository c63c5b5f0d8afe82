#pragma once
// The bundle's own files in the output folder, written from the run's record.

#include "collection/collection_run.h"

#include <string>

namespace qx {

// Writes "event\summary.json" when the run read any event log, then
// "index.html", telling `recording` of each so that the manifest lists them,
// then "manifest.json". Each replaces whatever had its name, a planted link
// included, and gets open access. False when either could not be written.
bool WriteBundleFiles(RecordingProgress& recording);

// `plan` with the bundle's files written at its end.
CollectionPlan WithBundle(CollectionPlan plan);

}  // namespace qx
