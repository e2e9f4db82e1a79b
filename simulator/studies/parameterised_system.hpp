// What a study needs of a model: a square system F(x, λ) = 0 in one scalar
// parameter λ, with its Jacobian ∂F/∂x on a fixed CSC pattern, optionally
// ∂F/∂λ, names for every row and column, and which unknowns stay positive.
#pragma once

#include "sparse/csc.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace reformer::studies {

class ParameterisedSystem {
 public:
  virtual ~ParameterisedSystem() = default;

  // The Jacobian's pattern: square, with rows ascending in every column.
  virtual const sparse::Csc& pattern() const = 0;
  int64_t size() const { return pattern().columns; }

  virtual void residuals(const double* x, double lambda, double* f) = 0;
  // ∂F/∂x at (x, λ), in the order of pattern().
  virtual void jacobian(const double* x, double lambda, double* values) = 0;
  // ∂F/∂λ at (x, λ); false when the system has none, and the caller
  // differences F in λ instead.
  virtual bool parameterDerivative(const double* /*x*/, double /*lambda*/, double* /*dfdl*/) {
    return false;
  }

  virtual std::string rowName(int64_t row) const { return "row " + std::to_string(row); }
  virtual std::string columnName(int64_t column) const { return "x" + std::to_string(column); }
  // Magnitude of an unknown, for row scales and tolerances.
  virtual double typical(int64_t /*column*/) const { return 1.0; }
  // Unknowns that every iterate keeps strictly positive.
  virtual bool positive(int64_t /*column*/) const { return false; }
};

// ∂F/∂λ by a one-sided difference, stepping towards `direction`'s sign.
void differenceInParameter(ParameterisedSystem& system, const double* x, double lambda,
                           double direction, double* dfdl);

}  // namespace reformer::studies
