// The feed of a case as the lab reports it: its rate in one of three units,
// its composition as mole fractions of the species or as an analysis by
// family and carbon number, its specific gravity and distillation. Internal
// to the case reader (README.md, "A feed from the lab's analysis").
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/json_fields.hpp"

namespace reformer::host::data {

// The feed's fields read here, beside the numbers the case reader reads.
const std::vector<std::string>& feedKeys();

// Reads the rate, the composition (or the analysis), the gravity and the
// distillation of `feed` into `c`, whose species data (molar masses from
// the network, specific gravities from thermo) must be read already.
void readFeed(const json::OrderedFields& feed, Case& c);

// The composition as caseToJson writes it (mole fractions, the species
// that are 0 left out), and the gravity and distillation where given.
void writeFeed(const Case& c, nlohmann::ordered_json& feed);

}  // namespace reformer::host::data
