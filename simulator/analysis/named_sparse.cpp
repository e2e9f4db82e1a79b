/*
 * Checks a host's system before the analyses index into it, and reduces its Jacobian to the
 * columns that are not fixed. Validation has to come first, because the selection of unknown
 * columns reads the fixed flags without checking their size. A failed check throws, and the system
 * is never modified.
 */
#include "named_sparse.hpp"

#include <stdexcept>
#include <string>

namespace reformer::diagnostics::detail {

namespace {

[[noreturn]] void reject(const std::string& why) { throw std::invalid_argument("diagnostics: " + why); }

}  // namespace

void validate(const System& system) {
  const auto m = std::ssize(system.rowNames);
  const auto n = std::ssize(system.columnNames);
  const auto& pattern = system.pattern;
  const auto& start = pattern.columnStart;
  if (pattern.rows != m || pattern.columns != n)
    reject("the pattern is " + std::to_string(pattern.rows) + " by " + std::to_string(pattern.columns) + " for " +
           std::to_string(m) + " rows and " + std::to_string(n) + " columns");
  if (!pattern.values.empty()) reject("the pattern has values: the Jacobian gives them");
  // Precedes front() and back(), which need a non-empty vector: n + 1 is at least one even without
  // columns.
  if (std::ssize(start) != n + 1)
    reject("the pattern has " + std::to_string(start.size()) + " column starts for " + std::to_string(n) +
           " columns");
  if (start.front() != 0 || start.back() != pattern.nonZeros())
    reject("the column starts do not span the row indices");
  // Empty means not given, and passes. With n = 3, sizes 0 and 3 are accepted and 2 is rejected.
  auto sized = [](const auto& v, std::int64_t size) { return v.empty() || std::ssize(v) == size; };
  if (!sized(system.lower, n) || !sized(system.upper, n) || !sized(system.fixed, n))
    reject("bounds or fixed flags are not one per column");
  if (!sized(system.rowScales, m)) reject("row scales are not one per row");
  if (!system.residual || !system.jacobian) reject("the residual and the Jacobian are both needed");
  // The last column in which each row appeared, so nothing is cleared between columns. A row from
  // column 0 holds 0 and passes once in column 1; a second entry there finds 1 and is rejected.
  std::vector<std::int64_t> seen(m, -1);
  for (std::int64_t j = 0; j < n; ++j) {
    const auto& column = system.columnNames[j];
    if (start[j + 1] < start[j]) reject("the column starts decrease at column " + column);
    for (auto p = start[j]; p < start[j + 1]; ++p) {
      const auto i = pattern.rowIndex[p];
      if (i < 0 || i >= m) reject("column " + column + " has row " + std::to_string(i) + ", out of range");
      if (seen[i] == j) reject("column " + column + " has row " + system.rowNames[i] + " twice");
      seen[i] = j;
    }
  }
}

void validatePoint(const System& system, std::span<const double> x) {
  if (x.size() != system.columnNames.size())
    reject("the point has " + std::to_string(x.size()) + " values for " + std::to_string(system.columnNames.size()) +
           " columns");
}

// Position k in the result is column k of unknownPart, so callers map reduced columns back through
// it. Fixed flags 0, 1, 0 give 0, 2.
std::vector<std::int64_t> unknownColumns(const System& system) {
  std::vector<std::int64_t> unknown;
  for (std::int64_t j = 0; j < std::ssize(system.columnNames); ++j)
    if (system.fixed.empty() || !system.fixed[j]) unknown.push_back(j);
  return unknown;
}

sparse::Csc unknownPart(const System& system, std::span<const double> values) {
  return sparse::selectColumns(system.pattern, unknownColumns(system), values);
}

}  // namespace reformer::diagnostics::detail
