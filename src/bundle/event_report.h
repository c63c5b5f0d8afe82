#pragma once
// The event logs' summary as the bundle shows it: "event\summary.json" and the
// report's section with the timeline, the product's recent errors and the
// counts. Pure functions of the summary.

#include "collection/event_summary.h"

#include <string>

namespace qx {

inline constexpr wchar_t kEventSummaryName[] = L"event\\summary.json";

// UTF-8 JSON; every text escaped, whatever it holds.
std::string EventSummaryJson(const EventSummary& summary);

// The report's section (UTF-8 HTML, no script, nothing fetched); empty when no
// log was summarised.
std::string EventReportSection(const EventSummary& summary);
// The section's CSS rules, for the report's style sheet.
std::string EventReportStyle();


}  // namespace qx
