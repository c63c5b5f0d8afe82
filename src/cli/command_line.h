#pragma once
// qxcollect.exe's options: "--name value", "--name=value" and the "/name:value"
// of Windows tools, names in any case. Anything else is a usage error.

#include "collection/collect_request.h"

#include <string>
#include <vector>

namespace qx {

struct UnattendedOptions {
    // The items and the event-log filter, with the collection page's defaults.
    CollectRequest Request;
    // The folder to collect into; "QXDIAG" is made inside it.
    std::wstring OutFolder;
    bool AllUsers = false;
    bool Zip = false;
    bool Quiet = false;
    bool Help = false;
    // A received bundle (folder or archive) to analyse again instead of collecting.
    std::wstring Analyze;
    // The archive's deflate threads, 1 to 8; 0: the machine's cores, at most 8.
    unsigned Threads = 0;
    // A pseudonymised copy beside the folder (and the archive made of it).
    bool Pseudonymize = false;
    std::vector<std::wstring> RedactWords;
    bool KeepBinary = false;
};

struct ParsedCommandLine {
    bool Ok = false;
    UnattendedOptions Options;
    // The argument that is unknown or malformed.
    std::wstring Error;
};

// `arguments` without the program's own name.
ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace qx
