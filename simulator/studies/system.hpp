// What a study needs of a model: a square system F(x, λ) = 0 in one scalar
// parameter λ, with its Jacobian ∂F/∂x on a fixed CSC pattern, optionally
// ∂F/∂λ, names for every row and column, and which unknowns stay positive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reformer::studies {

// A compressed-sparse-column pattern of a square matrix: column j's entries
// are rowIndex[columnStart[j] .. columnStart[j+1]), rows ascending.
struct CscPattern {
  int64_t size = 0;
  std::vector<int64_t> columnStart{0};
  std::vector<int64_t> rowIndex;

  int64_t nonZeros() const { return static_cast<int64_t>(rowIndex.size()); }
  // The slot of (row, column), or -1 when the pattern has no such entry.
  int64_t slot(int64_t row, int64_t column) const;
  // Throws std::invalid_argument unless the arrays describe a square pattern
  // with rows ascending and in range in every column.
  void check() const;
};

class ParameterisedSystem {
 public:
  virtual ~ParameterisedSystem() = default;

  virtual const CscPattern& pattern() const = 0;
  int64_t size() const { return pattern().size; }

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
