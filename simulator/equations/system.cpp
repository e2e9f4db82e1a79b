/*
 * Lays the blocks' equations one after another as rows, numbers the variables they define as
 * columns, and merges their structure entries into one column-compressed pattern. The constructor
 * does this once and keeps a slot for each entry, so that a later Jacobian evaluation adds block
 * values straight into place. Residuals, Jacobian and start values work on the model's own vector,
 * so a caller scatters a point before evaluating there. The Jacobian comes from the blocks
 * themselves until setJacobianMethod hands some or all rows to coloured differences.
 */
#include "system.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reformer::host {

// Columns are numbered in the order in which the blocks list their variables, and rows in block
// order. Without data columns, a count of equations that differs from the count of unknowns
// throws.
System::System(Model& model, std::vector<Block*> blocks, bool dataColumns) : model_(model) {
  columnOf_.assign(static_cast<std::size_t>(model.size()), -1);
  int64_t rows = 0;
  for (Block* block : blocks) {
    placed_.push_back({block, rows, {}, {}});
    rows += block->rows();
    for (int64_t v : block->defines()) {
      // A column number already set means the variable was listed before, and a second column for
      // it would split its derivatives.
      if (columnOf_[static_cast<std::size_t>(v)] >= 0)
        throw std::runtime_error(model.info(v).name + " is defined by two blocks (" +
                                 block->name() + ")");
      columnOf_[static_cast<std::size_t>(v)] = static_cast<int64_t>(unknowns_.size());
      unknowns_.push_back(v);
    }
  }
  rows_ = rows;
  // Taken before the data columns are appended, so that it marks where they begin.
  defined_ = size();
  if (dataColumns) {
    for (int64_t v = 0; v < model.size(); ++v)
      if (columnOf_[static_cast<std::size_t>(v)] < 0) {
        columnOf_[static_cast<std::size_t>(v)] = size();
        unknowns_.push_back(v);
      }
  } else if (rows != size())
    throw std::runtime_error("system is not square: " + std::to_string(rows) + " equations, " +
                             std::to_string(size()) + " unknowns");

  // (column, row, placed, entry) for every entry on an unknown; sorted by
  // column then row, equal positions share one slot.
  struct Item {
    int64_t column, row;
    std::size_t placed, entry;
  };
  std::vector<Item> items;
  for (std::size_t p = 0; p < placed_.size(); ++p) {
    placed_[p].entries = structureOf(*placed_[p].block);
    const std::vector<Entry>& entries = placed_[p].entries;
    placed_[p].slots.assign(entries.size(), -1);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // Data gives -1 here; such an entry makes no item, and its slot stays at -1.
      const int64_t column = columnOf_[static_cast<std::size_t>(entries[e].column)];
      if (column >= 0) items.push_back({column, placed_[p].firstRow + entries[e].row, p, e});
    }
  }
  // The order among equal positions does not matter, since they end up in the same slot.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.column != b.column ? a.column < b.column : a.row < b.row;
  });
  pattern_.rows = rows_;
  pattern_.columns = size();
  auto& start = pattern_.columnStart;
  start.assign(static_cast<std::size_t>(size()) + 1, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A new slot opens only when the position changes: items at (column 2, row 5), (2, 5) and (2,
    // 7) make two slots, the first shared by two entries.
    if (i == 0 || items[i].column != items[i - 1].column || items[i].row != items[i - 1].row) {
      pattern_.rowIndex.push_back(items[i].row);
      // Counted one place up, so that the running sum below turns counts into starts.
      ++start[static_cast<std::size_t>(items[i].column) + 1];
    }
    placed_[items[i].placed].slots[items[i].entry] = pattern_.nonZeros() - 1;
  }
  // Columns with 2, 0 and 3 entries hold {0, 2, 0, 3} before the sum and {0, 2, 2, 5} after it; an
  // empty column starts where the next one does.
  for (std::size_t c = 0; c < static_cast<std::size_t>(size()); ++c) start[c + 1] += start[c];
}

std::string System::rowName(int64_t row) const {
  // Searched from the back, the first block that starts at or before the row holds it. With first
  // rows 0, 3 and 7, row 5 belongs to the second block as its row 2. A block without rows is
  // passed over correctly, as the block after it starts at the same row and is met first.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (row >= it->firstRow) return it->block->rowName(static_cast<int>(row - it->firstRow));
  return "?";
}

const Block* System::blockOfRow(int64_t row) const {
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (row >= it->firstRow) return it->block;
  return nullptr;
}

std::string System::columnName(int64_t column) const {
  return model_.info(unknowns_[static_cast<std::size_t>(column)]).name;
}

void System::gather(double* u) const {
  for (std::size_t c = 0; c < unknowns_.size(); ++c) u[c] = model_[unknowns_[c]];
}

void System::scatter(const double* u) {
  for (std::size_t c = 0; c < unknowns_.size(); ++c) model_[unknowns_[c]] = u[c];
}

void System::residuals(double* f) {
  for (PlacedBlock& placed : placed_) placed.block->residuals(model_.x().data(), f + placed.firstRow);
}

// Rebuilds the choice of differenced blocks and the column groups from the pattern; the model's
// values are not touched.
void System::setJacobianMethod(JacobianMethod method) {
  method_ = method;
  differences_ = {};
  placedDifferenced_.assign(placed_.size(), false);
  if (method == JacobianMethod::Blocks) return;
  std::vector<bool> rowDifferenced(static_cast<std::size_t>(size()), false);
  for (std::size_t p = 0; p < placed_.size(); ++p) {
    // Only LibraryRowsDifferenced looks at where a block comes from; the other two difference
    // methods take all blocks.
    placedDifferenced_[p] = method != JacobianMethod::LibraryRowsDifferenced || placed_[p].block->fromLibrary();
    if (placedDifferenced_[p])
      for (int r = 0; r < placed_[p].block->rows(); ++r)
        rowDifferenced[static_cast<std::size_t>(placed_[p].firstRow + r)] = true;
  }
  // The differenced rows of each column.
  std::vector<std::vector<int64_t>> rowsOf(static_cast<std::size_t>(size()));
  for (int64_t c = 0; c < size(); ++c)
    for (int64_t k = pattern_.columnStart[c]; k < pattern_.columnStart[c + 1]; ++k)
      if (rowDifferenced[static_cast<std::size_t>(pattern_.rowIndex[k])])
        rowsOf[static_cast<std::size_t>(c)].push_back(pattern_.rowIndex[k]);
  const auto rowsOfColumn = [&](int64_t c) -> const std::vector<int64_t>& {
    return rowsOf[static_cast<std::size_t>(c)];
  };
  std::vector<std::vector<int64_t>> groups;
  if (method == JacobianMethod::ColumnByColumn) {
    // A column that reaches no differenced row gets no group, which saves an evaluation.
    for (int64_t c = 0; c < size(); ++c)
      if (!rowsOfColumn(c).empty()) groups.push_back({c});
  } else {
    // Only differenced rows count as shared. If column 0 reaches rows 0 and 1 and column 1 reaches
    // row 2, both can step in one evaluation, because each row's change has a single cause.
    groups = support::columnGroups(size(), size(), rowsOfColumn);
  }
  // Forward steps, taken off again by subtraction: the blocks that are not
  // differenced give their values at the point that leaves.
  const support::StepRule rule{support::StepRule::Formula::Forward, support::kForwardRelativeStep,
                               support::StepRule::Divisor::Step, support::StepRule::Undo::Subtract};
  differences_ = support::ColouredDifferencer(std::move(groups), {rows_, pattern_.columnStart, pattern_.rowIndex}, rule, unknowns_,
                                              {}, rowDifferenced);
}

void System::differencedJacobian(double* values) {
  double* x = model_.x().data();
  auto evaluate = [&](double* f) {
    // Fills the rows of the differenced blocks only; the other rows of f are not written.
    for (std::size_t p = 0; p < placed_.size(); ++p)
      if (placedDifferenced_[p]) placed_[p].block->residuals(x, f + placed_[p].firstRow);
  };
  differences_.jacobian(x, evaluate, [&](int64_t v) { return model_.info(v).typical; }, values);
}

void System::jacobian(double* values) {
  // Blocks add into shared slots, so values left from an earlier call would be counted again.
  std::fill(values, values + nonZeros(), 0.0);
  if (method_ != JacobianMethod::Blocks) differencedJacobian(values);
  for (std::size_t p = 0; p < placed_.size(); ++p) {
    // A differenced block already has its values, and adding its own would count them twice.
    // Blocks never share a row, so the two sources fill different slots.
    if (method_ != JacobianMethod::Blocks && placedDifferenced_[p]) continue;
    PlacedBlock& placed = placed_[p];
    valuesOf(*placed.block, model_.x().data(), placed.entries, values, placed.slots.data());
  }
}

void System::initialise() {
  // All blocks write to the same vector, so a later block starts from what earlier ones have set.
  for (PlacedBlock& placed : placed_) placed.block->initialise(model_.x().data());
}

}  // namespace reformer::host
