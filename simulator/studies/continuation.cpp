/*
 * Follows the solution of a nonlinear system as one parameter moves along a grid, and flattens the
 * outcome into a table. The warm march keeps one Newton solver throughout: a converged solve
 * leaves a factorisation behind, the tangent is solved from it, and the tangent gives the next
 * trial point. That order matters, because the next solve replaces the factorisation. The cold
 * variant builds a new solver per grid value instead and restarts from the same vector. Both
 * record failed solves separately from the points, and unconverged points carry no solution.
 */
#include "continuation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace reformer::studies {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The tangent dx/dλ at a converged point, with the factorisation of this
// point's last Newton step, or a fresh one if Newton took no step here.
void tangentAt(ParameterisedSystem& system, NewtonSolver& solver, const std::vector<double>& x,
               double lambda, double direction, bool factorisedHere, std::vector<double>& tangent) {
  // The system may supply ∂F/∂λ itself; a false return falls back to differencing.
  if (!system.parameterDerivative(x.data(), lambda, tangent.data()))
    differenceInParameter(system, x.data(), lambda, direction, tangent.data());
  // Newton that accepted its start unchanged leaves factors of an earlier point, or none, so they
  // are computed here before use.
  if (!factorisedHere && !solver.factorAt(x.data(), lambda)) {
    // With a zero tangent `predict` returns x itself, so the next step starts as it would with
    // Predictor::Previous.
    std::fill(tangent.begin(), tangent.end(), 0.0);  // no tangent at a singular point
    return;
  }
  // Solves J·t = -∂F/∂λ in place: the negated derivative goes in as the right-hand side and the
  // tangent comes out.
  for (double& t : tangent) t = -t;
  solver.lu().solve(tangent.data());
}

// x + h·tangent, with the move cut short where a positive unknown would reach zero.
void predict(ParameterisedSystem& system, const std::vector<double>& x, const std::vector<double>& tangent,
             double h, std::vector<double>& out) {
  // One factor shortens the whole move, so its direction is kept. With x = 2 and d = -4 it is
  // 0.9·2/4 = 0.45, and the unknown lands on 0.2, a tenth of its value. A positive unknown already
  // at zero and heading down cancels the move entirely.
  double length = 1.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double d = h * tangent[j];
    if (system.positive(static_cast<int64_t>(j)) && d < 0) length = std::min(length, -0.9 * x[j] / d);
  }
  for (std::size_t j = 0; j < x.size(); ++j) out[j] = x[j] + length * h * tangent[j];
}

void notReached(const SweepOptions& options, int fromGrid, SweepResult& result,
                const char* why = "not reached") {
  // These points keep the defaults onGrid = true and converged = false, which is what makes
  // `complete` false. The reason is stored as the Newton failure because `sweepTable` prints that
  // as the status.
  for (int k = fromGrid; k <= options.steps; ++k) {
    SweepPoint p;
    p.lambda = gridValue(options, k);
    p.newton.failure = why;
    result.points.push_back(std::move(p));
  }
}

void note(const SweepOptions& options, const std::string& text) {
  if (options.progress) options.progress->note(text);
}

std::string describe(const SweepFailure& f) {
  char line[160];
  // Only the numbers go through the fixed buffer; the failure text and row name, of unknown
  // length, are appended as strings.
  std::snprintf(line, sizeof line, "point %.9g (from %.9g) failed after %ld Newton iterations: ", f.lambda,
                f.from, f.newton.iterations);
  return line + f.newton.failure + " (largest residual " + f.newton.worstRow + ")";
}

}  // namespace

double gridValue(const SweepOptions& options, int k) {
  // Returned as given rather than computed, so rounding cannot leave the sweep just short of its
  // end.
  if (k >= options.steps) return options.to;
  return options.from + (options.to - options.from) * k / options.steps;
}

long SweepResult::iterations() const {
  // Iterations spent in failed attempts are not in this sum; they stay in `failures`.
  long n = 0;
  for (const SweepPoint& p : points)
    if (p.converged) n += p.newton.iterations;
  return n;
}

SweepResult sweep(ParameterisedSystem& system, std::vector<double> start, const SweepOptions& options) {
  if (options.steps < 1) throw std::invalid_argument("a sweep needs at least one step");
  const auto sweepStart = Clock::now();
  SweepResult result;
  NewtonSolver solver(system);
  std::vector<double> x = std::move(start), trial(x.size()), tangent(x.size(), 0.0);
  // Lets one comparison below serve rising and falling sweeps alike.
  const double direction = options.to >= options.from ? 1.0 : -1.0;
  const double gridStep = (options.to - options.from) / options.steps;
  int done = 0;

  // Each return below goes through here, since the solver's KLU counts are copied into the result
  // only at this point. Points reached by halved steps do not bear on `complete`.
  auto finish = [&] {
    result.analyses = solver.lu().analyses();
    result.factorisations = solver.lu().factorisations();
    result.refactorisations = solver.lu().refactorisations();
    result.complete = std::all_of(result.points.begin(), result.points.end(),
                                  [](const SweepPoint& p) { return p.converged || !p.onGrid; });
    result.seconds = since(sweepStart);
    if (options.progress) options.progress->finish();
    return result;
  };

  // The first point, from the given start.
  {
    const auto t0 = Clock::now();
    solver.scaleRowsAt(x.data(), options.from);
    SweepPoint p;
    p.lambda = options.from;
    p.newton = solver.solve(x.data(), options.from, options.newton);
    // There is no earlier solution to halve the step towards, so a failure here ends the sweep
    // with the whole grid listed as not reached.
    if (!p.newton.converged) {
      result.failures.push_back({options.from, options.from, p.newton});
      note(options, describe(result.failures.back()));
      notReached(options, 0, result);
      return finish();
    }
    if (options.predictor == Predictor::Tangent)
      tangentAt(system, solver, x, options.from, direction, p.newton.iterations > 0, tangent);
    p.converged = true;
    p.x = x;
    p.seconds = since(t0);
    result.points.push_back(p);
    if (options.observer) options.observer(result.points.back());
    if (options.progress) options.progress->update(++done, p.lambda, p.newton.iterations);
  }
  // Whether the sweep ends here, before grid value `k`, at the caller's word.
  auto stopped = [&](int k) {
    // Once the last grid value is done `stop` is no longer asked, so a finished sweep is never
    // marked interrupted.
    if (k > options.steps || !options.stop || !options.stop()) return false;
    result.interrupted = true;
    notReached(options, k, result, "interrupted");
    return true;
  };
  if (stopped(1)) return finish();

  double lambda = options.from;
  int level = 0, retries = 0;  // the step is gridStep / 2^level
  double spent = 0;            // seconds of failed attempts towards the next point
  // `k` is the next grid value to reach and advances only on landing there; halved steps and
  // retries repeat the loop with the same `k`.
  for (int k = 1; k <= options.steps;) {
    const double target = gridValue(options, k);
    double next = lambda + gridStep / std::ldexp(1.0, level);
    // A step that reaches the grid value (to rounding) lands on it exactly.
    const bool onGrid = direction * (next - target) >= -1e-12 * std::abs(gridStep);
    // The step can regrow past the target. With a grid step of 1 from 0, a failure at 1 leads to
    // 0.5; the level then returns to 0, `next` becomes 1.5 and is pulled back to 1.
    if (onGrid) next = target;
    const auto t0 = Clock::now();
    if (options.predictor == Predictor::Tangent)
      predict(system, x, tangent, next - lambda, trial);
    else
      trial = x;
    NewtonResult newton = solver.solve(trial.data(), next, options.newton);
    // Newton worked on `trial`, so `x`, `lambda` and `tangent` still describe the last converged
    // point and the retry starts from there.
    if (!newton.converged) {
      spent += since(t0);
      result.failures.push_back({lambda, next, newton});
      note(options, describe(result.failures.back()) + (level < options.maxHalvings ? "; halving the step" : ""));
      ++retries;
      // With maxHalvings = 10 the smallest step tried is gridStep/1024; with 0 the first failure
      // ends the sweep.
      if (++level > options.maxHalvings) {
        note(options, "stopped: the step would fall below the smallest allowed");
        notReached(options, k, result);
        return finish();
      }
      continue;
    }
    x = trial;
    lambda = next;
    if (options.predictor == Predictor::Tangent)
      tangentAt(system, solver, x, lambda, direction, newton.iterations > 0, tangent);
    SweepPoint p;
    p.lambda = lambda;
    p.onGrid = onGrid;
    p.converged = true;
    p.retries = retries;
    p.newton = newton;
    p.x = x;
    // Failed attempts are charged to the point they led to. The observer runs later and is not
    // counted.
    p.seconds = spent + since(t0);
    result.points.push_back(std::move(p));
    if (options.observer) options.observer(result.points.back());
    spent = 0;
    retries = 0;
    level = std::max(level - 1, 0);  // grow back towards the grid step
    if (onGrid) {
      ++k;
      if (options.progress) options.progress->update(++done, lambda, newton.iterations);
    }
    // `k` has already moved past a grid value just reached, so only values still ahead get marked
    // interrupted.
    if (stopped(k)) return finish();
  }
  return finish();
}

SweepResult coldSweep(ParameterisedSystem& system, const std::vector<double>& start,
                      const SweepOptions& options) {
  if (options.steps < 1) throw std::invalid_argument("a sweep needs at least one step");
  const auto sweepStart = Clock::now();
  SweepResult result;
  // A failure does not end this loop, and neither the predictor, halving nor `stop` plays a part,
  // so there is exactly one point per grid value.
  for (int k = 0; k <= options.steps; ++k) {
    const auto t0 = Clock::now();
    NewtonSolver solver(system);
    SweepPoint p;
    p.lambda = gridValue(options, k);
    p.x = start;
    solver.scaleRowsAt(p.x.data(), p.lambda);
    p.newton = solver.solve(p.x.data(), p.lambda, options.newton);
    p.converged = p.newton.converged;
    p.seconds = since(t0);
    result.analyses += solver.lu().analyses();
    result.factorisations += solver.lu().factorisations();
    result.refactorisations += solver.lu().refactorisations();
    if (!p.converged) {
      result.failures.push_back({p.lambda, p.lambda, p.newton});
      note(options, describe(result.failures.back()));
      // Drops the unconverged iterate to keep the rule that `x` is empty without convergence.
      p.x.clear();
    } else if (options.observer) {
      options.observer(p);
    }
    result.points.push_back(std::move(p));
    // `p` has been moved from, so the figures are read from the stored point.
    if (options.progress) options.progress->update(k + 1, result.points.back().lambda,
                                                   result.points.back().newton.iterations);
  }
  result.complete = result.failures.empty();
  result.seconds = since(sweepStart);
  if (options.progress) options.progress->finish();
  return result;
}

Table sweepTable(const SweepResult& result, const Column& parameter,
                 const std::vector<std::pair<Column, int64_t>>& unknowns) {
  std::vector<Column> columns{parameter,           {"status", ""},       {"on_grid", ""},
                              {"retries", ""},     {"newton_iterations", ""},
                              {"scaled_residual", "-"}, {"seconds", "s"}};
  for (const auto& u : unknowns) columns.push_back(u.first);
  Table table(std::move(columns));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const SweepPoint& p : result.points) {
    std::vector<Table::Cell> row{p.lambda,
                                 p.converged ? std::string("converged") : p.newton.failure,
                                 p.onGrid ? 1.0 : 0.0,
                                 static_cast<double>(p.retries),
                                 static_cast<double>(p.newton.iterations),
                                 p.converged ? p.newton.scaledNorm : nan,
                                 p.seconds};
    // The test on `converged` also guards the indexing, as `x` is empty otherwise. The indices
    // come from the caller unchecked.
    for (const auto& u : unknowns)
      row.push_back(p.converged ? p.x[static_cast<std::size_t>(u.second)] : nan);
    table.addRow(std::move(row));
  }
  return table;
}

}  // namespace reformer::studies
