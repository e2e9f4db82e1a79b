// The checks of the eight calculator models: the frame protocol in the host's
// order (name call, initialisations, residual calls, the refusal after ten),
// in a fresh copy of the library so the checked one keeps its state; the
// residual positions each model writes; and a Newton solve of each model's
// block with finite-difference Jacobians.
#pragma once

#include "support/library.hpp"
#include "tools/case_file.hpp"
#include "tools/kinetics_checks.hpp"
#include "tools/report.hpp"

#include <utility>
#include <vector>

namespace reformer::check {

void checkCalculators(const support::Library& library, const Case& c, Report& report, Trace& trace,
                      const CheckOptions& options);

}  // namespace reformer::check
