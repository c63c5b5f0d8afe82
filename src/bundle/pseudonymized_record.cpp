/*
 * Builds the pseudonymised copy of a collection record. The record is copied whole, then
 * RecordReplacer rewrites in place the text fields its overloads name, through the shared
 * Pseudonymizer, adding each replacement to a KindCounts. The call operators are overloads that
 * nest: the record overload calls the facts overload, which calls the event-summary overload, and
 * all of them end in the wide-string one. The record's event summary is walked first, into its own
 * counts, and then the rest of the record, into the main counts.
 */
#include "bundle/pseudonymized_record.h"

#include "win/text.h"

namespace qx {
namespace {

class RecordReplacer {
public:
    // Holds references only, so both the engine and the counts must outlive the replacer;
    // PseudonymizedRecordOf uses it only as a temporary.
    RecordReplacer(Pseudonymizer& engine, KindCounts& counts) : engine_(engine), counts_(counts) {}

    // Converts to UTF-8 because the engine works on UTF-8, replaces, and converts back with the
    // lenient conversion; the count for each kind found is added to counts_.
    void operator()(std::wstring& text)
    {
        // Empty text has nothing to replace, so both conversions and the engine call are skipped.
        if (text.empty()) return;
        text = WideOfUtf8Lenient(engine_.Replace(Utf8Of(text), counts_));
    }
    void operator()(std::optional<std::wstring>& text)
    {
        // An absent value stays absent; only a present one is replaced.
        if (text) (*this)(*text);
    }
    void operator()(std::vector<std::wstring>& texts)
    {
        for (std::wstring& text : texts) (*this)(text);
    }
    // Only the reason text of a status is replaced; its state is kept as collected.
    void operator()(FactStatus& status) { (*this)(status.Reason); }
    void operator()(std::vector<FileFact>& files)
    {
        // Only each file's path is rewritten; the other FileFact members stay as collected.
        for (FileFact& file : files) (*this)(file.Path);
    }

    void operator()(EventSummary& summary)
    {
        for (LogSummary& log : summary.Logs) {
            (*this)(log.Channel);
            (*this)(log.File);
            (*this)(log.ErrorText);
            // Only the name of each counted entry is replaced and its count stays, so names that
            // come to share a pseudonym are not merged.
            for (CountedName& counted : log.TopProviders) (*this)(counted.Name);
            for (CountedName& counted : log.TopEventIds) (*this)(counted.Name);
            for (EventEntry& entry : log.ProductFailures) {
                (*this)(entry.Provider);
                (*this)(entry.Computer);
                (*this)(entry.Channel);
                (*this)(entry.Message);
                (*this)(entry.Subject);
            }
        }
    }

    void operator()(MachineFacts& facts)
    {
        SettingsFacts& settings = facts.Settings;
        (*this)(settings.Status);
        for (SettingFact& value : settings.Values) {
            (*this)(value.Key);
            (*this)(value.Name);
            (*this)(value.Text);
        }
        (*this)(settings.LocalDumpsValueNames);
        (*this)(settings.JournalStatus);
        for (JournalFact& entry : settings.Journal) {
            (*this)(entry.Key);
            (*this)(entry.Name);
        }
        (*this)(facts.LogFolder.Status);
        (*this)(facts.LogFolder.Folder);
        (*this)(facts.LogFolder.Files);
        (*this)(facts.Dumps.Status);
        (*this)(facts.Dumps.WerFolder);
        (*this)(facts.Dumps.Folders);
        (*this)(facts.Dumps.Files);
        (*this)(facts.Services.Status);
        for (ServiceFact& service : facts.Services.Services) {
            (*this)(service.Name);
            (*this)(service.Unreadable);
        }
        (*this)(facts.Volumes.Status);
        for (VolumeFact& volume : facts.Volumes.Volumes) {
            (*this)(volume.Folders);
            (*this)(volume.Root);
            (*this)(volume.Unreadable);
        }
        (*this)(facts.Run.Status);
        // Step names and outcomes are the tool's own words.
        for (RunFailureFact& failure : facts.Run.Failures) {
            (*this)(failure.What);
            (*this)(failure.ErrorText);
        }
        (*this)(facts.Events.Status);
        if (facts.Events.Summary) (*this)(*facts.Events.Summary);
    }

    void operator()(CollectionRecord& record)
    {
        MachineRecord& machine = record.Machine;
        (*this)(machine.InstalledSoftware);
        for (SettingRecord& setting : machine.ProductSettings) {
            (*this)(setting.Key);
            (*this)(setting.Name);
            (*this)(setting.Text);
        }
        for (FailureRecord& failure : record.Failures) {
            (*this)(failure.What);
            (*this)(failure.ErrorText);
        }
        for (FileRecord& file : record.Files) {
            (*this)(file.RelativePath);
            (*this)(file.Source);
            (*this)(file.DigestErrorText);
        }
        // Facts are optional; a record without them skips this whole branch.
        if (record.Facts) (*this)(*record.Facts);
    }

private:
    Pseudonymizer& engine_;
    KindCounts& counts_;
};

}  // namespace

PseudonymizedRecord PseudonymizedRecordOf(const CollectionRecord& collected, Pseudonymizer& engine)
{
    // Works on a copy so that `collected` is left as it was; Counts and EventCounts start at zero
    // from their initialisers.
    PseudonymizedRecord replaced{collected};
    // The event summary goes first and alone into EventCounts; the record overload below never
    // visits Record.Events, so each text there is replaced and counted exactly once.
    RecordReplacer(engine, replaced.EventCounts)(replaced.Record.Events);
    RecordReplacer(engine, replaced.Counts)(replaced.Record);
    return replaced;
}

}  // namespace qx
