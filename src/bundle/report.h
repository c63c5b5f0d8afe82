#pragma once
// "index.html": the report of a run, one self-contained Japanese page (no
// script, nothing fetched), rendered from the record alone.

#include "collection/collection_record.h"

#include <string>
#include <string_view>

namespace qx {

inline constexpr wchar_t kReportName[] = L"index.html";

// `appendix`: further sections, HTML, at the end of the page.
std::string ReportText(const CollectionRecord& record, std::string_view appendix = {});

}  // namespace qx
