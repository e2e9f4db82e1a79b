/*
 * Searches, checks and rebuilds matrices held as compressed columns. The lookup, the column
 * selection and the transpose index by the starts and rows as given and test nothing, so a matrix
 * of unknown origin has to pass check() first. The last two return a new matrix and leave their
 * input as it was.
 */
#include "csc.hpp"

#include <stdexcept>
#include <string>

namespace reformer::sparse {

std::int64_t Csc::slot(std::int64_t row, std::int64_t column) const {
  for (auto k = columnStart[column]; k < columnStart[column + 1]; ++k)
    if (rowIndex[k] == row) return k;
  return -1;
}

void Csc::check(Rows order) const {
  const auto reject = [](const std::string& why) { throw std::invalid_argument("sparse matrix: " + why); };
  if (rows < 0 || columns < 0) reject("a negative size");
  // The size test comes first: columns is not negative here, so columns + 1 starts are at least
  // one and front() and back() may be called.
  if (std::ssize(columnStart) != columns + 1 || columnStart.front() != 0 || columnStart.back() != nonZeros())
    reject("the column starts do not span " + std::to_string(columns) + " columns of " +
           std::to_string(nonZeros()) + " entries");
  if (!values.empty() && values.size() != rowIndex.size()) reject("the values are not one per entry");
  // seen[r] is the last column that held row r, so nothing is reset between columns: -1 matches no
  // column, and j itself means a repeat.
  std::vector<std::int64_t> seen(rows, -1);
  for (std::int64_t j = 0; j < columns; ++j) {
    if (columnStart[j + 1] < columnStart[j]) reject("the column starts decrease at column " + std::to_string(j));
    for (auto k = columnStart[j]; k < columnStart[j + 1]; ++k) {
      const auto r = rowIndex[k];
      const auto where = [&] { return "column " + std::to_string(j) + " has row " + std::to_string(r); };
      if (r < 0 || r >= rows) reject(where() + ", out of range");
      if (seen[r] == j) reject(where() + " twice");
      if (order == Rows::Ascending && k > columnStart[j] && r < rowIndex[k - 1])
        reject(where() + " after row " + std::to_string(rowIndex[k - 1]));
      seen[r] = j;
    }
  }
}

Csc selectColumns(const Csc& a, std::span<const std::int64_t> keep, std::span<const double> values) {
  Csc s;
  s.rows = a.rows;
  s.columns = std::ssize(keep);
  for (const auto j : keep) {
    for (auto k = a.columnStart[j]; k < a.columnStart[j + 1]; ++k) {
      s.rowIndex.push_back(a.rowIndex[k]);
      if (!values.empty()) s.values.push_back(values[k]);
    }
    s.columnStart.push_back(s.nonZeros());
  }
  return s;
}

Csc transpose(const Csc& a) {
  Csc t;
  t.rows = a.columns;
  t.columns = a.rows;
  t.columnStart.assign(a.rows + 1, 0);
  for (const auto i : a.rowIndex) ++t.columnStart[i + 1];
  // Running sums turn counts into starts: rows with 2, 1 and 3 entries stand as {0, 2, 1, 3} and
  // become {0, 2, 3, 6}.
  for (std::int64_t i = 0; i < a.rows; ++i) t.columnStart[i + 1] += t.columnStart[i];
  t.rowIndex.resize(a.rowIndex.size());
  if (!a.values.empty()) t.values.resize(a.values.size());
  std::vector<std::int64_t> next(t.columnStart.begin(), t.columnStart.end() - 1);
  for (std::int64_t j = 0; j < a.columns; ++j)
    for (auto k = a.columnStart[j]; k < a.columnStart[j + 1]; ++k) {
      // next holds the first free slot of each column of t. As j only rises, those columns fill in
      // ascending row order, whatever the order in a.
      const auto q = next[a.rowIndex[k]]++;
      t.rowIndex[q] = j;
      if (!a.values.empty()) t.values[q] = a.values[k];
    }
  return t;
}

}  // namespace reformer::sparse
