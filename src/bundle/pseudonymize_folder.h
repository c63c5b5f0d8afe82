#pragma once
// A pseudonymised copy of a collected folder: "QXDIAG-pseudonymized" beside
// "QXDIAG", never a change to the collected folder itself. Every file and
// folder name and the content of every text file go through the
// pseudonymizer; binary files are left out, or kept unreviewed on request.
// Before the copy may be archived, VerifyPseudonymizedCopy scans it for
// every original that it must no longer hold.

#include "bundle/pseudonymizer.h"

#include <functional>
#include <string>
#include <vector>

namespace qx {

inline constexpr wchar_t kPseudonymizedFolderName[] = L"QXDIAG-pseudonymized";

enum class RedactedDisposition { Replaced, LeftOut, KeptUnreviewed };

struct RedactedFile {
    // Below the copy's root, as "debug\user-0001.log": never an original name.
    std::wstring Path;
    // The collected file's own path below the collected folder: for finding
    // it in the run's record, never written anywhere.
    std::wstring CollectedPath;
    RedactedDisposition Disposition = RedactedDisposition::Replaced;
    TextEncoding Encoding = TextEncoding::AsciiSoFar;
    // Replacements in the content, and in the file's own name.
    KindCounts Counts{};
    KindCounts NameCounts{};
    // Written by the tool from the replaced record (its manifest, summary,
    // report): the keys of its JSON are the tool's own words, never searched.
    bool WrittenAnew = false;
};

struct PseudonymizeOptions {
    bool KeepBinary = false;
    // The caller made the copy folder, empty, with its security, and holds it:
    // it is neither removed nor made here.
    bool CopyFolderMade = false;
    // Files the caller writes anew in the copy, by their path below the root,
    // in any case: neither copied nor listed.
    std::vector<std::wstring> WrittenAnew;
    // Tests only: runs when the copy is complete, before it is verified.
    std::function<void(const std::wstring& copyFolder)> afterCopy;
};

struct PseudonymizeResult {
    bool Ok = false;
    std::wstring CopyFolder;
    std::vector<RedactedFile> Files;
    // What failed, with the system's code and text where there is one.
    std::wstring Error;
};

// Copies `sourceFolder` into `copyFolder` (made anew unless the caller made
// it; an existing one is deleted first as a folder tree), replacing as it goes.
PseudonymizeResult PseudonymizeFolder(const std::wstring& sourceFolder, const std::wstring& copyFolder,
                                      Pseudonymizer& engine, const PseudonymizeOptions& options);

// Whether a file is text to review, by its name: event logs, their locale
// files and dumps are binary whatever they hold.
bool IsBinaryByName(const std::wstring& name);

struct Leftover {
    std::wstring Path;  // below the copy's root
    unsigned Line = 0;  // 0: in the name
    std::string Encoding;
};

// Scans the name of every member of `copyFolder` and the content of every
// file but those kept unreviewed for every original, as UTF-8, UTF-16LE and
// code page 932, ASCII letters in any case. The first one found, or nothing.
std::optional<Leftover> VerifyPseudonymizedCopy(const std::wstring& copyFolder, const std::vector<std::string>& originals,
                                                const std::vector<RedactedFile>& files, std::wstring& error);

}  // namespace qx
