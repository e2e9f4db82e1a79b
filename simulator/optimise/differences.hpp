// An equation model whose Jacobian is differenced instead of given: forward
// differences over the model's own pattern, one residual evaluation per
// colour of a Curtis-Powell-Reid colouring (columns that share no row are
// perturbed together), each divided by its step as the point holds it. What
// a host without the model's derivatives does; here the baseline the
// analytic Jacobian is measured against.
#pragma once

#include "equation_model.hpp"

#include "support/coloured_differences.hpp"

#include <vector>

namespace reformer::optimise {

class ColouredDifferences : public EquationModel {
 public:
  explicit ColouredDifferences(EquationModel& model)
      : model_(model),
        differences_(support::columnGroups(view(model.pattern()), support::EmptyColumns::Join), view(model.pattern()),
                     {support::StepRule::Formula::Forward, support::kForwardRelativeStep,
                      support::StepRule::Divisor::HeldStep}) {}

  int64_t rows() const override { return model_.rows(); }
  int64_t columns() const override { return model_.columns(); }
  std::string rowName(int64_t i) const override { return model_.rowName(i); }
  std::string columnName(int64_t j) const override { return model_.columnName(j); }
  Range columnRange(int64_t j) const override { return model_.columnRange(j); }
  double columnTypical(int64_t j) const override { return model_.columnTypical(j); }
  double rowTypical(int64_t i) const override { return model_.rowTypical(i); }
  const sparse::Csc& pattern() const override { return model_.pattern(); }
  void residuals(const double* x, double* f) override { model_.residuals(x, f); }
  void jacobian(const double* x, double* values) override {
    point_.assign(x, x + model_.columns());
    differences_.jacobian(
        point_.data(), [&](double* f) { model_.residuals(point_.data(), f); },
        [&](int64_t j) { return model_.columnTypical(j); }, values);
  }

  int colours() const { return static_cast<int>(differences_.groups().size()); }
  long residualEvaluations() const { return differences_.evaluations(); }

 private:
  static support::PatternView view(const sparse::Csc& pattern) {
    return {pattern.rows, pattern.columnStart, pattern.rowIndex};
  }

  EquationModel& model_;
  support::ColouredDifferencer differences_;
  std::vector<double> point_;
};

}  // namespace reformer::optimise
