/*
 * Obtains an equation model's Jacobian from residual evaluations alone. The constructor groups the
 * columns once from the pattern and sizes the work vectors. Each Jacobian call then evaluates the
 * base point and one perturbed point per group, and reads the group's columns out of that single
 * difference. The work vectors are members, so two Jacobian calls on one object must not overlap.
 */
#include "differences.hpp"

#include "support/column_groups.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace reformer::optimise {

ColouredDifferences::ColouredDifferences(EquationModel& model) : model_(model) {
  const CscPattern& pat = model.pattern();
  // Greedy colouring: a column takes the first colour none of whose columns
  // shares a row with it.
  groups_ = support::columnGroups(
      pat.columns, pat.rows,
      [&](int64_t j) {
        const auto first = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j)]);
        const auto last = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j) + 1]);
        return std::span<const int64_t>(pat.rowIndex.data() + first, last - first);
      },
      support::EmptyColumns::Join);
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
      // The typical size keeps the step from vanishing at zero: x = 0 with typical 100 moves by
      // about 1.5e-6.
      point_[u] = x[j] + root * std::max(std::abs(x[j]), model_.columnTypical(j));
    }
    model_.residuals(point_.data(), perturbed_.data());
    ++evaluations_;
    for (int64_t j : group) {
      const auto u = static_cast<std::size_t>(j);
      // Taken back from the stored sum, so h is the rounded step the model saw. The point must
      // return to x before the next group.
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
