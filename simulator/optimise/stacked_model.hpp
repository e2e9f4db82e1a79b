// Several equation models side by side as one: each part's columns and rows
// in a block of their own, and columns of different parts tied to be equal
// (one row x_b - x_a = 0 per tie). Several test runs of one plant fitted
// with one set of tuning inputs are such a model: each run's flowsheet a
// part, each shared input a column of the first part that the other parts'
// copies are tied to.
#pragma once

#include "equation_model.hpp"

#include <functional>
#include <string>
#include <vector>

namespace reformer::optimise {

class StackedModel : public EquationModel {
 public:
  struct Part {
    EquationModel* model;
    std::string name;  // prefixes the part's row and column names: "A: R1 outlet T"
    // Called before each evaluation of the part: what the part's model
    // takes from outside it (a run's time on stream) set to the part's.
    std::function<void()> enter{};
  };
  struct Tie {
    std::size_t part = 0;  // the part whose column follows...
    int64_t column = 0;    // ...its own column number
    int64_t to = 0;        // the stacked column it equals
  };
  StackedModel(std::vector<Part> parts, std::vector<Tie> ties);

  // The stacked column of part `part`'s column `column`.
  int64_t columnOf(std::size_t part, int64_t column) const { return offset_[part] + column; }
  int64_t firstColumn(std::size_t part) const { return offset_[part]; }
  // A function of one part's columns as a function of the stacked ones.
  Function ofPart(std::size_t part, const Function& f, std::string name) const;

  int64_t rows() const override { return rows_; }
  int64_t columns() const override { return columns_; }
  std::string rowName(int64_t row) const override;
  std::string columnName(int64_t column) const override;
  Range columnRange(int64_t column) const override;
  double columnTypical(int64_t column) const override;
  double rowTypical(int64_t row) const override;
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double* f) override;
  void jacobian(const double* x, double* values) override;

 private:
  std::pair<std::size_t, int64_t> partOfColumn(int64_t column) const;
  std::vector<Part> parts_;
  std::vector<Tie> ties_;
  std::vector<int64_t> offset_, rowOffset_;  // per part, and one past the last
  int64_t rows_ = 0, columns_ = 0;
  sparse::Csc pattern_;
  std::vector<int64_t> tieRow_;  // per tie: its row
  std::vector<std::vector<double>> partValues_;
};

}  // namespace reformer::optimise
