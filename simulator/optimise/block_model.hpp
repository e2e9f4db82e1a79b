// The reference host's equation blocks seen as an EquationModel: rows are the
// blocks' rows, columns are the variables they define plus chosen others
// (decisions, fitted parameters). The pattern comes once from every block's
// structure; repeated positions add into one slot and entries on variables
// that are not columns are data. A tuning offset adds a new column into a
// row, so that the variable the row defines shifts by one per unit.
#pragma once

#include "equation_model.hpp"

#include "equations/block.hpp"  // the host's Model and Block

#include <memory>
#include <string>
#include <vector>

namespace reformer::optimise {

class BlockModel : public EquationModel {
 public:
  BlockModel(host::Model& model, std::vector<host::Block*> blocks, std::vector<int64_t> extraColumns);

  // A new column `variable` (a host variable no block reads) entering the row
  // that defines `defined`, with the sign that shifts `defined` by +variable.
  void addOffset(int64_t defined, int64_t variable);

  int64_t rows() const override { return rows_; }
  int64_t columns() const override { return static_cast<int64_t>(variables_.size()); }
  std::string rowName(int64_t row) const override;
  std::string columnName(int64_t column) const override;
  Range columnRange(int64_t column) const override;
  double columnTypical(int64_t column) const override;
  double rowTypical(int64_t row) const override { return rowTypical_[static_cast<std::size_t>(row)]; }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double* f) override;
  void jacobian(const double* x, double* values) override;

  int64_t columnOf(int64_t variable) const;  // -1 when the variable is data
  int64_t variableOf(int64_t column) const { return variables_[static_cast<std::size_t>(column)]; }
  std::vector<double> gather() const;        // the host's current values, per column
  void scatter(const double* x);             // into the host's vector
  // Row scales from the host's current point: the largest |J_ij| * typical_j.
  void measureRowScales();
  // Magnitudes that replace the host's typical values, per column (for scaling).
  void setColumnTypicals(std::vector<double> typicals) { typical_ = std::move(typicals); }
  const std::vector<double>& columnTypicals() const { return typical_; }  // empty: the host's
  // The model's equations as host blocks, offsets included (their columns
  // are data there), for the host's own Newton solver: the same residuals
  // with the tuning held. The blocks refer to this model's blocks.
  std::vector<std::unique_ptr<host::Block>> hostBlocks() const;
  // Whether the host's positivity of its variables becomes bounds (default).
  void keepStateBounds(bool keep) { stateBounds_ = keep; }

 private:
  void build();
  struct PlacedBlock {
    host::Block* block;
    int64_t firstRow;
    std::vector<host::Entry> entries;  // the block's structure
    std::vector<int64_t> slots;        // per structure entry: value slot, or -1 on data
  };
  struct Offset {
    int64_t row, column;
    double coefficient;
    int64_t slot = -1;
  };
  host::Model& model_;
  std::vector<PlacedBlock> placed_;
  std::vector<Offset> offsets_;
  std::vector<int64_t> variables_;  // column -> host variable
  std::vector<int64_t> columnOf_;   // host variable -> column or -1
  int64_t rows_ = 0;
  sparse::Csc pattern_;
  std::vector<double> rowTypical_;
  bool stateBounds_ = true;
  std::vector<double> typical_;  // empty: the host's
};

}  // namespace reformer::optimise
