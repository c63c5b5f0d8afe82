/*
 * Converts MachineFacts to JSON and back, one group at a time, each with a status object and its
 * items. FactsJson writes every group. FactsFromJson reads the JSON through strict readers that
 * throw Malformed on a missing field or a wrong type. ReadGroup catches any exception, so each
 * group is either read whole or reset and marked unreadable, and a bad group never stops the
 * others. Event logs make only a partial round trip: per log, only the channel, the read flag and
 * the product failures, with failure kinds stored as integers.
 */
#include "bundle/facts_json.h"

#include "bundle/findings.h"
#include "win/text.h"

#include <stdexcept>

namespace qx {
namespace {

using nlohmann::json;

std::string U(const std::wstring& text) { return Utf8Of(text); }

// NotRerun and any unlisted value both come out as "not rerun".
const char* StateName(FactState state)
{
    switch (state) {
    case FactState::Read: return "read";
    case FactState::Unreadable: return "unreadable";
    case FactState::NotRerun: break;
    }
    return "not rerun";
}

json Status(const FactStatus& status) { return {{"state", StateName(status.State)}, {"reason", U(status.Reason)}}; }

json Files(const std::vector<FileFact>& files)
{
    json out = json::array();
    for (const FileFact& file : files) out.push_back({{"path", U(file.Path)}, {"size", file.Size}, {"lastWrite", file.LastWrite}});
    return out;
}

json Texts(const std::vector<std::wstring>& texts)
{
    json out = json::array();
    for (const std::wstring& text : texts) out.push_back(U(text));
    return out;
}

// Readers that throw on a wrong shape; the group that was being read then
// counts as unreadable.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A parent that is not an object and a missing key are both treated as malformed; the type check
// comes first so that contains is only asked of objects.
const json& Field(const json& object, const char* name)
{
    if (!object.is_object() || !object.contains(name)) throw Malformed(name);
    return object[name];
}

std::wstring Text(const json& object, const char* name)
{
    const json& value = Field(object, name);
    if (!value.is_string()) throw Malformed(name);
    return WideOfUtf8Lenient(value.get_ref<const std::string&>());
}

template <typename Number>
Number Integer(const json& object, const char* name)
{
    const json& value = Field(object, name);
    // Only JSON integers are accepted; a number like 1.0 is rejected before it is converted to the
    // target type.
    if (!value.is_number_integer()) throw Malformed(name);
    return value.get<Number>();
}

bool Flag(const json& object, const char* name)
{
    const json& value = Field(object, name);
    if (!value.is_boolean()) throw Malformed(name);
    return value.get<bool>();
}

const json& Array(const json& object, const char* name)
{
    const json& value = Field(object, name);
    if (!value.is_array()) throw Malformed(name);
    return value;
}

// Both fields must be present strings. Any state other than "read", including "not rerun", reads
// back as Unreadable, and an empty reason is replaced by a default text.
FactStatus StatusFrom(const json& group)
{
    const std::wstring state = Text(Field(group, "status"), "state");
    const std::wstring reason = Text(Field(group, "status"), "reason");
    // A group read successfully takes the default FactStatus.
    if (state == L"read") return {};
    return {FactState::Unreadable, reason.empty() ? L"読み取れませんでした" : reason};
}

std::vector<FileFact> FilesFrom(const json& array)
{
    std::vector<FileFact> files;
    for (const json& file : array) {
        files.push_back({Text(file, "path"), Integer<std::uint64_t>(file, "size"), Integer<std::int64_t>(file, "lastWrite")});
    }
    return files;
}

// Reads one group; a malformed one is unreadable, never half-read.
template <typename Group, typename Read>
void ReadGroup(const json& facts, const char* name, Group& group, Read read)
{
    // The status is read before the items, so a group with a bad status is never filled.
    try {
        const json& source = Field(facts, name);
        group.Status = StatusFrom(source);
        read(source, group);
    } catch (const std::exception&) {
        // The reset discards items pushed before the throw, so the group is never left
        // half-filled. The reason names the group, for example "facts.dumps".
        group = Group{};
        group.Status = {FactState::Unreadable, L"manifest.json の facts." + WideOfUtf8Lenient(name) + L" を読み取れません"};
    }
}

}  // namespace

json FactsJson(const MachineFacts& facts)
{
    // The values and journal arrays start empty and are filled by the loops below.
    json settings = {{"status", Status(facts.Settings.Status)}, {"values", json::array()},
                     {"localDumpsKeyExists", facts.Settings.LocalDumpsKeyExists},
                     {"localDumpsValueNames", Texts(facts.Settings.LocalDumpsValueNames)},
                     {"journalStatus", Status(facts.Settings.JournalStatus)}, {"journal", json::array()}};
    for (const SettingFact& value : facts.Settings.Values) {
        json item = {{"key", U(value.Key)}, {"name", U(value.Name)}, {"present", value.Present}};
        // Optional fields are written only when set; FactsFromJson reads them only when the key
        // exists.
        if (value.Number) item["number"] = *value.Number;
        if (value.Text) item["text"] = U(*value.Text);
        settings["values"].push_back(std::move(item));
    }
    for (const JournalFact& record : facts.Settings.Journal) {
        json item = {{"key", U(record.Key)}, {"name", U(record.Name)}};
        if (record.Recorded) item["recorded"] = *record.Recorded;
        settings["journal"].push_back(std::move(item));
    }
    json services = {{"status", Status(facts.Services.Status)}, {"services", json::array()}};
    for (const ServiceFact& service : facts.Services.Services) {
        services["services"].push_back({{"name", U(service.Name)}, {"installed", service.Installed}, {"state", service.State},
                                        {"startType", service.StartType}, {"unreadable", U(service.Unreadable)}});
    }
    json volumes = {{"status", Status(facts.Volumes.Status)}, {"volumes", json::array()}};
    for (const VolumeFact& volume : facts.Volumes.Volumes) {
        volumes["volumes"].push_back({{"folders", Texts(volume.Folders)}, {"root", U(volume.Root)}, {"known", volume.Known},
                                      {"freeBytes", volume.FreeBytes}, {"totalBytes", volume.TotalBytes},
                                      {"unreadable", U(volume.Unreadable)}});
    }
    json events = {{"status", Status(facts.Events.Status)}, {"logs", json::array()}};
    // Without a summary the logs array stays empty, while the group's status is still written.
    if (facts.Events.Summary) {
        for (const LogSummary& log : facts.Events.Summary->Logs) {
            json failures = json::array();
            for (const EventEntry& event : log.ProductFailures) {
                failures.push_back({{"time", event.TimeCreated}, {"provider", U(event.Provider)}, {"id", event.EventId},
                                    {"channel", U(event.Channel)}, {"message", U(event.Message)},
                                    {"failure", static_cast<int>(event.Failure)}, {"subject", U(event.Subject)}});
            }
            events["logs"].push_back({{"channel", U(log.Channel)}, {"read", log.Read}, {"productFailures", std::move(failures)}});
        }
    }
    // taken and periodStart are written as raw integers, not as ISO text.
    return {{"taken", facts.Taken},
            {"periodStart", facts.PeriodStart},
            {"settings", std::move(settings)},
            {"logFolder", {{"status", Status(facts.LogFolder.Status)}, {"folder", U(facts.LogFolder.Folder)},
                           {"files", Files(facts.LogFolder.Files)}}},
            {"dumps", {{"status", Status(facts.Dumps.Status)}, {"werFolder", U(facts.Dumps.WerFolder)},
                       {"folders", Texts(facts.Dumps.Folders)},
                       {"files", Files(facts.Dumps.Files)}}},
            {"services", std::move(services)},
            {"volumes", std::move(volumes)},
            {"events", std::move(events)}};
}

MachineFacts FactsFromJson(const json& facts)
{
    MachineFacts out;
    // The two are read together: if either one is missing or not an integer, both become 0.
    try {
        out.Taken = Integer<std::int64_t>(facts, "taken");
        out.PeriodStart = Integer<std::int64_t>(facts, "periodStart");
    } catch (const std::exception&) {
        out.Taken = out.PeriodStart = 0;
    }
    // Each group is read on its own, so a malformed group leaves the groups already read
    // untouched.
    ReadGroup(facts, "settings", out.Settings, [](const json& source, SettingsFacts& settings) {
        for (const json& value : Array(source, "values")) {
            SettingFact fact{Text(value, "key"), Text(value, "name"), Flag(value, "present"), {}, {}};
            if (value.contains("number")) fact.Number = Integer<DWORD>(value, "number");
            if (value.contains("text")) fact.Text = Text(value, "text");
            settings.Values.push_back(std::move(fact));
        }
        settings.LocalDumpsKeyExists = Flag(source, "localDumpsKeyExists");
        for (const json& name : Array(source, "localDumpsValueNames")) {
            // Names are bare strings, not objects, so Text cannot be used on them and each one is
            // checked here.
            if (!name.is_string()) throw Malformed("localDumpsValueNames");
            settings.LocalDumpsValueNames.push_back(WideOfUtf8Lenient(name.get_ref<const std::string&>()));
        }
        // journalStatus is wrapped as a "status" field, so StatusFrom reads it the way it reads a
        // group's own status. A bad journal entry still throws and resets the whole settings
        // group.
        settings.JournalStatus = StatusFrom({{"status", Field(source, "journalStatus")}});
        for (const json& record : Array(source, "journal")) {
            JournalFact fact{Text(record, "key"), Text(record, "name"), {}};
            if (record.contains("recorded")) fact.Recorded = Integer<std::int64_t>(record, "recorded");
            settings.Journal.push_back(std::move(fact));
        }
    });
    ReadGroup(facts, "logFolder", out.LogFolder, [](const json& source, LogFolderFacts& logs) {
        logs.Folder = Text(source, "folder");
        logs.Files = FilesFrom(Array(source, "files"));
    });
    ReadGroup(facts, "dumps", out.Dumps, [](const json& source, DumpFacts& dumps) {
        dumps.WerFolder = Text(source, "werFolder");
        for (const json& folder : Array(source, "folders")) {
            if (!folder.is_string()) throw Malformed("folders");
            dumps.Folders.push_back(WideOfUtf8Lenient(folder.get_ref<const std::string&>()));
        }
        dumps.Files = FilesFrom(Array(source, "files"));
    });
    ReadGroup(facts, "services", out.Services, [](const json& source, ServicesFacts& services) {
        for (const json& service : Array(source, "services")) {
            services.Services.push_back({Text(service, "name"), Flag(service, "installed"), Integer<DWORD>(service, "state"),
                                         Integer<DWORD>(service, "startType"), Text(service, "unreadable")});
        }
    });
    ReadGroup(facts, "volumes", out.Volumes, [](const json& source, VolumesFacts& volumes) {
        for (const json& volume : Array(source, "volumes")) {
            VolumeFact fact;
            for (const json& folder : Array(volume, "folders")) {
                if (!folder.is_string()) throw Malformed("folders");
                fact.Folders.push_back(WideOfUtf8Lenient(folder.get_ref<const std::string&>()));
            }
            fact.Root = Text(volume, "root");
            fact.Known = Flag(volume, "known");
            fact.FreeBytes = Integer<std::uint64_t>(volume, "freeBytes");
            fact.TotalBytes = Integer<std::uint64_t>(volume, "totalBytes");
            fact.Unreadable = Text(volume, "unreadable");
            volumes.Volumes.push_back(std::move(fact));
        }
    });
    ReadGroup(facts, "events", out.Events, [](const json& source, EventFacts& events) {
        // Status was set by StatusFrom before this lambda runs, so for a group not marked read,
        // any logs present are ignored and Summary stays empty.
        if (!events.Status.Readable()) return;
        EventSummary summary;
        for (const json& log : Array(source, "logs")) {
            LogSummary entry;
            entry.Channel = Text(log, "channel");
            entry.Read = Flag(log, "read");
            for (const json& event : Array(log, "productFailures")) {
                EventEntry failure;
                failure.TimeCreated = Integer<std::int64_t>(event, "time");
                failure.Provider = Text(event, "provider");
                failure.EventId = Integer<std::uint32_t>(event, "id");
                failure.Channel = Text(event, "channel");
                failure.Message = Text(event, "message");
                const int kind = Integer<int>(event, "failure");
                // Accepts kinds from 0 up to UnexpectedShutdown's value and rejects any other
                // integer as malformed.
                if (kind < 0 || kind > static_cast<int>(ProductFailureKind::UnexpectedShutdown)) throw Malformed("failure");
                failure.Failure = static_cast<ProductFailureKind>(kind);
                failure.Subject = Text(event, "subject");
                entry.ProductFailures.push_back(std::move(failure));
            }
            summary.Logs.push_back(std::move(entry));
        }
        // Summary is set only after every log has been read; LogSummary fields other than the
        // channel, the read flag and the product failures keep their defaults.
        events.Summary = std::move(summary);
    });
    return out;
}

}  // namespace qx
