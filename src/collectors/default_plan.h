#pragma once
// The tool's own steps, in the order of a run, and the files of fixed name
// that they write.

#include "collection/collection_run.h"

#include <string>
#include <vector>

namespace qx {

// The tool's steps, with the machine read at the end; writes no bundle of its
// own (the caller adds its writer).
CollectionPlan DefaultCollectionPlan();

// The files of fixed name that the tool's own steps write for the items of
// `request`, relative to its output folder; the run log is not among them.
std::vector<std::wstring> FixedOutputFiles(const CollectRequest& request);

}  // namespace qx
