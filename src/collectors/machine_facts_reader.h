#pragma once
// Gathers the facts the findings read from the live machine at the end of a
// run: the product's settings and the journal through the product's own
// readers, the log and dump folders, the services through the Service Control
// Manager, the volumes' free space, and the run's own record.

#include "collection/collection_record.h"
#include "collection/machine_facts.h"

#include <string>
#include <vector>

namespace qx {

// `events`: the event step's summary, nothing when it did not run.
MachineFacts ReadMachineFacts(const CollectionRecord& record, const CollectRequest& request,
                              const EventSummary* events);

}  // namespace qx
