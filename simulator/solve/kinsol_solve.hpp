// Newton's method on a System: KINSOL with a line search, the KLU sparse
// direct solver, positivity constraints, the rows scaled and the unknowns in
// units of their typical sizes.
#pragma once

#include "equations/system.hpp"

#include <functional>
#include <string>
#include <vector>

namespace reformer::host {

struct SolveOptions {
  long maxIterations = 100;
  double tolerance = 1e-9;  // on the largest scaled residual
  bool progress = false;    // one line per Newton step on stdout
  std::string label;        // printed before the progress lines
  JacobianMethod jacobian = JacobianMethod::Blocks;
  bool bounds = true;       // keep temperatures, pressures and total flows positive
  // Scaled: KINSOL's unknowns are the system's in units of their typical
  // sizes, and its linear systems go to sparse::Klu (the analysis taken from
  // the process's store when a solve before had the same pattern).
  // Natural: the unknowns in their own units, SUNDIALS' KLU module with its
  // default ordering, as the host solved before; the same Newton steps to
  // rounding at three times the LU work. Kept for the benchmark's comparison.
  enum class Linear { Scaled, Natural };
  Linear linear = Linear::Scaled;
};

// KLU's work in one solve (zero but for the Scaled setting).
struct LinearCounts {
  long analyses = 0;            // symbolic analyses made (none if one was shared)
  long factorisations = 0;      // fresh numeric factorisations
  long refactorisations = 0;    // on the pivots in hand
  long conditionEstimates = 0;
  long solves = 0;
};

struct ResidualReport {
  std::string row;
  double residual, scaled;
};

// One Newton step's state: after `iteration` steps, KINSOL's scaled residual
// 2-norm ||D_F F||_2 and the scaled length of the step that led there (0
// before the first).
struct NewtonStep {
  long iteration = 0;
  double residualNorm = 0, stepLength = 0;
};

struct SolveResult {
  bool converged = false;
  long iterations = 0;
  long residualEvaluations = 0;
  long jacobianEvaluations = 0;
  double scaledNorm = 0;   // largest scaled residual at the end
  double seconds = 0;
  double modelSeconds = 0; // in residuals and Jacobians: the rest is KINSOL and KLU
  double linearSeconds = 0;  // in KLU's factorisations and solves (Scaled only)
  double refactorSeconds = 0;  // of those, in the setups that refactorised on the pivots in hand
  LinearCounts linear;
  int flag = 0;            // KINSOL's return flag
  std::string outcome;     // "converged", or the flag's name
  std::vector<ResidualReport> worst;  // largest scaled residuals, on failure
  std::vector<NewtonStep> history;    // from the start to the end, one per step
};

// Row scales: 1 / (largest |J_ij| * typical_j) of each row at the start;
// typical_j is the larger of |x_j| at the start and the variable's typical size.
// KINSOL not converging is reported in the result (its flag); an exception of
// a block's reaches the caller as thrown, and KINSOL failing to run at all
// throws std::runtime_error naming the KINSOL function and its return code.
SolveResult solve(System& system, const SolveOptions& options);

// The scales solve() starts with at the system as it stands: of each row
// (rows) and each unknown's typical size (columns); solve()'s matrix is
// J_ij · rows_i · columns_j.
struct Scaling {
  std::vector<double> rows, columns;
};
Scaling scalingAt(System& system);

// The largest residuals of the system as it stands, by name, scaled like solve().
std::vector<ResidualReport> worstResiduals(System& system, std::size_t count);

}  // namespace reformer::host
