// Newton's method on a System: KINSOL with a line search, the KLU sparse
// direct solver, positivity constraints, and row and column scaling.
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
};

struct ResidualReport {
  std::string row;
  double residual, scaled;
};

struct SolveResult {
  bool converged = false;
  long iterations = 0;
  long residualEvaluations = 0;
  long jacobianEvaluations = 0;
  double scaledNorm = 0;   // largest scaled residual at the end
  double seconds = 0;
  double modelSeconds = 0; // in residuals and Jacobians: the rest is KINSOL and KLU
  int flag = 0;            // KINSOL's return flag
  std::vector<ResidualReport> worst;  // largest scaled residuals, on failure
};

// Row scales: 1 / (largest |J_ij| * typical_j) of each row at the start.
// KINSOL not converging is reported in the result (its flag); an exception of
// a block's reaches the caller as thrown, and KINSOL failing to run at all
// throws std::runtime_error naming the KINSOL function and its return code.
SolveResult solve(System& system, const SolveOptions& options);

// The largest residuals of the system as it stands, by name, scaled like solve().
std::vector<ResidualReport> worstResiduals(System& system, std::size_t count);

}  // namespace reformer::host
