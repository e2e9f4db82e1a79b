/*
 * Checks an assembled square system in two ways and reports by row and column name: its Jacobian
 * values against differences of its residual, and its pattern for a full matching of rows to
 * columns. The first moves the model through scatter and puts the starting values back after each
 * column; the second reads only the pattern. Both size their row arrays by the number of columns,
 * so the system must have as many rows as columns.
 */
#include "diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace reformer::host {

std::vector<JacobianMismatch> compareWithDifferences(System& system, std::size_t count,
                                                     double floor) {
  const int64_t n = system.size();
  std::vector<double> u(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(system.nonZeros()));
  system.gather(u.data());
  system.jacobian(values.data());
  const auto& start = system.columnStart();
  const auto& rows = system.rowIndex();
  // Each row's largest assembled entry, to judge what counts as zero.
  std::vector<double> typical(static_cast<std::size_t>(n)), rowScale(static_cast<std::size_t>(n), 0.0);
  for (int64_t c = 0; c < n; ++c)
    typical[c] = std::max(std::abs(u[c]), system.model().info(system.unknowns()[c]).typical);
  // Weighting by the column's typical size makes entries of one row comparable across variables
  // with different units.
  for (int64_t c = 0; c < n; ++c)
    for (int64_t k = start[c]; k < start[c + 1]; ++k)
      rowScale[rows[k]] = std::max(rowScale[rows[k]], std::abs(values[k]) * typical[c]);
  std::vector<double> plus(static_cast<std::size_t>(n)), minus(static_cast<std::size_t>(n)),
      assembled(static_cast<std::size_t>(n));
  std::vector<JacobianMismatch> found;
  for (int64_t c = 0; c < n; ++c) {
    const double keep = u[c];
    // The step follows the variable's size: 300 with typical size 1 gives 3e-4. The model must
    // accept values this far on both sides.
    const double h = 1e-6 * typical[c];
    u[c] = keep + h;
    system.scatter(u.data());
    system.residuals(plus.data());
    u[c] = keep - h;
    system.scatter(u.data());
    system.residuals(minus.data());
    // Restoring from keep avoids the rounding that adding h back would leave, so the next column
    // starts from the exact point.
    u[c] = keep;
    system.scatter(u.data());
    // Clearing the whole column gives rows outside the pattern an assembled value of 0, so a
    // derivative missing from the pattern shows up as a mismatch.
    std::fill(assembled.begin(), assembled.end(), 0.0);
    for (int64_t k = start[c]; k < start[c + 1]; ++k) assembled[rows[k]] = values[k];
    const double columnSize = typical[c];
    for (int64_t r = 0; r < n; ++r) {
      const double d = (plus[r] - minus[r]) / (2 * h);
      const double a = assembled[r];
      // Rounding in the difference itself, which no Jacobian can match.
      const double noise = 64 * 2.2e-16 * (std::abs(plus[r]) + std::abs(minus[r])) / (2 * h);
      // Dividing by the column size turns the row's scale back into a derivative: row scale 10,
      // column size 2 and floor 1e-5 give 5e-5.
      const double zero = floor * rowScale[r] / columnSize;
      const double size = std::max({std::abs(a), std::abs(d), zero});
      if (size == 0) continue;
      const double error = std::max(std::abs(a - d) - noise, 0.0) / size;
      // A non-finite error is stored as infinity, which sorts first; a NaN would break the
      // ordering that sort relies on.
      if (error > 1e-4 || !std::isfinite(error))
        found.push_back({system.rowName(r), system.columnName(c), a, d, std::isfinite(error) ? error : INFINITY});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const JacobianMismatch& x, const JacobianMismatch& y) { return x.error > y.error; });
  if (found.size() > count) found.resize(count);
  return found;
}

StructuralRank structuralRank(const System& system) {
  const int64_t n = system.size();
  const auto& start = system.columnStart();
  const auto& rows = system.rowIndex();
  std::vector<int64_t> rowMatch(static_cast<std::size_t>(n), -1), columnMatch(static_cast<std::size_t>(n), -1);
  // Holds the root of the search that last reached the column, so the marks need no clearing
  // between searches.
  std::vector<int64_t> visited(static_cast<std::size_t>(n), -1);
  // Augmenting paths, iteratively (depth-first with an explicit stack).
  auto augment = [&](int64_t root) {
    std::vector<std::pair<int64_t, int64_t>> stack{{root, start[root]}};
    std::vector<int64_t> path;
    visited[root] = root;
    while (!stack.empty()) {
      auto& [c, k] = stack.back();
      if (k == start[c + 1]) {
        stack.pop_back();
        continue;
      }
      // The position advances before a deeper column is pushed, so the search resumes at the next
      // entry after a dead end. The references c and k must not be used after push_back, which may
      // move the stack.
      const int64_t r = rows[k++];
      if (rowMatch[r] < 0) {
        // Unwind: each column on the stack takes the row it reached.
        int64_t row = r;
        // If column 0 holds row 0 and also has row 1, and column 1 has only row 0, the search from
        // column 1 ends at row 1: column 0 takes row 1 and hands row 0 down to column 1.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
          const int64_t col = it->first;
          const int64_t previous = columnMatch[col];
          columnMatch[col] = row;
          rowMatch[row] = col;
          row = previous;
        }
        return true;
      }
      const int64_t next = rowMatch[r];
      if (visited[next] != root) {
        visited[next] = root;
        stack.push_back({next, start[next]});
      }
    }
    return false;
  };
  StructuralRank result;
  // One search per column is enough, since augmenting never unmatches a column and a root that
  // failed cannot succeed later.
  for (int64_t c = 0; c < n; ++c)
    if (augment(c)) ++result.rank;
  for (int64_t c = 0; c < n; ++c)
    if (columnMatch[c] < 0) result.unmatchedColumns.push_back(system.columnName(c));
  for (int64_t r = 0; r < n; ++r)
    if (rowMatch[r] < 0) result.unmatchedRows.push_back(system.rowName(r));
  return result;
}

}  // namespace reformer::host
