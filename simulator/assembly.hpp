// One square system over a set of blocks: its unknowns are the variables the
// blocks define; every other variable is data for it. The CSC pattern is
// built once from every block's structure, with a map from each structure
// entry to its slot: repeated positions add into one slot, and entries on
// data are dropped.
#pragma once

#include "model.hpp"

#include <string>
#include <vector>

namespace reformer::host {

class System {
 public:
  System(Model& model, std::vector<Block*> blocks);

  int64_t size() const { return static_cast<int64_t>(unknowns_.size()); }
  int64_t nonZeros() const { return static_cast<int64_t>(rowIndex_.size()); }
  const std::vector<int64_t>& unknowns() const { return unknowns_; }
  const std::vector<int64_t>& columnStart() const { return columnStart_; }
  const std::vector<int64_t>& rowIndex() const { return rowIndex_; }

  std::string rowName(int64_t row) const;
  std::string columnName(int64_t column) const;
  Model& model() { return model_; }

  void gather(double* u) const;        // unknowns out of the model's vector
  void scatter(const double* u);       // unknowns into the model's vector
  void residuals(double* f);           // at the model's current vector
  void jacobian(double* values);       // CSC values at the model's current vector
  // Start values from every block that has them, in block order.
  void initialise();

 private:
  struct Part {
    Block* block;
    int64_t firstRow;
    std::vector<int64_t> slots;  // per structure entry: CSC slot, or -1 when on data
    std::vector<double> values;
  };
  Model& model_;
  std::vector<Part> parts_;
  std::vector<int64_t> unknowns_;   // system column -> model variable
  std::vector<int64_t> columnOf_;   // model variable -> system column or -1
  std::vector<int64_t> columnStart_, rowIndex_;
};

}  // namespace reformer::host
