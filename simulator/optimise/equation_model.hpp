// What the optimiser and the estimator see of an equation-oriented model: a
// rectangular set of equations F(x) = 0 over named columns (the model's
// unknowns plus its decisions or parameters), with a sparse Jacobian whose
// compressed-column pattern is given once, and smooth scalar functions of
// the columns (objectives, inequality constraints) with sparse gradients.
#pragma once

#include "sparse/csc.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace reformer::optimise {

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

struct Range {
  double lower = -unbounded;
  double upper = unbounded;
};

class EquationModel {
 public:
  virtual ~EquationModel() = default;
  virtual int64_t rows() const = 0;
  virtual int64_t columns() const = 0;
  virtual std::string rowName(int64_t row) const = 0;
  virtual std::string columnName(int64_t column) const = 0;
  // Bounds a column always keeps (positivity of flows, fractions, T).
  virtual Range columnRange(int64_t) const { return {}; }
  // Magnitude of a column and of a row's residual, for scaling (1: none).
  virtual double columnTypical(int64_t) const { return 1.0; }
  virtual double rowTypical(int64_t) const { return 1.0; }
  // The Jacobian's pattern, rows() by columns(), without values.
  virtual const sparse::Csc& pattern() const = 0;
  // Residuals F(x), rows() of them.
  virtual void residuals(const double* x, double* f) = 0;
  // Jacobian values in the order of pattern().rowIndex.
  virtual void jacobian(const double* x, double* values) = 0;
};

// A smooth scalar function of a few columns, with its gradient over them.
struct Function {
  std::string name;
  std::vector<int64_t> columns;  // the columns it depends on, each once
  std::function<double(const double* x)> value;
  // Writes d value / d x[columns[k]] into gradient[k].
  std::function<void(const double* x, double* gradient)> gradient;
};

// c0 + sum_k coefficients[k] * x[columns[k]], e.g. one model quantity.
Function linearFunction(std::string name, std::vector<int64_t> columns,
                        std::vector<double> coefficients, double constant = 0.0);
inline Function columnValue(std::string name, int64_t column) {
  return linearFunction(std::move(name), {column}, {1.0});
}

// Column index by name, or -1.
int64_t findColumn(const EquationModel& model, const std::string& name);

}  // namespace reformer::optimise
