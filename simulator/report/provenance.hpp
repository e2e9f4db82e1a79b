// Where an output came from: the program and its version, the command line
// that ran it, and a hash of the resolved case (the text `reformer-host case`
// prints for it), so that a results file names what made it.
#pragma once

#include <reformer_host_data/case.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace reformer::host {

// Recorded once, by main, before any command runs.
void recordRun(std::string_view program, std::string_view version, int argc, const char* const* argv);

// FNV-1a, 64 bits, of `text`, as 16 hexadecimal digits.
std::string fnv1a64(std::string_view text);

// {"program", "version", "command line" (the arguments as given), "case"
// (its name), "case hash" (fnv1a64 of the resolved case's JSON)}.
nlohmann::json provenance(const data::Case& c);

}  // namespace reformer::host
