#pragma once
// "manifest.json": what a run did and wrote, for scripts and for checking a
// received bundle. UTF-8 without BOM.

#include "collection/collection_record.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qx {

inline constexpr wchar_t kManifestName[] = L"manifest.json";

// The manifest of a run, in the order of its keys.
nlohmann::ordered_json ManifestOf(const CollectionRecord& record);
// Its text as written.
std::string ManifestText(const CollectionRecord& record);
std::string ManifestText(const nlohmann::ordered_json& manifest);

}  // namespace qx
