/*
 * Joins the equations of several blocks into one square sparse system: rows are the blocks' rows
 * stacked in the order given, columns the variables the blocks define. The constructor settles
 * numbering and compressed column pattern once and gives block entries their slots, so jacobian
 * only adds values into known places. Residuals and Jacobian are taken at the model's own
 * variables, so a new vector u must go through scatter first; gather reads it back in the same
 * column order.
 */
#include "assembly.hpp"

#include <algorithm>
#include <stdexcept>

namespace reformer::host {

System::System(Model& model, std::vector<Block*> blocks) : model_(model) {
  columnOf_.assign(static_cast<std::size_t>(model.size()), -1);
  int64_t rows = 0;
  for (Block* block : blocks) {
    parts_.push_back({block, rows, {}, {}});
    rows += block->rows();
    for (int64_t v : block->defines()) {
      if (columnOf_[static_cast<std::size_t>(v)] >= 0)
        throw std::runtime_error(model.info(v).name + " is defined by two blocks (" +
                                 block->name() + ")");
      columnOf_[static_cast<std::size_t>(v)] = static_cast<int64_t>(unknowns_.size());
      unknowns_.push_back(v);
    }
  }
  if (rows != size())
    throw std::runtime_error("system is not square: " + std::to_string(rows) + " equations, " +
                             std::to_string(size()) + " unknowns");

  // (column, row, part, entry) for every entry on an unknown; sorted by
  // column then row, equal positions share one slot.
  struct Item {
    int64_t column, row;
    std::size_t part, entry;
  };
  std::vector<Item> items;
  std::vector<Entry> entries;
  for (std::size_t p = 0; p < parts_.size(); ++p) {
    entries.clear();
    parts_[p].block->structure(entries);
    parts_[p].slots.assign(entries.size(), -1);
    parts_[p].values.assign(entries.size(), 0.0);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const int64_t column = columnOf_[static_cast<std::size_t>(entries[e].column)];
      // A variable that no block defines is a constant here: its entry keeps slot -1, and jacobian
      // skips it.
      if (column >= 0) items.push_back({column, parts_[p].firstRow + entries[e].row, p, e});
    }
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.column != b.column ? a.column < b.column : a.row < b.row;
  });
  columnStart_.assign(static_cast<std::size_t>(size()) + 1, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Opens a slot only when the position changes. Sorted entries (0,1), (0,1), (0,2) get slots 0,
    // 0, 1, so two contributions to one position are summed.
    if (i == 0 || items[i].column != items[i - 1].column || items[i].row != items[i - 1].row) {
      rowIndex_.push_back(items[i].row);
      ++columnStart_[static_cast<std::size_t>(items[i].column) + 1];
    }
    parts_[items[i].part].slots[items[i].entry] = static_cast<int64_t>(rowIndex_.size()) - 1;
  }
  // Turns the counts into starts: counts 2 and 1, stored one place up as 0, 2, 1, become 0, 2, 3.
  for (std::size_t c = 0; c < static_cast<std::size_t>(size()); ++c)
    columnStart_[c + 1] += columnStart_[c];
}

std::string System::rowName(int64_t row) const {
  // First rows never decrease, so from the back the first block that starts at or before the row
  // owns it.
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it)
    if (row >= it->firstRow) return it->block->rowName(static_cast<int>(row - it->firstRow));
  return "?";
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
  for (Part& part : parts_) part.block->residuals(model_.x().data(), f + part.firstRow);
}

void System::jacobian(double* values) {
  std::fill(values, values + nonZeros(), 0.0);
  for (Part& part : parts_) {
    part.block->jacobian(model_.x().data(), part.values.data());
    for (std::size_t e = 0; e < part.slots.size(); ++e)
      if (part.slots[e] >= 0) values[part.slots[e]] += part.values[e];
  }
}

void System::initialise() {
  for (Part& part : parts_) part.block->initialise(model_.x().data());
}

}  // namespace reformer::host
