/*
 * Builds the manifest of a run as key-ordered JSON from a CollectionRecord. The tool, creation
 * time, Windows version and request come first. When facts were gathered, the findings, the checks
 * not run and the facts follow. Then come the steps, files and failures, each as an array.
 * ManifestText writes the result with two-space indents and a closing newline.
 */
#include "bundle/manifest.h"

#include "bundle/facts_json.h"
#include "bundle/findings.h"
#include "win/clock.h"
#include "win/text.h"

#include <array>

namespace qx {
namespace {

using Json = nlohmann::ordered_json;

// The array's slots are read in a fixed order: 0 information, 1 warning, 2 error, 3 critical.
Json Levels(const std::array<bool, 4>& levels)
{
    return Json{{"information", levels[0]}, {"warning", levels[1]}, {"error", levels[2]}, {"critical", levels[3]}};
}

// The item keys are fixed short names, so scripts can read what was asked without depending on the
// request's field names.
Json RequestOf(const CollectRequest& request)
{
    return Json{
        {"items",
         {{"event", request.WantEventLogs},
          {"debug", request.WantDebugLogs},
          {"dump", request.WantCrashDumps},
          {"registry", request.WantRegistry},
          {"vorlix", request.WantVorlixFiles}}},
        {"period", Utf8Of(FormOf(request.Period).Word)},
        {"levels", {{"system", Levels(request.SystemLevels)}, {"application", Levels(request.ApplicationLevels)}}},
        {"audit", {{"success", request.SecurityAuditSuccess}, {"failure", request.SecurityAuditFailure}}},
    };
}

Json FileOf(const FileRecord& file)
{
    Json entry{{"path", Utf8Of(file.RelativePath)}};
    // Each file entry carries either its digest (size, time, hash) or the error that kept the
    // digest from being taken, never both.
    if (file.DigestError == ERROR_SUCCESS) {
        entry["size"] = file.Digest.Size;
        entry["lastWrite"] = Utf8Of(FormatIsoTime(file.Digest.LastWrite));
        entry["sha256"] = Utf8Of(HexText(file.Digest.Sha256));
    } else {
        entry["error"] = file.DigestError;
        entry["text"] = Utf8Of(file.DigestErrorText);
    }
    if (!file.Source.empty()) entry["source"] = Utf8Of(file.Source);
    return entry;
}

}  // namespace

nlohmann::ordered_json ManifestOf(const CollectionRecord& record)
{
    // When the version was not read, a default WindowsVersion is written, so the "os" key is
    // always present.
    const WindowsVersion windows = record.Machine.Windows.value_or(WindowsVersion{});
    Json manifest{
        {"tool", {{"name", Utf8Of(record.Machine.ToolName)}, {"version", Utf8Of(record.Machine.ToolVersion)}}},
        {"created", Utf8Of(FormatIsoTime(record.Finished))},
        {"os", {{"major", windows.Major}, {"minor", windows.Minor}, {"build", windows.Build}}},
        {"request", RequestOf(record.Request)},
    };
    if (record.Facts) {
        // Analyze runs again here from the stored facts. Only the two arrays are copied, so they
        // sit as top-level keys of the manifest.
        const nlohmann::json findings = FindingsJson(Analyze(*record.Facts));
        manifest["findings"] = findings["findings"];
        manifest["notChecked"] = findings["notChecked"];
        manifest["facts"] = FactsJson(*record.Facts);
    }
    // The keys are added as empty arrays so they appear even when a list is empty; with
    // ordered_json they come after every key set above.
    manifest.update(Json{
        {"steps", Json::array()},
        {"files", Json::array()},
        {"failures", Json::array()},
    });
    for (const StepRecord& step : record.Steps) {
        manifest["steps"].push_back(
            {{"name", Utf8Of(step.Name)}, {"outcome", Utf8Of(OutcomeWord(step.Outcome))}, {"milliseconds", step.Milliseconds}});
    }
    for (const FileRecord& file : record.Files) manifest["files"].push_back(FileOf(file));
    for (const FailureRecord& failure : record.Failures) {
        manifest["failures"].push_back({{"step", Utf8Of(failure.Step)},
                                        {"outcome", Utf8Of(OutcomeWord(failure.Kind))},
                                        {"what", Utf8Of(failure.What)},
                                        {"error", failure.Error},
                                        {"text", Utf8Of(failure.ErrorText)}});
    }
    return manifest;
}

// Both overloads give the same text, since this one dumps exactly what ManifestOf builds.
std::string ManifestText(const CollectionRecord& record) { return ManifestText(ManifestOf(record)); }

std::string ManifestText(const nlohmann::ordered_json& manifest)
{
    // Every text went through Utf8Of, so nothing is invalid; replace rather
    // than throw all the same.
    return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qx
