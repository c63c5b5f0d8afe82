#pragma once
// The machine's facts as manifest.json keeps them ("facts"), so that a received
// bundle can be analysed again without the machine.

#include "collection/machine_facts.h"

#include <nlohmann/json.hpp>

namespace qx {

nlohmann::json FactsJson(const MachineFacts& facts);

// Back from FactsJson's shape. A group that is missing or malformed comes back
// Unreadable with the reason; the run's steps and failures are not read here
// (they come from the manifest's own "steps" and "failures").
MachineFacts FactsFromJson(const nlohmann::json& json);

}  // namespace qx
