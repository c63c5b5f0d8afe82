#pragma once
// What the bundle tells of the machine, read at the end of a run.

#include "collection/collection_record.h"

namespace qx {

// The tool's name and version, the Windows version, the maker's installed
// software and the product's current settings (the Vorlix install folder
// aside), and the facts the findings are drawn from.
void ReadMachineRecord(CollectionRecord& record);

}  // namespace qx
