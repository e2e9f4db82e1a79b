// A sparse matrix in compressed columns, 0-based: the entries of column j are
// rowIndex[columnStart[j] .. columnStart[j + 1]), each row at most once, with
// their values alongside (or no values at all, for a pattern).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace reformer::sparse {

struct Csc {
  std::int64_t rows = 0, columns = 0;
  std::vector<std::int64_t> columnStart{0};  // columns + 1
  std::vector<std::int64_t> rowIndex;        // one per entry
  std::vector<double> values;                // one per entry, or empty for a pattern

  std::int64_t nonZeros() const { return static_cast<std::int64_t>(rowIndex.size()); }
  bool square() const { return rows == columns; }
  // The slot of (row, column), or -1 when the pattern has no such entry.
  std::int64_t slot(std::int64_t row, std::int64_t column) const;

  enum class Rows { AnyOrder, Ascending };
  // Throws std::invalid_argument, naming the fault, unless the column starts
  // run from 0 to nonZeros() without decreasing, every row is in range and at
  // most once in its column (in ascending order, with Rows::Ascending), and
  // values are one per entry or none.
  void check(Rows order = Rows::AnyOrder) const;
};

// The columns `keep` of a, in that order, with their values when `values`
// (one per entry of a) are given.
Csc selectColumns(const Csc& a, std::span<const std::int64_t> keep, std::span<const double> values = {});

// The transpose; its columns come out in ascending row order.
Csc transpose(const Csc& a);

}  // namespace reformer::sparse
