/*
 * Checks an assembled system numerically and structurally, and reports by row and column name. The
 * numerical check steps one unknown at a time through the model, compares the residual's central
 * differences with the assembled Jacobian, and puts the unknown back. The structural check hands
 * only names and pattern to the diagnostics engine for a matching.
 */
#include "system_checks.hpp"

#include "diagnose/engine.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>

namespace reformer::host {

// The row buffers have the length of the unknowns, so the system has to be square. The Jacobian is
// taken once, at the starting point, before anything is stepped.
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
  for (int64_t c = 0; c < n; ++c)
    for (int64_t k = start[c]; k < start[c + 1]; ++k)
      rowScale[rows[k]] = std::max(rowScale[rows[k]], std::abs(values[k]) * typical[c]);
  std::vector<double> plus(static_cast<std::size_t>(n)), minus(static_cast<std::size_t>(n)),
      assembled(static_cast<std::size_t>(n));
  std::vector<JacobianMismatch> found;
  for (int64_t c = 0; c < n; ++c) {
    const double keep = u[c];
    // A step relative to the variable's size: a variable at 0 with typical 2 moves by 2e-6 each
    // way.
    const double h = 1e-6 * typical[c];
    u[c] = keep + h;
    system.scatter(u.data());
    system.residuals(plus.data());
    u[c] = keep - h;
    system.scatter(u.data());
    system.residuals(minus.data());
    // Restored from the kept value, not by adding h back, so rounding does not build up over the
    // columns.
    u[c] = keep;
    system.scatter(u.data());
    std::fill(assembled.begin(), assembled.end(), 0.0);
    for (int64_t k = start[c]; k < start[c + 1]; ++k) assembled[rows[k]] = values[k];
    const double columnSize = typical[c];
    // All rows are visited, so a dependence that the pattern lacks shows up as a = 0 against a
    // nonzero difference.
    for (int64_t r = 0; r < n; ++r) {
      const double d = (plus[r] - minus[r]) / (2 * h);
      const double a = assembled[r];
      // Rounding in the difference itself, which no Jacobian can match.
      const double noise = 64 * 2.2e-16 * (std::abs(plus[r]) + std::abs(minus[r])) / (2 * h);
      // Turns the row's scaled size back into this column's units: floor 1e-5, row scale 100 and
      // column size 2 give 5e-4.
      const double zero = floor * rowScale[r] / columnSize;
      const double size = std::max({std::abs(a), std::abs(d), zero});
      if (size == 0) continue;
      // With a = 2, d = 2.001 and negligible noise the error is about 5e-4, which is above the
      // 1e-4 limit and is listed.
      const double error = std::max(std::abs(a - d) - noise, 0.0) / size;
      // NaN is stored as infinity, because NaN would break the ordering that the sort below relies
      // on.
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
  // The pattern alone: the engine's maximum matching never evaluates.
  diagnostics::System pattern;
  // Rows and columns are counted separately, so a system with data columns can be matched too.
  for (int64_t r = 0; r < system.rows(); ++r) pattern.rowNames.push_back(system.rowName(r));
  for (int64_t c = 0; c < system.size(); ++c) pattern.columnNames.push_back(system.columnName(c));
  pattern.columnStart = system.columnStart();
  pattern.rowIndex = system.rowIndex();
  pattern.residual = [](std::span<const double>, std::span<double>) { return false; };
  pattern.jacobian = [](std::span<const double>, std::span<double>) { return false; };
  diagnostics::Structure found = diagnostics::structure(pattern);
  return {found.structuralRank, std::move(found.unmatchedRows), std::move(found.unmatchedColumns)};
}

}  // namespace reformer::host
