// Columns grouped for coloured differences: each column, in column order,
// joins the first group that has none of its rows, so that perturbing a
// group's columns together differences every one of them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reformer::support {

// What becomes of a column with no rows: it joins no group, or the first one
// (where it clashes with nothing).
enum class EmptyColumns { Skip, Join };

// Groups of column numbers 0 .. columns - 1. rowsOf(c) gives the rows of
// column c as a range of numbers in 0 .. rows - 1.
template <typename RowsOf>
std::vector<std::vector<int64_t>> columnGroups(int64_t columns, int64_t rows, RowsOf&& rowsOf,
                                               EmptyColumns empty = EmptyColumns::Skip) {
  std::vector<std::vector<int64_t>> groups;
  std::vector<std::vector<char>> taken;  // per group, per row
  for (int64_t c = 0; c < columns; ++c) {
    const auto& its = rowsOf(c);
    if (empty == EmptyColumns::Skip && its.begin() == its.end()) continue;
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
      bool clash = false;
      for (const auto r : its)
        if (taken[g][static_cast<std::size_t>(r)] != 0) {
          clash = true;
          break;
        }
      if (!clash) break;
    }
    if (g == groups.size()) {
      groups.emplace_back();
      taken.emplace_back(static_cast<std::size_t>(rows), 0);
    }
    groups[g].push_back(c);
    for (const auto r : its) taken[g][static_cast<std::size_t>(r)] = 1;
  }
  return groups;
}

}  // namespace reformer::support
