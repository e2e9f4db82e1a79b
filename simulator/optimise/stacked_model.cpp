/*
 * Joins several equation models into one by giving each part a contiguous block of columns and
 * rows, with the tie rows after the last part's rows. The constructor fixes the block offsets and
 * the sparsity pattern once, and name, range and typical-size lookups map a stacked index back to
 * a part through those offsets. Evaluation hands each part pointers shifted to its block, after
 * calling its enter hook if it has one. The parts' models are held by pointer, so they must
 * outlive the stack and keep their sizes and patterns.
 */
#include "stacked_model.hpp"

#include <algorithm>
#include <stdexcept>

namespace reformer::optimise {

StackedModel::StackedModel(std::vector<Part> parts, std::vector<Tie> ties)
    : parts_(std::move(parts)), ties_(std::move(ties)) {
  if (parts_.empty()) throw std::invalid_argument("a stacked model without parts");
  for (const Part& p : parts_) {
    offset_.push_back(columns_);
    rowOffset_.push_back(rows_);
    columns_ += p.model->columns();
    rows_ += p.model->rows();
    partValues_.emplace_back(static_cast<std::size_t>(p.model->pattern().nonZeros()));
  }
  offset_.push_back(columns_);
  // Pushed before the ties add rows, so rowOffset_.back() is the first tie row, which rowName and
  // rowTypical rely on.
  rowOffset_.push_back(rows_);
  // Per stacked column, the tie rows it enters: +1 for the tied copy, -1 for the column it follows.
  std::vector<std::vector<std::pair<int64_t, double>>> extra(static_cast<std::size_t>(columns_));
  for (const Tie& t : ties_) {
    // The part number is tested first because the later tests index parts_ with it. A column tied
    // to itself is refused, as +1 and -1 would land on the same entry.
    if (t.part >= parts_.size() || t.column < 0 || t.column >= parts_[t.part].model->columns() || t.to < 0 ||
        t.to >= columns_ || columnOf(t.part, t.column) == t.to)
      throw std::invalid_argument("a tie out of range");
    // With two parts of 3 rows and 3 columns, the tie {1, 2, 2} becomes row 6, reading x[5] -
    // x[2].
    tieRow_.push_back(rows_);
    extra[static_cast<std::size_t>(columnOf(t.part, t.column))].push_back({rows_, 1.0});
    extra[static_cast<std::size_t>(t.to)].push_back({rows_, -1.0});
    ++rows_;
  }
  pattern_.rows = rows_;
  pattern_.columns = columns_;
  pattern_.columnStart.assign(1, 0);
  for (std::size_t p = 0; p < parts_.size(); ++p) {
    const sparse::Csc& local = parts_[p].model->pattern();
    for (int64_t j = 0; j < local.columns; ++j) {
      for (int64_t s = local.columnStart[static_cast<std::size_t>(j)]; s < local.columnStart[static_cast<std::size_t>(j) + 1]; ++s)
        pattern_.rowIndex.push_back(rowOffset_[p] + local.rowIndex[static_cast<std::size_t>(s)]);
      // Tie rows are numbered above all part rows and come in tie order, so a column whose part
      // lists its rows ascending stays ascending.
      for (const auto& [row, sign] : extra[static_cast<std::size_t>(offset_[p] + j)]) pattern_.rowIndex.push_back(row);
      pattern_.columnStart.push_back(static_cast<int64_t>(pattern_.rowIndex.size()));
    }
  }
}

std::pair<std::size_t, int64_t> StackedModel::partOfColumn(int64_t column) const {
  // Finds the first offset beyond the column and steps back one. With offsets 0, 3, 6, column 3
  // gives part 1, column 0. The column must lie in [0, columns_), which is not checked.
  const auto it = std::upper_bound(offset_.begin(), offset_.end(), column);
  const auto p = static_cast<std::size_t>(it - offset_.begin()) - 1;
  return {p, column - offset_[p]};
}

Function StackedModel::ofPart(std::size_t part, const Function& f, std::string name) const {
  Function g = f;
  g.name = std::move(name);
  const int64_t offset = offset_[part];
  for (int64_t& c : g.columns) c += offset;
  // The part's function indexes x by its own column numbers, so x is shifted to the block. The
  // gradient's output is not shifted.
  g.value = [value = f.value, offset](const double* x) { return value(x + offset); };
  g.gradient = [gradient = f.gradient, offset](const double* x, double* out) { gradient(x + offset, out); };
  return g;
}

std::string StackedModel::rowName(int64_t row) const {
  if (row >= rowOffset_.back()) {
    const Tie& t = ties_[static_cast<std::size_t>(row - rowOffset_.back())];
    return "tie[" + parts_[t.part].name + ": " + parts_[t.part].model->columnName(t.column) + "]";
  }
  const auto p = static_cast<std::size_t>(std::upper_bound(rowOffset_.begin(), rowOffset_.end(), row) - rowOffset_.begin()) - 1;
  return parts_[p].name + ": " + parts_[p].model->rowName(row - rowOffset_[p]);
}

std::string StackedModel::columnName(int64_t column) const {
  const auto [p, j] = partOfColumn(column);
  return parts_[p].name + ": " + parts_[p].model->columnName(j);
}

Range StackedModel::columnRange(int64_t column) const {
  const auto [p, j] = partOfColumn(column);
  return parts_[p].model->columnRange(j);
}

double StackedModel::columnTypical(int64_t column) const {
  const auto [p, j] = partOfColumn(column);
  return parts_[p].model->columnTypical(j);
}

double StackedModel::rowTypical(int64_t row) const {
  // A tie residual is a difference of two column values, so it takes the typical size of the
  // column followed.
  if (row >= rowOffset_.back()) return columnTypical(ties_[static_cast<std::size_t>(row - rowOffset_.back())].to);
  const auto p = static_cast<std::size_t>(std::upper_bound(rowOffset_.begin(), rowOffset_.end(), row) - rowOffset_.begin()) - 1;
  return parts_[p].model->rowTypical(row - rowOffset_[p]);
}

void StackedModel::residuals(const double* x, double* f) {
  for (std::size_t p = 0; p < parts_.size(); ++p) {
    // Runs right before the part's evaluation, since another part's hook may have changed the same
    // outside state.
    if (parts_[p].enter) parts_[p].enter();
    parts_[p].model->residuals(x + offset_[p], f + rowOffset_[p]);
  }
  for (std::size_t k = 0; k < ties_.size(); ++k)
    f[tieRow_[k]] = x[columnOf(ties_[k].part, ties_[k].column)] - x[ties_[k].to];
}

void StackedModel::jacobian(const double* x, double* values) {
  // Each stacked column holds its part's entries, then its tie entries.
  std::vector<std::vector<std::pair<int64_t, double>>> tieEntries(static_cast<std::size_t>(columns_));
  // Must visit the ties in the constructor's order, or the signs would land on the wrong rows
  // where a column has several ties.
  for (std::size_t k = 0; k < ties_.size(); ++k) {
    tieEntries[static_cast<std::size_t>(columnOf(ties_[k].part, ties_[k].column))].push_back({tieRow_[k], 1.0});
    tieEntries[static_cast<std::size_t>(ties_[k].to)].push_back({tieRow_[k], -1.0});
  }
  for (std::size_t p = 0; p < parts_.size(); ++p) {
    // Scratch kept between calls, so calls to jacobian on one object must not overlap.
    std::vector<double>& local = partValues_[p];
    if (parts_[p].enter) parts_[p].enter();
    parts_[p].model->jacobian(x + offset_[p], local.data());
    const sparse::Csc& pat = parts_[p].model->pattern();
    for (int64_t j = 0; j < pat.columns; ++j) {
      const auto first = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j)]);
      const auto last = static_cast<std::size_t>(pat.columnStart[static_cast<std::size_t>(j) + 1]);
      const auto column = static_cast<std::size_t>(offset_[p] + j);
      double* out = values + pattern_.columnStart[column];
      out = std::copy(local.begin() + static_cast<std::ptrdiff_t>(first), local.begin() + static_cast<std::ptrdiff_t>(last), out);
      for (const auto& [row, sign] : tieEntries[column]) *out++ = sign;
    }
  }
}

}  // namespace reformer::optimise
