/*
 * Solves F(x, λ) = 0 at a fixed λ by damped Newton steps, and estimates ∂F/∂λ by differencing. A
 * step factorises the Jacobian, is shortened for positive unknowns, then halved until the scaled
 * residual falls enough. The row scales enter both the convergence test and the merit function and
 * change only in scaleRowsAt, so a caller who wants scaling calls that before solve. Work vectors
 * and the factorisation are members reused between calls, so a solver can serve one solve at a
 * time.
 */
#include "newton.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reformer::studies {

namespace {
// Sufficient decrease of the merit function along the Newton direction.
constexpr double armijo = 1e-4;
// Fraction of the distance to zero that a positive unknown may travel.
constexpr double toBoundary = 0.99;

bool finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

// Returns its argument so that the check can run inside the initialiser list, before lu_ is built
// on the pattern.
const sparse::Csc& ascending(const sparse::Csc& pattern) {
  pattern.check(sparse::Csc::Rows::Ascending);
  return pattern;
}

// AMD (KLU's default) on each block, and the analysis from the process's
// store: every solver on one pattern (the points of a cold sweep, repeated
// sweeps, the host's own solve of the same system) analyses it once.
sparse::KluOptions shared() {
  sparse::KluOptions o;
  o.shareAnalysis = true;
  return o;
}
}  // namespace

NewtonSolver::NewtonSolver(ParameterisedSystem& system)
    : system_(system),
      lu_(ascending(system.pattern()), shared()),
      rowScale_(static_cast<std::size_t>(system.size()), 1.0),
      values_(static_cast<std::size_t>(system.pattern().nonZeros())),
      f_(rowScale_.size()),
      trialF_(rowScale_.size()),
      step_(rowScale_.size()),
      trial_(rowScale_.size()) {}

void NewtonSolver::scaleRowsAt(const double* x, double lambda) {
  const sparse::Csc& p = system_.pattern();
  system_.jacobian(x, lambda, values_.data());
  std::vector<double> largest(rowScale_.size(), 0.0);
  for (int64_t j = 0; j < p.columns; ++j)
    for (int64_t k = p.columnStart[static_cast<std::size_t>(j)];
         k < p.columnStart[static_cast<std::size_t>(j + 1)]; ++k) {
      // Entries are weighted by the typical size of their unknown: a 4 against a typical value of
      // 500 counts as 2000, and if that is the row's largest its scale becomes 0.0005.
      auto& l = largest[static_cast<std::size_t>(p.rowIndex[static_cast<std::size_t>(k)])];
      l = std::max(l, std::abs(values_[static_cast<std::size_t>(k)]) * system_.typical(j));
    }
  // A row whose largest entry is zero or infinite keeps scale 1, which avoids a division by zero
  // or a scale of zero.
  for (std::size_t i = 0; i < largest.size(); ++i)
    rowScale_[i] = largest[i] > 0 && std::isfinite(largest[i]) ? 1.0 / largest[i] : 1.0;
}

double NewtonSolver::scaledNorm(const std::vector<double>& f) const {
  double norm = 0;
  for (std::size_t i = 0; i < f.size(); ++i) norm = std::max(norm, std::abs(rowScale_[i] * f[i]));
  return norm;
}

// The line search lowers this sum of squares, while convergence is judged on the largest single
// residual in scaledNorm.
double NewtonSolver::merit(const std::vector<double>& f) const {
  double sum = 0;
  for (std::size_t i = 0; i < f.size(); ++i) sum += (rowScale_[i] * f[i]) * (rowScale_[i] * f[i]);
  return 0.5 * sum;
}

bool NewtonSolver::factorAt(const double* x, double lambda) {
  system_.jacobian(x, lambda, values_.data());
  return lu_.factor(values_.data());
}

NewtonResult NewtonSolver::iterate(double* x, double lambda, const NewtonOptions& options) {
  NewtonResult r;
  const std::size_t n = f_.size();
  system_.residuals(x, lambda, f_.data());
  ++r.residualEvaluations;
  // Needed before the norm is taken: std::max in scaledNorm passes over a NaN, which could
  // otherwise look like convergence.
  if (!finite(f_)) {
    r.failure = "residuals not finite at the start";
    return r;
  }
  r.initialNorm = r.scaledNorm = scaledNorm(f_);
  while (r.scaledNorm > options.tolerance) {
    // Tested after the tolerance, so a solve that converges on its last permitted iteration still
    // succeeds.
    if (r.iterations == options.maxIterations) {
      r.failure = "no convergence in " + std::to_string(options.maxIterations) + " iterations";
      return r;
    }
    ++r.jacobianEvaluations;
    if (!factorAt(x, lambda)) {
      const int64_t c = lu_.singularColumn();
      r.failure = "singular Jacobian" + (c >= 0 && c < system_.size() ? " at " + system_.columnName(c) : "");
      return r;
    }
    for (std::size_t i = 0; i < n; ++i) step_[i] = -f_[i];
    lu_.solve(step_.data());
    double length = 1.0;
    // With x = 2 and a step of -4 the limit is 0.99·2/4 = 0.495, which leaves x at 0.02. The
    // smallest limit shortens the whole step, so its direction is kept.
    for (std::size_t j = 0; j < n; ++j)
      if (system_.positive(static_cast<int64_t>(j)) && step_[j] < 0)
        length = std::min(length, -toBoundary * x[j] / step_[j]);
    const double merit0 = merit(f_);
    bool accepted = false;
    // At full length the merit must fall to 0.9998 of merit0 or less. A trial with non-finite
    // residuals is refused like any other and the length halved.
    while (length >= options.minStepLength) {
      for (std::size_t j = 0; j < n; ++j) trial_[j] = x[j] + length * step_[j];
      system_.residuals(trial_.data(), lambda, trialF_.data());
      ++r.residualEvaluations;
      // Along the Newton direction the merit's slope is -2·merit0.
      if (finite(trialF_) && merit(trialF_) <= (1.0 - 2.0 * armijo * length) * merit0) {
        accepted = true;
        break;
      }
      length *= 0.5;
    }
    ++r.iterations;
    // x and f_ still hold the last accepted iterate here, so a failed search leaves the caller's x
    // at that point.
    if (!accepted) {
      r.failure = "line search found no decrease";
      return r;
    }
    std::copy(trial_.begin(), trial_.end(), x);
    // Keeps f_ in step with x without another evaluation; solve reads it afterwards to name the
    // worst row.
    f_.swap(trialF_);
    r.scaledNorm = scaledNorm(f_);
  }
  r.converged = true;
  return r;
}

NewtonResult NewtonSolver::solve(double* x, double lambda, const NewtonOptions& options) {
  NewtonResult r = iterate(x, lambda, options);
  std::size_t worst = 0;
  for (std::size_t i = 1; i < f_.size(); ++i)
    if (!(std::abs(rowScale_[i] * f_[i]) <= std::abs(rowScale_[worst] * f_[worst]))) worst = i;
  if (!f_.empty()) r.worstRow = system_.rowName(static_cast<int64_t>(worst));
  return r;
}

void differenceInParameter(ParameterisedSystem& system, const double* x, double lambda,
                           double direction, double* dfdl) {
  const std::size_t n = static_cast<std::size_t>(system.size());
  std::vector<double> base(n);
  system.residuals(x, lambda, base.data());
  // About 1.5e-8 relative to λ, so roughly 1.2e-5 at λ = 800; the floor of 1 keeps the step from
  // vanishing near λ = 0.
  const double h = std::sqrt(std::numeric_limits<double>::epsilon()) * std::max(std::abs(lambda), 1.0) *
                   (direction < 0 ? -1.0 : 1.0);
  const double shifted = lambda + h;
  // This last evaluation is at the shifted λ, so a system that stores its state, as
  // FlowsheetSystem does, is left there.
  system.residuals(x, shifted, dfdl);
  const double actual = shifted - lambda;  // the step as represented
  for (std::size_t i = 0; i < n; ++i) dfdl[i] = (dfdl[i] - base[i]) / actual;
}

}  // namespace reformer::studies
