#pragma once
// The known problems of a machine, drawn from the facts a run gathered: a table
// of checks, each a pure function of the facts giving zero or more findings.
// A check whose facts could not be read says so instead of finding nothing.

#include "collection/machine_facts.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <vector>

namespace qx {

enum class Severity { Error, Warning, Info };

struct Evidence {
    std::wstring Label;
    std::wstring Value;
};

struct Finding {
    // Stable, as "QX-LOG-LEFT-ON": support searches by it.
    std::wstring Id;
    Severity Level = Severity::Info;
    std::wstring Title;
    std::vector<Evidence> Evidence;
    std::wstring Recommendation;
};

// A check that did not run, and why.
struct UncheckedCheck {
    std::wstring Check;
    std::wstring Title;
    std::wstring Reason;
};

struct Analysis {
    // Errors first, then warnings, then information; the table's order within each.
    std::vector<Finding> Findings;
    std::vector<UncheckedCheck> NotChecked;
};

// The fact groups a check reads.
enum FactGroup : unsigned {
    kSettingsFacts = 1u << 0,
    kLogFolderFacts = 1u << 1,
    kDumpFacts = 1u << 2,
    kServiceFacts = 1u << 3,
    kVolumeFacts = 1u << 4,
    kRunFacts = 1u << 5,
    kEventFacts = 1u << 6,
};

struct Check {
    // Stable name of the check, as "debug-logging".
    const wchar_t* Name;
    // What it looks at, in Japanese.
    const wchar_t* Title;
    // The groups without which it cannot run; others it reads only when they were read.
    unsigned Needs;
    void (*Run)(const MachineFacts& facts, std::vector<Finding>& findings);
};

std::span<const Check> Checks();

Analysis Analyze(const MachineFacts& facts);

// "エラー", "警告", "情報"; "error", "warning", "info".
std::wstring SeverityText(Severity level);
const char* SeverityName(Severity level);

// The report's section, UTF-8 HTML with every fact escaped.
std::string FindingsSectionHtml(const Analysis& analysis);
// The section's CSS rules, for the report's style sheet.
std::string FindingsStyle();

// {"findings": [...], "notChecked": [...]} as manifest.json holds them.
nlohmann::json FindingsJson(const Analysis& analysis);
// Back from that JSON; false when it is not of that shape.
bool FindingsFromJson(const nlohmann::json& json, Analysis& analysis);

// One line per finding and per check not run, for a console.
std::vector<std::wstring> FindingLines(const Analysis& analysis);

}  // namespace qx
