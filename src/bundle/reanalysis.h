#pragma once
// The checks run again on a received bundle, from its manifest alone: no
// registry, service or volume of this machine is read. The checks that need the
// live machine (services, free space) say that they were not run again.

#include "bundle/findings.h"

#include <string>

namespace qx {

struct BundleAnalysis {
    // False when the bundle cannot be read; Error says why.
    bool Ok = false;
    std::wstring Error;
    // Where the manifest was read from.
    std::wstring Manifest;
    Analysis Result;
};

// `path`: a "QXDIAG" folder, the folder holding it, its manifest.json, or the
// ZIP archive that --zip made.
BundleAnalysis AnalyzeBundle(const std::wstring& path);

// The findings that the manifest.json of collected folder `folder` lists;
// false when it has none or cannot be read.
bool ReadManifestFindings(const std::wstring& folder, Analysis& analysis);

// The facts a manifest's text holds, the live-only groups marked not run again;
// false when the text is no manifest (`error` says why).
bool FactsFromManifest(const std::string& manifestText, MachineFacts& facts, std::wstring& error);

// The member `name` of ZIP archive `path` (stored or deflated), up to `limit`
// bytes; false with the reason in `error`.
bool ReadZipMember(const std::wstring& path, std::string_view name, std::size_t limit, std::string& bytes,
                   std::wstring& error);

}  // namespace qx
