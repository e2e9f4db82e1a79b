// The numbers of a kinetics target: its Jacobian against differences of its
// residuals, the variables that move each value, "R" after "I", and a Newton
// solve with its own structure and Jacobian.
#include "support/finite_difference.hpp"
#include "tools/kinetics_target_check.hpp"
#include "tools/newton.hpp"

#include <cmath>
#include <map>
#include <random>
#include <set>

namespace reformer::check {

// Value m of the J call belongs to entry m of the stored structure, so out must hold at least as
// many values as the structure has entries. The residual function copies each point because
// t_.call takes a mutable vector.
void NumericChecks::jacobianValues(const KineticsOutputs& out) {
  const Structure& s = t_.structure;
  std::vector<support::JacobianEntry> entries;
  for (std::size_t m = 0; m < s.entries.size(); ++m)
    entries.push_back({s.entries[m].first, s.entries[m].second, out.jacobian[m]});
  const auto evaluate = [this](const std::vector<double>& at, std::vector<double>& values) {
    std::vector<double> x = at;
    const KineticsOutputs r = t_.call("R", x);
    for (std::size_t e = 0; e < values.size(); ++e) values[e] = r.residuals[e];
  };
  const support::FdReport fd =
      support::compareWithCentralDifferences(evaluate, t_.c.x, static_cast<std::size_t>(t_.t.equations), entries);
  if (fd.compared > 0) {
    compared_ = true;
    // Once the worst error is NaN it stays NaN, so a later finite error cannot cover it up. If
    // nothing was compared, both members keep their values.
    worstError_ = std::isnan(fd.worst.error) || std::isnan(worstError_) ? NAN : std::max(worstError_, fd.worst.error);
  }
  for (const support::FdComparison& f : fd.failures)
    t_.error("J",
             t_.entriesAt({f.equation, f.position}) + ": J gives " + num(f.analytic) + ", a central difference of R " +
                 num(f.numeric) + " (relative error " + num(f.error) + ")",
             {.equation = f.equation, .position = f.position, .analytic = f.analytic, .numeric = f.numeric,
              .error = f.error});
}

// For every position of x and every equation: does perturbing the variable
// change the value? Compared with the structure both ways.
void NumericChecks::dependencies() {
  const auto equations = static_cast<std::size_t>(t_.t.equations);
  std::set<Entry> moves;
  // The fixed seed repeats the same points on every run, while the reaction number gives each rate
  // target points of its own.
  std::mt19937_64 rng(20240917 + t_.t.reaction);
  std::uniform_real_distribution<double> factor(0.85, 1.15);
  // Sample 0 is the case's own point; the other two scale each variable by a factor between 0.85
  // and 1.15. A derivative that happens to vanish at one point can then still show at another.
  for (int sample = 0; sample < 3; ++sample) {
    std::vector<double> x = t_.c.x;
    if (sample > 0)
      for (double& v : x) v *= factor(rng);
    const KineticsOutputs base = t_.call("R", x);
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double saved = x[k];
      // The floor of 1.0 keeps the step from vanishing: 800 moves by 0.8, but 0 still moves by
      // 0.001.
      const double step = 1e-3 * std::max(std::fabs(saved), 1.0);
      for (double at : {saved + step, saved - step}) {
        x[k] = at;
        const KineticsOutputs moved = t_.call("R", x);
        for (std::size_t e = 0; e < equations; ++e)
          if (!sameBits(moved.residuals[e], base.residuals[e]))
            moves.insert({static_cast<int64_t>(e + 1), static_cast<int64_t>(k + 1)});
      }
      // Putting the saved value back, rather than undoing the step by arithmetic, leaves no
      // rounding behind for the next variable.
      x[k] = saved;
    }
  }
  const std::set<Entry> listed(t_.structure.entries.begin(), t_.structure.entries.end());
  for (const Entry& m : moves)
    if (!listed.count(m))
      t_.error("S", t_.c.describe(m.second) + " moves " + t_.residualName(m.first) + " but has no structure entry",
               {.equation = m.first, .position = m.second});
  // A listed entry that moved nothing is only a warning, because its derivative may be zero just
  // at the sampled points. A movement without an entry is proof of a gap and is an error.
  for (const Entry& e : listed)
    if (!moves.count(e))
      t_.warning("S", t_.entriesAt(e) + ": derivative zero at every sampled point",
                 {.equation = e.first, .position = e.second});
}

void NumericChecks::residualsAfterInitialValues(const std::vector<double>& xAfter) {
  std::vector<double> x = xAfter;
  const KineticsOutputs r = t_.call("R", x);
  // Rounding grows with the size of the terms, so the tolerance follows the largest variable in
  // the structure, and at least 1. A largest value of 800 allows a residual of 8e-10. Positions
  // outside x are skipped.
  double scale = 1.0;
  for (const Entry& e : t_.structure.entries)
    if (e.second >= 1 && e.second <= t_.c.size())
      scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(e.second - 1)]));
  for (std::size_t e = 0; e < static_cast<std::size_t>(t_.t.equations); ++e) {
    const double v = r.residuals[e];
    const auto equation = static_cast<int64_t>(e + 1);
    if (sameBits(v, kCanary)) {
      t_.error("I", "R after I: mode R writes no residual " + std::to_string(e + 1), {.equation = equation});
      break;
    }
    // Written as a negated comparison so that a NaN residual fails too.
    if (!(std::fabs(v) <= 1e-12 * scale))
      t_.error("I", "R after I: residual " + std::to_string(e + 1) + " is " + num(v) + ", not 0 within rounding",
               {.equation = equation, .numeric = v});
  }
}

void NumericChecks::solve() {
  Row& row = t_.row("R");
  SolveResult result;
  const std::vector<int64_t>& unknowns = t_.t.unknowns;
  const std::vector<Entry>& entries = t_.structure.entries;
  const std::size_t n = unknowns.size();
  // Newton's method needs a square system, with as many residuals as unknowns. The usable
  // structure is also what lets the code below index x without a range test.
  if (!t_.structure.usable || static_cast<std::size_t>(t_.t.equations) != n) {
    result.failure = "no usable structure from mode S";
    row.solve = result;
    t_.error("R", "Newton solve from a perturbed start: " + result.failure);
    return;
  }
  std::map<int64_t, std::size_t> column;
  for (std::size_t i = 0; i < n; ++i) column[unknowns[i]] = i;
  std::vector<double> x = t_.c.x;
  double scale = 1.0;
  for (const Entry& e : entries) scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(e.second - 1)]));
  // Only the unknowns are written into the shared x; the other variables keep their case values
  // through the whole solve.
  auto place = [&](const std::vector<double>& u) {
    for (std::size_t i = 0; i < n; ++i) x[static_cast<std::size_t>(unknowns[i] - 1)] = u[i];
  };
  NewtonProblem problem;
  problem.unknowns = n;
  problem.residuals = [&](const std::vector<double>& u, std::vector<double>& r, std::string&) {
    place(u);
    const KineticsOutputs out = t_.call("R", x);
    for (std::size_t e = 0; e < n; ++e) r[e] = out.residuals[e];
    return true;
  };
  problem.jacobian = [&](const std::vector<double>& u, std::vector<double>& J, std::string& why) {
    place(u);
    const KineticsOutputs out = t_.call("J", x);
    // Values are matched to structure entries by index, so a different count would put them in the
    // wrong places; the solve is stopped with a reason instead.
    if (out.count != static_cast<int64_t>(entries.size())) {
      why = "mode J gives " + std::to_string(out.count) + " entries during the solve";
      return false;
    }
    std::fill(J.begin(), J.end(), 0.0);
    for (std::size_t m = 0; m < entries.size(); ++m) {
      const auto [e, k] = entries[m];
      const auto it = column.find(k);
      // J is stored row by row: with n = 8, equation 2 and column 3 land at 1 * 8 + 3 = 11.
      // Entries of variables that are not unknowns are constants here and are left out. Adding
      // rather than assigning sums repeated entries for the same place.
      if (it != column.end()) J[static_cast<std::size_t>(e - 1) * n + it->second] += out.jacobian[m];
    }
    return true;
  };
  problem.name = [&](std::size_t i) { return t_.c.describe(unknowns[i]); };
  std::vector<double> u(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = t_.c.x[static_cast<std::size_t>(unknowns[i] - 1)];
  // The start is moved off the case's values by its relative perturbation, so the solve has a
  // distance to cover even when the case already satisfies the equations.
  perturb(u, t_.c.perturbation);
  result = newton(problem, u, 1e-12 * scale);
  row.solve = result;
  if (!result.converged)
    t_.error("R", "Newton solve from a perturbed start: " + result.failure + " (" + std::to_string(result.iterations) +
                      " iterations, |r| = " + num(result.residualNorm) + ")");
}

}  // namespace reformer::check
