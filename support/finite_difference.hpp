// Checks analytic Jacobian entries against central finite differences.
//
// An entry names an equation (counted from 1) and a variable position in x
// (counted from 1). Entries that share both are added up first, as a host adds
// repeated structure entries. Each sum is compared with a central difference
// of that equation's value with respect to that variable, with a step
// relative to the variable, and passes when
//   |analytic - numeric| <= max(rtol * |analytic|, rtol * |numeric|, atol).
//
// checkKineticsDerivatives runs the whole check for one kinetics entry point:
// its structure (mode "S"), its values (mode "J") and its residuals or rate
// (mode "R"), so that a count or an entry that disagrees is caught in one place.
//
// This is the library's own check, for its tests and its check tool: it calls
// one entry point with the calling convention of the library (equations and
// positions counted from 1, triplets that may repeat) and needs nothing but
// this header. A whole assembled system, with named rows and columns, is
// audited by the diagnostics engine of the reference host instead; the host's
// programs do not use this header, and the library's tests and check tool do
// not depend on the engine, which lives with the host and needs SuiteSparse
// and JSON.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace reformer::support {

struct JacobianEntry {
  int64_t equation;  //!< counted from 1
  int64_t position;  //!< position in x, counted from 1
  double value;      //!< analytic derivative
};

struct FdOptions {
  double relativeStep = 6.0e-6;  //!< step = relativeStep * max(|x|, 1)
  double rtol = 1.0e-5;
  double atol = 1.0e-8;
};

struct FdComparison {
  int64_t equation = 0;
  int64_t position = 0;
  double analytic = 0;
  double numeric = 0;
  double error = 0;  //!< |analytic - numeric| / max(|analytic|, |numeric|, atol / rtol)
  bool ok = true;
};

struct FdReport {
  bool ok = true;
  FdComparison worst;                 //!< the comparison with the largest error
  std::vector<FdComparison> failures;  //!< every comparison that failed
  std::size_t compared = 0;
};

// `evaluate(x, values)` writes the value of every equation into `values`
// (values[e - 1] for equation e); `equations` is their number.
using Evaluate = std::function<void(const std::vector<double>& x, std::vector<double>& values)>;

inline FdReport compareWithCentralDifferences(const Evaluate& evaluate, std::vector<double> x,
                                              std::size_t equations,
                                              const std::vector<JacobianEntry>& entries,
                                              const FdOptions& options = {}) {
  std::map<std::pair<int64_t, int64_t>, double> sums;  // (equation, position) -> sum
  for (const JacobianEntry& e : entries) sums[{e.equation, e.position}] += e.value;

  FdReport report;
  std::vector<double> up(equations), down(equations);
  for (const auto& [key, analytic] : sums) {
    const auto [equation, position] = key;
    if (position < 1 || position > static_cast<int64_t>(x.size()) || equation < 1 ||
        equation > static_cast<int64_t>(equations)) {  // an entry outside x or the equations
      FdComparison c{equation, position, analytic, std::numeric_limits<double>::quiet_NaN()};
      c.error = std::numeric_limits<double>::infinity();
      c.ok = false;
      ++report.compared;
      report.ok = false;
      report.failures.push_back(c);
      report.worst = c;
      continue;
    }
    double& xk = x[static_cast<std::size_t>(position - 1)];
    const double saved = xk;
    const double step = options.relativeStep * std::max(std::fabs(saved), 1.0);
    const double above = saved + step;
    const double below = saved - step;
    xk = above;
    evaluate(x, up);
    xk = below;
    evaluate(x, down);
    xk = saved;
    const std::size_t row = static_cast<std::size_t>(equation - 1);
    const double numeric = (up[row] - down[row]) / (above - below);

    FdComparison c{equation, position, analytic, numeric};
    const double scale =
        std::max({std::fabs(analytic), std::fabs(numeric), options.atol / options.rtol});
    c.error = std::fabs(analytic - numeric) / scale;
    c.ok = c.error <= options.rtol;  // NaN fails
    ++report.compared;
    if (!c.ok) {
      report.ok = false;
      report.failures.push_back(c);
    }
    if (!(c.error <= report.worst.error) || report.compared == 1) report.worst = c;
  }
  return report;
}

// One kinetics entry point at fixed integer and logical arguments, seen
// through its three modes; only x varies.
struct KineticsModes {
  std::size_t equations = 1;  //!< 1 for the rate routine
  //! Mode "S": (equation, position) of every entry, in order.
  std::function<std::vector<std::pair<int64_t, int64_t>>()> structure;
  //! Mode "J" at x: the value of every entry, in order.
  std::function<std::vector<double>(const std::vector<double>& x)> jacobian;
  //! Mode "R" at x: the rate or the residual of every equation.
  Evaluate values;
};

struct KineticsCheck {
  std::size_t structureCount = 0;
  std::size_t jacobianCount = 0;
  FdReport differences;
  bool countsAgree() const { return structureCount == jacobianCount; }
  bool ok() const { return countsAgree() && differences.ok; }
};

// Pairs the k-th "J" value with the k-th "S" entry and compares the sums at
// each (equation, position) with central differences of mode "R".
inline KineticsCheck checkKineticsDerivatives(const KineticsModes& modes,
                                              const std::vector<double>& x,
                                              const FdOptions& options = {}) {
  const auto structure = modes.structure();
  const auto values = modes.jacobian(x);
  KineticsCheck check;
  check.structureCount = structure.size();
  check.jacobianCount = values.size();
  if (!check.countsAgree()) {
    check.differences.ok = false;
    return check;
  }
  std::vector<JacobianEntry> entries;
  entries.reserve(structure.size());
  for (std::size_t i = 0; i < structure.size(); ++i)
    entries.push_back({structure[i].first, structure[i].second, values[i]});
  check.differences = compareWithCentralDifferences(modes.values, x, modes.equations, entries, options);
  return check;
}

}  // namespace reformer::support
