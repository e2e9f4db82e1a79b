// The Jacobian's structure picture counts the pattern's entries on a grid:
// a small pattern keeps a cell per entry, a large one falls into cells of
// nearly equal size, and every entry is counted once.
#include "diagnose/diagnose_command.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace reformer::host {
namespace {

// A dense rows by columns pattern in compressed columns.
void dense(int64_t rows, int64_t columns, std::vector<int64_t>& start, std::vector<int64_t>& index) {
  start = {0};
  index.clear();
  for (int64_t c = 0; c < columns; ++c) {
    for (int64_t r = 0; r < rows; ++r) index.push_back(r);
    start.push_back(static_cast<int64_t>(index.size()));
  }
}

TEST(BinnedPattern, SmallPatternHasACellPerEntry) {
  // 3 by 4: entries (0,0), (2,0), (1,2), (2,3).
  BinnedPattern b = binPattern(3, {0, 2, 2, 3, 4}, {0, 2, 1, 2});
  EXPECT_EQ(b.cellsDown, 3);
  EXPECT_EQ(b.cellsAcross, 4);
  EXPECT_EQ(b.counts, (std::vector<int64_t>{1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}));
}

TEST(BinnedPattern, LargePatternFallsIntoNearlyEqualCells) {
  struct Case {
    int64_t rows, columns, grid;
    std::vector<int64_t> down, across;  // rows and columns per cell
  };
  for (const Case& c : {Case{10, 10, 4, {3, 2, 3, 2}, {3, 2, 3, 2}},
                        Case{7, 3, 2, {4, 3}, {2, 1}}}) {
    std::vector<int64_t> start, index;
    dense(c.rows, c.columns, start, index);
    BinnedPattern b = binPattern(c.rows, start, index, c.grid);
    ASSERT_EQ(b.cellsDown, static_cast<int64_t>(c.down.size()));
    ASSERT_EQ(b.cellsAcross, static_cast<int64_t>(c.across.size()));
    for (int64_t i = 0; i < b.cellsDown; ++i)
      for (int64_t j = 0; j < b.cellsAcross; ++j)
        ASSERT_EQ(b.at(i, j), c.down[static_cast<std::size_t>(i)] * c.across[static_cast<std::size_t>(j)])
            << c.rows << " by " << c.columns << " cell " << i << "," << j;
    EXPECT_EQ(std::accumulate(b.counts.begin(), b.counts.end(), int64_t{0}), c.rows * c.columns);
  }
}

// Ten thousand unknowns on the diagonal: 400 by 400 cells of 25 by 25.
TEST(BinnedPattern, TenThousandOnTheDiagonal) {
  std::vector<int64_t> start(10001), index(10000);
  std::iota(start.begin(), start.end(), 0);
  std::iota(index.begin(), index.end(), 0);
  BinnedPattern b = binPattern(10000, start, index);
  ASSERT_EQ(b.cellsDown, 400);
  ASSERT_EQ(b.cellsAcross, 400);
  for (int64_t i = 0; i < 400; ++i)
    for (int64_t j = 0; j < 400; ++j) ASSERT_EQ(b.at(i, j), i == j ? 25 : 0) << i << "," << j;
}

}  // namespace
}  // namespace reformer::host
