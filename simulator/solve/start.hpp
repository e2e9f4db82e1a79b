// Solving the flowsheet: from the "I" values and the host's initial chain,
// and where that is not enough, from a start built along the flow (unit by
// unit, tank by tank), then the whole loop at once.
#pragma once

#include "plant/flowsheet.hpp"
#include "kinsol_solve.hpp"

#include <string>

namespace reformer::host {

enum class Start { Cold, AlongFlow, Auto };

// "auto", "cold" or "flow"; anything else is a std::invalid_argument.
Start startNamed(const std::string& name);

struct RunOptions {
  Start start = Start::Auto;
  bool progress = false;
  double tolerance = 1e-9;
  long maxIterations = 100;
  int startPasses = 2;      // rounds of the loop when the start is built along the flow
  bool traceStart = false;  // Newton steps of every unit of the start, too
};

struct RunResult {
  SolveResult solve;          // the simultaneous solve of the whole flowsheet
  std::string start;          // "cold" or "along the flow"
  long startIterations = 0;   // Newton steps spent building the start
  int64_t unknowns = 0;       // of the simultaneous system
  double seconds = 0;
};

// One unit's start values: its seed, with `estimate` its own estimate, then
// each block's "I" chain (ratio, reactor-wide, copy) and the host's values.
void initialiseUnit(Flowsheet& sheet, const Unit& unit, bool estimate = false);

// Every block's start values in block order: the feed, then each unit's.
void initialiseInOrder(Flowsheet& sheet);

// Unit by unit along the flow, each solved alone with its inlet fixed.
long startAlongFlow(Flowsheet& sheet, const RunOptions& options);
// The start along the flow, options.startPasses times round the loop: each
// pass sees the recycle gas of the last. The Newton steps of all of them.
long buildStartAlongFlow(Flowsheet& sheet, const RunOptions& options);

RunResult solveFlowsheet(Flowsheet& sheet, const RunOptions& options);

// True if the solve converged; if not, on stderr
// "reformer-host: FAILURE; largest residuals:" and a line for each of them,
// with its scaled residual unless `scaled` is false.
bool convergedOrReported(const SolveResult& solve, const std::string& failure, bool scaled = true);

}  // namespace reformer::host
