// A Jacobian by coloured finite differences over a compressed-column pattern:
// the columns of a group share no row (support/column_groups.hpp), so that
// stepping them together differences all of them with one residual
// evaluation (forward) or two (central). The residual is a callback that
// evaluates at the point the differencer steps.
#pragma once

#include "column_groups.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace reformer::support {

// The relative forward step: the square root of the double epsilon, 2^-26,
// which balances the truncation of a forward difference against rounding.
inline constexpr double kForwardRelativeStep = 1.4901161193847656e-08;
// The relative central step: 1e-6 of the value's size.
inline constexpr double kCentralRelativeStep = 1e-6;

// How a column is stepped: h = relative * max(|v|, typical) at its value v.
struct StepRule {
  enum class Formula { Forward, Central };
  // What a forward difference divides by: h, or the step as the point holds
  // it, (v + h) - v.
  enum class Divisor { Step, HeldStep };
  // How a stepped value is put back once its group is evaluated: to the
  // value it had, or by taking h off again (v + h - h, within a rounding of v).
  enum class Undo { Restore, Subtract };

  Formula formula = Formula::Forward;
  double relative = kForwardRelativeStep;
  Divisor divisor = Divisor::Step;
  Undo undo = Undo::Restore;
};

// A pattern in compressed columns: the rows of column j are
// rowIndex[columnStart[j] .. columnStart[j + 1]).
struct PatternView {
  int64_t rows = 0;
  std::span<const int64_t> columnStart;  // columns + 1
  std::span<const int64_t> rowIndex;

  int64_t columns() const { return static_cast<int64_t>(columnStart.size()) - 1; }
  std::span<const int64_t> rowsOf(int64_t j) const {
    const auto first = static_cast<std::size_t>(columnStart[static_cast<std::size_t>(j)]);
    const auto last = static_cast<std::size_t>(columnStart[static_cast<std::size_t>(j) + 1]);
    return rowIndex.subspan(first, last - first);
  }
};

// The greedy grouping of a pattern's columns.
inline std::vector<std::vector<int64_t>> columnGroups(const PatternView& pattern,
                                                      EmptyColumns empty = EmptyColumns::Skip) {
  return columnGroups(
      pattern.columns(), pattern.rows, [&](int64_t j) { return pattern.rowsOf(j); }, empty);
}

class ColouredDifferencer {
 public:
  ColouredDifferencer() = default;
  // Each group of columns is stepped together and fills the entries of its
  // columns in `pattern`: entry k goes to values[k], or to values[slots[k]]
  // when slots are given; with `filledRows`, only the entries on rows it
  // marks. Column j steps x[positions[j]], or x[j] when positions are empty.
  ColouredDifferencer(std::vector<std::vector<int64_t>> groups, const PatternView& pattern, StepRule rule,
                      std::vector<int64_t> positions = {}, std::span<const int64_t> slots = {},
                      const std::vector<bool>& filledRows = {})
      : rule_(rule), groups_(std::move(groups)), positions_(std::move(positions)) {
    fills_.resize(groups_.size());
    for (std::size_t g = 0; g < groups_.size(); ++g)
      for (std::size_t member = 0; member < groups_[g].size(); ++member) {
        const int64_t j = groups_[g][member];
        for (int64_t k = pattern.columnStart[static_cast<std::size_t>(j)];
             k < pattern.columnStart[static_cast<std::size_t>(j) + 1]; ++k) {
          const int64_t row = pattern.rowIndex[static_cast<std::size_t>(k)];
          if (!filledRows.empty() && !filledRows[static_cast<std::size_t>(row)]) continue;
          fills_[g].push_back({slots.empty() ? k : slots[static_cast<std::size_t>(k)], row, member});
        }
      }
    first_.assign(static_cast<std::size_t>(pattern.rows), 0.0);
    second_.assign(static_cast<std::size_t>(pattern.rows), 0.0);
  }

  const std::vector<std::vector<int64_t>>& groups() const { return groups_; }
  long evaluations() const { return evaluations_; }

  // The differenced entries into values, the other slots left as they are.
  // residual(f) evaluates every row at x as it stands; typical(i) is the
  // typical size of x[i]. With Undo::Restore, x is left as it was.
  template <typename Residual, typename Typical>
  void jacobian(double* x, Residual&& residual, Typical&& typical, double* values) {
    const bool central = rule_.formula == StepRule::Formula::Central;
    if (!central) evaluate(residual, first_.data());
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const std::vector<int64_t>& group = groups_[g];
      keep_.clear();
      step_.clear();
      for (int64_t j : group) {
        const double v = x[position(j)];
        keep_.push_back(v);
        step_.push_back(rule_.relative * std::max(std::abs(v), typical(position(j))));
      }
      for (std::size_t k = 0; k < group.size(); ++k) x[position(group[k])] = keep_[k] + step_[k];
      evaluate(residual, central ? first_.data() : second_.data());
      if (central) {
        for (std::size_t k = 0; k < group.size(); ++k) x[position(group[k])] = keep_[k] - step_[k];
        evaluate(residual, second_.data());
      } else if (rule_.divisor == StepRule::Divisor::HeldStep) {
        for (std::size_t k = 0; k < group.size(); ++k) step_[k] = x[position(group[k])] - keep_[k];
      }
      for (std::size_t k = 0; k < group.size(); ++k) {
        double& v = x[position(group[k])];
        v = rule_.undo == StepRule::Undo::Subtract && !central ? v - step_[k] : keep_[k];
      }
      for (const Fill& fill : fills_[g]) {
        const auto row = static_cast<std::size_t>(fill.row);
        values[fill.slot] = central ? (first_[row] - second_[row]) / (2.0 * step_[fill.member])
                                    : (second_[row] - first_[row]) / step_[fill.member];
      }
    }
  }

 private:
  struct Fill {
    int64_t slot, row;
    std::size_t member;
  };
  std::size_t position(int64_t j) const {
    return static_cast<std::size_t>(positions_.empty() ? j : positions_[static_cast<std::size_t>(j)]);
  }
  template <typename Residual>
  void evaluate(Residual& residual, double* f) {
    residual(f);
    ++evaluations_;
  }

  StepRule rule_;
  std::vector<std::vector<int64_t>> groups_;
  std::vector<int64_t> positions_;
  std::vector<std::vector<Fill>> fills_;  // per group: (slot, row, member of the group)
  std::vector<double> first_, second_;    // forward: f(x), f(x + h); central: f(x + h), f(x - h)
  std::vector<double> keep_, step_;
  long evaluations_ = 0;
};

}  // namespace reformer::support
