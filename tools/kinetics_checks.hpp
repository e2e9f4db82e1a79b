// The checks of the four kinetics entry points: the protocol of each mode,
// the structure against the variables that move each value, every Jacobian
// value against a central difference, "R" after "I", and a Newton solve of
// the equations with their own structure and Jacobian.
#pragma once

#include "support/library.hpp"
#include "tools/case_file.hpp"
#include "tools/report.hpp"

#include <functional>

namespace reformer::check {

struct CheckOptions {
  double timingSeconds = 0.02;  // least time each calls-per-second loop runs
};

void checkKinetics(const support::Library& library, const Case& c, Report& report, Trace& trace,
                   const CheckOptions& options);

// Calls per second of `round` (which makes `callsPerRound` calls), timed over
// at least `seconds`.
double callsPerSecond(const std::function<void()>& round, std::size_t callsPerRound, double seconds);

}  // namespace reformer::check
