// The derivative audit: every analytic entry against differences of the
// residual, with structurally orthogonal columns perturbed together.
#include "named_sparse.hpp"
#include "support/coloured_differences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace reformer::diagnostics {

namespace {

// How one column is stepped: central (f(x + h) - f(x - h)) / 2h, or, where a
// bound leaves no room on one side, one-sided s (-3 f(x) + 4 f(x + s h) - f(x + 2 s h)) / 2h.
struct Step {
  double h = 0;
  double direction = 0;  // 0 central, +1 or -1 one-sided
};

// More flagged columns than this are a host's faulty derivatives, not
// switches within a step: their sides are not examined.
constexpr std::size_t kMostSidedColumns = 256;

Step stepFor(const System& system, std::span<const double> x, std::int64_t j, double relative) {
  const double h = relative * std::max(1.0, std::fabs(x[j]));
  const double inf = std::numeric_limits<double>::infinity();
  const double down = x[j] - (system.lower.empty() ? -inf : system.lower[j]);
  const double up = (system.upper.empty() ? inf : system.upper[j]) - x[j];
  if (down >= h && up >= h) return {h, 0};
  if (up >= 2 * h) return {h, 1};
  if (down >= 2 * h) return {h, -1};
  return up >= down ? Step{up / 2, 1} : Step{down / 2, -1};  // a narrow box: what room there is
}

}  // namespace

Audit audit(const System& system, std::span<const double> x, const Options& options) {
  detail::validate(system);
  detail::validatePoint(system, x);
  const auto m = std::ssize(system.rowNames);
  const auto n = std::ssize(system.columnNames);
  const auto& pattern = system.pattern;
  Audit result;
  std::vector<double> analytic(pattern.rowIndex.size());
  std::vector<double> f0(m);
  if (!system.jacobian(x, analytic)) {
    result.failure = "the Jacobian cannot be formed at the point";
    return result;
  }
  if (!system.residual(x, f0)) {
    result.failure = "the residual cannot be formed at the point";
    return result;
  }
  ++result.evaluations;
  std::vector<double> rowLargest(m, 0);
  for (std::size_t p = 0; p < analytic.size(); ++p)
    rowLargest[pattern.rowIndex[p]] = std::max(rowLargest[pattern.rowIndex[p]], std::fabs(analytic[p]));
  std::vector<Step> steps(n);
  for (std::int64_t j = 0; j < n; ++j) steps[j] = stepFor(system, x, j, options.auditStep);

  // f at x + the first and the second displacement of every column of a group.
  std::vector<double> f1(m), f2(m), moved(x.begin(), x.end());
  auto evaluate = [&](const std::vector<std::int64_t>& group) {
    for (int which = 1; which <= 2; ++which) {
      for (const auto j : group) {
        const auto& s = steps[j];
        moved[j] = x[j] + (s.direction == 0 ? (which == 1 ? s.h : -s.h) : which * s.direction * s.h);
      }
      const bool ok = system.residual(moved, which == 1 ? f1 : f2);
      for (const auto j : group) moved[j] = x[j];
      ++result.evaluations;
      if (!ok) {
        result.failure = "the residual cannot be formed on a step of " + system.columnNames[group.front()] +
                         (group.size() > 1 ? " and " + std::to_string(group.size() - 1) + " other columns" : "");
        return false;
      }
    }
    return true;
  };
  auto difference = [&](std::int64_t i, std::int64_t j) {
    const auto& s = steps[j];
    if (s.direction == 0) return (f1[i] - f2[i]) / (2 * s.h);
    return s.direction * (-3 * f0[i] + 4 * f1[i] - f2[i]) / (2 * s.h);
  };
  auto error = [&](double a, double d, std::int64_t i) {
    if (!std::isfinite(a) || !std::isfinite(d)) return std::numeric_limits<double>::infinity();
    const double scale = std::max({std::fabs(a), std::fabs(d), options.auditFloor * rowLargest[i]});
    return scale > 0 ? std::fabs(a - d) / scale : 0.0;
  };
  // A row that moves although no column of the group has an entry in it:
  // beyond rounding, and beyond the floor of the row's entries.
  auto movedWithout = [&](std::int64_t i, double h) {
    const double change = std::max(std::fabs(f1[i] - f0[i]), std::fabs(f2[i] - f0[i]));
    const double size = std::max({std::fabs(f0[i]), std::fabs(f1[i]), std::fabs(f2[i])});
    return change > 64 * std::numeric_limits<double>::epsilon() * size &&
           change / h > options.auditFloor * rowLargest[i];
  };

  // Coloured: no two columns of a colour share a row; an empty column joins
  // the first colour, so that it is stepped too.
  std::vector<std::vector<std::int64_t>> colours;
  if (options.colouredAudit)
    colours = support::columnGroups(support::PatternView{m, pattern.columnStart, pattern.rowIndex},
                                    support::EmptyColumns::Join);
  else
    for (std::int64_t j = 0; j < n; ++j) colours.push_back({j});
  // A fixed column that the pattern leaves empty is one whose derivatives the
  // host does not give: it is not stepped.
  for (auto& group : colours)
    std::erase_if(group, [&](std::int64_t j) {
      return !system.fixed.empty() && system.fixed[j] && pattern.columnStart[j] == pattern.columnStart[j + 1];
    });
  std::erase_if(colours, [](const auto& group) { return group.empty(); });
  result.colours = std::ssize(colours);

  // Each colour's entries; a colour with a flagged entry or a row that moves
  // outside its pattern is stepped again one column at a time, so that an
  // entry missing from the pattern is named, not blamed on a column that shares
  // its row and colour.
  struct Checked {
    std::int64_t entry, column;
    double difference, error;
  };
  std::vector<Checked> entries;  // named only when listed
  std::vector<std::int64_t> stamp(m, -1);  // the last column whose pattern has the row
  auto examine = [&](std::int64_t j, std::vector<Checked>& found) {
    bool flagged = false;
    for (auto p = pattern.columnStart[j]; p < pattern.columnStart[j + 1]; ++p) {
      const auto i = pattern.rowIndex[p];
      stamp[i] = j;
      const double d = difference(i, j);
      found.push_back({p, j, d, error(analytic[p], d, i)});
      flagged |= found.back().error > options.auditTolerance;
    }
    return flagged;
  };
  // After a step of column j alone: the rows outside its pattern that move.
  auto findMissing = [&](std::int64_t j) {
    for (std::int64_t i = 0; i < m; ++i) {
      if (stamp[i] == j || !movedWithout(i, steps[j].h)) continue;
      const double d = difference(i, j);
      const double e = error(0, d, i);
      if (e > options.auditTolerance) result.missing.push_back({system.rowNames[i], system.columnNames[j], 0, d, e});
    }
  };
  for (const auto& group : colours) {
    if (!evaluate(group)) return result;
    std::vector<Checked> found;
    bool suspicious = false;
    std::vector<char> covered(m, 0);
    double smallest = std::numeric_limits<double>::infinity();
    for (const auto j : group) {
      suspicious |= examine(j, found);
      smallest = std::min(smallest, steps[j].h);
      for (auto p = pattern.columnStart[j]; p < pattern.columnStart[j + 1]; ++p) covered[pattern.rowIndex[p]] = 1;
    }
    for (std::int64_t i = 0; i < m && !suspicious; ++i) suspicious = !covered[i] && movedWithout(i, smallest);
    if (suspicious && group.size() > 1) {
      found.clear();
      for (const auto j : group) {
        if (!evaluate({j})) return result;
        examine(j, found);
        findMissing(j);
      }
    } else if (suspicious) {
      findMissing(group.front());
    }
    entries.insert(entries.end(), found.begin(), found.end());
  }
  // The flagged entries' columns stepped to one side at a time.
  std::vector<std::int64_t> flaggedColumns;
  for (const auto& e : entries)
    if (e.error > options.auditTolerance) flaggedColumns.push_back(e.column);
  std::sort(flaggedColumns.begin(), flaggedColumns.end());
  flaggedColumns.erase(std::unique(flaggedColumns.begin(), flaggedColumns.end()), flaggedColumns.end());
  if (flaggedColumns.size() > kMostSidedColumns) flaggedColumns.clear();  // a faulty host, not a switch
  std::vector<double> fQuarter(m), fHalf(m), fOne(m), fTwo(m);
  for (const auto j : flaggedColumns) {
    // Per side, below (-1) and above (+1), where the bounds leave room for
    // 2h, the side's slope by two second-order differences, at h and at h / 2:
    // through f(x) when those agree, else (a jump at x itself, as a ratio of
    // two flows that are zero has) through the side's points alone,
    // s (-4 f(x + s t/2) + 5 f(x + s t) - f(x + 2 s t)) / t for t = h, h/2.
    struct Side {
      bool room = false;
      std::vector<double> full, half;  // per entry of column j
    };
    Side sides[2];
    const double h = options.auditStep * std::max(1.0, std::fabs(x[j]));
    const double inf = std::numeric_limits<double>::infinity();
    const double room[2] = {x[j] - (system.lower.empty() ? -inf : system.lower[j]),
                            (system.upper.empty() ? inf : system.upper[j]) - x[j]};
    for (int k = 0; k < 2; ++k) {
      const double s = k == 0 ? -1.0 : 1.0;
      if (!(room[k] >= 2 * h)) continue;
      bool ok = true;
      for (auto [t, f] : {std::pair{0.25, &fQuarter}, {0.5, &fHalf}, {1.0, &fOne}, {2.0, &fTwo}}) {
        moved[j] = x[j] + s * t * h;
        ok = ok && system.residual(moved, *f);
        ++result.evaluations;
      }
      moved[j] = x[j];
      if (!ok) continue;
      sides[k].room = true;
      for (auto p = pattern.columnStart[j]; p < pattern.columnStart[j + 1]; ++p) {
        const auto i = pattern.rowIndex[p];
        double full = s * (-3 * f0[i] + 4 * fOne[i] - fTwo[i]) / (2 * h);
        double half = s * (-3 * f0[i] + 4 * fHalf[i] - fOne[i]) / h;
        if (error(full, half, i) > options.auditTolerance) {
          full = s * (-4 * fHalf[i] + 5 * fOne[i] - fTwo[i]) / h;
          half = s * (-4 * fQuarter[i] + 5 * fHalf[i] - fOne[i]) / (h / 2);
        }
        sides[k].full.push_back(full);
        sides[k].half.push_back(half);
      }
    }
    for (auto& e : entries) {
      if (e.column != j || e.error <= options.auditTolerance) continue;
      const auto q = static_cast<std::size_t>(e.entry - pattern.columnStart[j]);
      const auto i = pattern.rowIndex[e.entry];
      bool consistent[2] = {false, false};
      for (int k = 0; k < 2; ++k)
        consistent[k] = sides[k].room && error(sides[k].full[q], sides[k].half[q], i) <= options.auditTolerance;
      if (consistent[0] && consistent[1] && error(sides[0].half[q], sides[1].half[q], i) > options.auditTolerance) {
        result.kinks.push_back(
            {system.rowNames[i], system.columnNames[j], analytic[e.entry], sides[0].half[q], sides[1].half[q]});
        e.error = 0;
        continue;
      }
      for (int k = 0; k < 2; ++k)
        if (consistent[k] && error(analytic[e.entry], sides[k].half[q], i) <= options.auditTolerance) {
          e.difference = sides[k].half[q];
          e.error = error(analytic[e.entry], e.difference, i);
          ++result.oneSided;
          break;
        }
    }
  }

  result.entries = std::ssize(entries);
  result.flagged = std::count_if(entries.begin(), entries.end(),
                                 [&](const Checked& e) { return e.error > options.auditTolerance; });
  const auto listed = std::min<std::size_t>(entries.size(), static_cast<std::size_t>(std::max(0, options.auditWorst)));
  std::partial_sort(entries.begin(), entries.begin() + listed, entries.end(), [](const Checked& a, const Checked& b) {
    return a.error > b.error || (a.error == b.error && a.entry < b.entry);
  });
  for (std::size_t k = 0; k < listed; ++k) {
    const auto& e = entries[k];
    result.worst.push_back({system.rowNames[pattern.rowIndex[e.entry]], system.columnNames[e.column], analytic[e.entry],
                            e.difference, e.error});
  }
  return result;
}

}  // namespace reformer::diagnostics
