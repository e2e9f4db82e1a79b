// One square system over a set of blocks: its unknowns are the variables the
// blocks define; every other variable is data for it. The CSC pattern is
// built once from every block's structure, with a map from each structure
// entry to its slot: repeated positions add into one slot, and entries on
// data are dropped. With `dataColumns`, every variable that no block defines
// follows the defined ones as a column of its own (a system of rows() rows
// and size() columns), so that derivatives with respect to data are kept.
#pragma once

#include "block.hpp"
#include "sparse/csc.hpp"

#include "support/coloured_differences.hpp"

#include <string>
#include <vector>

namespace reformer::host {

// How the Jacobian's values are found: the blocks' own values (the library's
// "J" for its rows), or forward differences of the residual with the
// columns grouped so that no two columns of a group share a row (one
// residual evaluation per group), for the library's rows only, for every
// row, or column by column.
enum class JacobianMethod { Blocks, LibraryRowsDifferenced, AllRowsDifferenced, ColumnByColumn };

class System {
 public:
  System(Model& model, std::vector<Block*> blocks, bool dataColumns = false);

  int64_t size() const { return static_cast<int64_t>(unknowns_.size()); }
  int64_t rows() const { return rows_; }
  int64_t defined() const { return defined_; }  // the first columns: what the blocks define
  int64_t nonZeros() const { return pattern_.nonZeros(); }
  const std::vector<int64_t>& unknowns() const { return unknowns_; }
  // The Jacobian's pattern, rows() by size(), rows ascending in every column.
  const sparse::Csc& pattern() const { return pattern_; }
  const std::vector<int64_t>& columnStart() const { return pattern_.columnStart; }
  const std::vector<int64_t>& rowIndex() const { return pattern_.rowIndex; }

  std::string rowName(int64_t row) const;
  const Block* blockOfRow(int64_t row) const;
  std::string columnName(int64_t column) const;
  Model& model() { return model_; }

  void gather(double* u) const;        // unknowns out of the model's vector
  void scatter(const double* u);       // unknowns into the model's vector
  void residuals(double* f);           // at the model's current vector
  void jacobian(double* values);       // CSC values at the model's current vector
  void setJacobianMethod(JacobianMethod method);
  std::size_t colours() const { return differences_.groups().size(); }
  // Start values from every block that has them, in block order.
  void initialise();

 private:
  struct PlacedBlock {
    Block* block;
    int64_t firstRow;
    std::vector<Entry> entries;  // the block's structure
    std::vector<int64_t> slots;  // per structure entry: CSC slot, or -1 when on data
  };
  void differencedJacobian(double* values);

  Model& model_;
  std::vector<PlacedBlock> placed_;
  JacobianMethod method_ = JacobianMethod::Blocks;
  std::vector<bool> placedDifferenced_;
  support::ColouredDifferencer differences_;
  std::vector<int64_t> unknowns_;   // system column -> model variable
  std::vector<int64_t> columnOf_;   // model variable -> system column or -1
  sparse::Csc pattern_;
  int64_t rows_ = 0, defined_ = 0;
};

}  // namespace reformer::host
