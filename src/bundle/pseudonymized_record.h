#pragma once
// A run's record with every text it holds put through the pseudonymizer: what
// the pseudonymised copy's report, manifest and event summary are written
// from, so that no original reaches them in any form they give it (a link's
// percent-encoding, an HTML or JSON escape).

#include "bundle/pseudonymizer.h"
#include "collection/collection_record.h"

namespace qx {

// Every text of `collected` that comes from the machine replaced; the tool's
// own words (step names, outcomes), numbers and times stay. Its files keep
// their order and their digests: those of the copy are the caller's to give.
struct PseudonymizedRecord {
    CollectionRecord Record;
    // Replacements made in the record but its event summary (what the
    // manifest gives), and in the event summary (what its own file gives; the
    // report gives both).
    KindCounts Counts{};
    KindCounts EventCounts{};
};

PseudonymizedRecord PseudonymizedRecordOf(const CollectionRecord& collected, Pseudonymizer& engine);

}  // namespace qx
