#include "differences.hpp"

#include <algorithm>
#include <cmath>

namespace reformer::optimise {

ColouredDifferences::ColouredDifferences(EquationModel& model) : model_(model) {
  const CscPattern& pat = model.pattern();
  // Greedy colouring: a column takes the first colour none of whose columns
  // shares a row with it.
  std::vector<std::vector<char>> rowsUsed;  // per colour, per row
  for (int64_t j = 0; j < pat.columns; ++j) {
    const auto first = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j)]);
    const auto last = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j) + 1]);
    std::size_t colour = 0;
    for (; colour < groups_.size(); ++colour) {
      bool clash = false;
      for (std::size_t s = first; s < last && !clash; ++s)
        clash = rowsUsed[colour][static_cast<std::size_t>(pat.rowIndex[s])] != 0;
      if (!clash) break;
    }
    if (colour == groups_.size()) {
      groups_.emplace_back();
      rowsUsed.emplace_back(static_cast<std::size_t>(pat.rows), 0);
    }
    groups_[colour].push_back(j);
    for (std::size_t s = first; s < last; ++s) rowsUsed[colour][static_cast<std::size_t>(pat.rowIndex[s])] = 1;
  }
  base_.resize(static_cast<std::size_t>(pat.rows));
  perturbed_.resize(static_cast<std::size_t>(pat.rows));
}

void ColouredDifferences::jacobian(const double* x, double* values) {
  const CscPattern& pat = model_.pattern();
  point_.assign(x, x + pat.columns);
  model_.residuals(point_.data(), base_.data());
  ++evaluations_;
  const double root = std::sqrt(2.220446049250313e-16);
  for (const std::vector<int64_t>& group : groups_) {
    for (int64_t j : group) {
      const auto u = static_cast<std::size_t>(j);
      point_[u] = x[j] + root * std::max(std::abs(x[j]), model_.columnTypical(j));
    }
    model_.residuals(point_.data(), perturbed_.data());
    ++evaluations_;
    for (int64_t j : group) {
      const auto u = static_cast<std::size_t>(j);
      const double h = point_[u] - x[j];
      point_[u] = x[j];
      for (int64_t s = pat.columnStart[u]; s < pat.columnStart[u + 1]; ++s) {
        const auto row = static_cast<std::size_t>(pat.rowIndex[static_cast<std::size_t>(s)]);
        values[s] = (perturbed_[row] - base_[row]) / h;
      }
    }
  }
}

}  // namespace reformer::optimise
