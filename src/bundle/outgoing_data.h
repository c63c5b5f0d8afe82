#pragma once
// What leaves the machine with a bundle: for each folder of the output folder,
// the kinds of identifying data its files can hold, and which of its files are
// binary and cannot be reviewed as text before they are sent.

#include "collection/collection_record.h"

#include <string>
#include <vector>

namespace qx {

struct OutgoingFolder {
    // "QXDIAG" for the files at the top, else the item's folder ("event", "debug", ...).
    std::wstring Folder;
    std::size_t FileCount = 0;
    // Japanese, for the report.
    std::vector<std::string> Kinds;
    // Below the output folder, as the files list names them.
    std::vector<std::wstring> BinaryFiles;
};

// The run's own files at the top first, then the item folders in the order of the run.
std::vector<OutgoingFolder> OutgoingData(const CollectionRecord& record);

// The report's section "送付される情報".
std::string OutgoingDataSection(const CollectionRecord& record);

}  // namespace qx
