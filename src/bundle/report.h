#pragma once
// "index.html": the report of a run, one self-contained Japanese page (no
// script, nothing fetched), rendered from the record alone.

#include "collection/collection_record.h"

#include <string>

namespace qx {

inline constexpr wchar_t kReportName[] = L"index.html";

std::string ReportText(const CollectionRecord& record);

}  // namespace qx
