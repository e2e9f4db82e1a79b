// `reformer-check eval`: one entry point at the point of a case, its outputs
// printed as a table or written as JSON, so an engineer can look at one
// operating point.
#pragma once

#include "support/library.hpp"
#include "tools/case_file.hpp"

#include <optional>
#include <string>

namespace reformer::check {

struct EvalRequest {
  std::string entry;
  std::string mode;                  // a kinetics mode letter, or a calculator's integer mode
  std::optional<std::size_t> reaction;  // the rate routine: one sample reaction (1-based), else all
  std::string jsonPath;              // "" for none, "-" for standard output
};

// Prints the outputs; returns the exit status (2 for a request that cannot be served).
int evaluate(const support::Library& library, const Case& c, const EvalRequest& request);

}  // namespace reformer::check
