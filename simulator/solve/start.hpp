// Solving the flowsheet: from the "I" values and the host's initial chain,
// and where that is not enough, from a start built along the flow (unit by
// unit, tank by tank), then the whole loop at once; where neither solves,
// from the built-in case's solution moved to the case's numbers.
#pragma once

#include "plant/flowsheet.hpp"
#include "homotopy.hpp"
#include "kinsol_solve.hpp"

#include <optional>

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
  // Auto: Newton steps of the "I" start before the start along the flow is
  // tried, and in all (continued from where they ended) when that fails too.
  long firstColdIterations = 10;
  long coldIterations = 60;
  // Auto: when neither start solves, continue from the built-in case's
  // numbers (solved at this flowsheet's beds) to the case's.
  bool continuation = true;
  HomotopyOptions march;  // its budgets (its tolerance and progress are this solve's)
};

// One start tried: its Newton steps (and those spent building it) and where it ended.
struct StartAttempt {
  std::string start;
  long startIterations = 0;
  long iterations = 0;
  double scaledNorm = 0;
  std::string outcome;
};

struct RunResult {
  SolveResult solve;          // the simultaneous solve of the whole flowsheet
  std::string start;          // "cold", "along the flow" or "from the built-in case"
  long startIterations = 0;   // Newton steps spent building the start
  int64_t unknowns = 0;       // of the simultaneous system
  double seconds = 0;
  std::vector<StartAttempt> attempts;      // every start tried, in order
  std::optional<HomotopyResult> homotopy;  // when the built-in case's solution was moved here
  std::string note;                        // why the last start was not tried, if it was not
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

// True if the run converged; if not, on stderr "reformer-host: no convergence;"
// each start tried (its steps and final scaled residual), the last point
// reached from the built-in case (λ and the case's numbers there), the
// largest residuals where the run stopped, and what to try.
bool solvedOrReported(const RunResult& run);

}  // namespace reformer::host
