// Newton's method on a ParameterisedSystem at a fixed λ: KLU on the system's
// pattern (analysed once for the process: the analysis is taken from the
// store sparse::Klu keeps, and put there by the first), a backtracking line
// search on the scaled residual, and a step cut short so that positive
// unknowns stay positive.
#pragma once

#include "sparse/klu.hpp"
#include "parameterised_system.hpp"

#include <string>
#include <vector>

namespace reformer::studies {

struct NewtonOptions {
  long maxIterations = 50;
  double tolerance = 1e-10;   // on the largest scaled residual
  double minStepLength = 1e-10;
};

struct NewtonResult {
  bool converged = false;
  long iterations = 0;  // Newton steps taken
  long residualEvaluations = 0;
  long jacobianEvaluations = 0;
  double scaledNorm = 0;    // largest scaled residual at the end
  double initialNorm = 0;   // ... and at the start
  std::string failure;      // why it stopped, when it did not converge
  std::string worstRow;     // the row of the largest scaled residual at the end
};

class NewtonSolver {
 public:
  // Throws std::invalid_argument unless the system's pattern is square with
  // rows ascending in every column.
  explicit NewtonSolver(ParameterisedSystem& system);

  // Row scales 1 / max_j |J_ij|·typical_j from the Jacobian at (x, λ); until
  // this is called every row has scale 1.
  void scaleRowsAt(const double* x, double lambda);
  const std::vector<double>& rowScales() const { return rowScale_; }

  // Solves F(x, λ) = 0 from x, in place.
  NewtonResult solve(double* x, double lambda, const NewtonOptions& options);

  // The last factorisation made (of ∂F/∂x at the last iterate that took a
  // step), for a tangent or any other solve with the same matrix.
  sparse::Klu& lu() { return lu_; }
  // Factorises ∂F/∂x at (x, λ); false if it is singular.
  bool factorAt(const double* x, double lambda);

 private:
  NewtonResult iterate(double* x, double lambda, const NewtonOptions& options);
  double scaledNorm(const std::vector<double>& f) const;
  double merit(const std::vector<double>& f) const;

  ParameterisedSystem& system_;
  sparse::Klu lu_;
  std::vector<double> rowScale_, values_, f_, trialF_, step_, trial_;
};

}  // namespace reformer::studies
