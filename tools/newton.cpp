/*
 * Solves small systems of nonlinear equations by Newton's method with a dense elimination for each
 * step. The solver asks the problem's callbacks for residuals and a Jacobian, eliminates to get a
 * step, and accepts the step only at a length that lowers the largest residual. Whatever stops it
 * early is put into words in the result's failure text. A separate helper shifts the start values,
 * so that a solve has work to do.
 */
#include "tools/newton.hpp"

#include <cmath>
#include <utility>

namespace reformer::check {

// A is a copy that the elimination destroys, so the caller's matrix survives. On failure b is left
// partly reduced and is no solution.
bool solveDense(std::vector<double> A, std::vector<double>& b, std::size_t n, std::size_t& singularColumn) {
  auto a = [&](std::size_t i, std::size_t j) -> double& { return A[i * n + j]; };
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a(i, k)) > std::fabs(a(pivot, k))) pivot = i;
    // The negated comparison also turns away a NaN pivot, for which every comparison is false.
    if (!(std::fabs(a(pivot, k)) > 1e-300) || !std::isfinite(a(pivot, k))) {
      singularColumn = k;
      return false;
    }
    if (pivot != k) {
      for (std::size_t j = 0; j < n; ++j) std::swap(a(k, j), a(pivot, j));
      std::swap(b[k], b[pivot]);
    }
    for (std::size_t i = k + 1; i < n; ++i) {
      const double factor = a(i, k) / a(k, k);
      if (factor == 0.0) continue;
      for (std::size_t j = k; j < n; ++j) a(i, j) -= factor * a(k, j);
      b[i] -= factor * b[k];
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < n; ++j) sum -= a(k, j) * b[j];
    b[k] = sum / a(k, k);
  }
  return true;
}

namespace {

// Any NaN or infinity makes the norm infinite, so the step search sees such a trial as worse and
// halves again.
double maxNorm(const std::vector<double>& r) {
  double norm = 0;
  for (double v : r) {
    if (!std::isfinite(v)) return INFINITY;
    norm = std::max(norm, std::fabs(v));
  }
  return norm;
}

}  // namespace

SolveResult newton(const NewtonProblem& problem, std::vector<double>& u, double tolerance, int maxIterations) {
  const std::size_t n = problem.unknowns;
  SolveResult result;
  std::vector<double> r(n), J(n * n), trial(n), trialR(n);
  std::string why;
  if (!problem.residuals(u, r, why)) {
    result.failure = why;
    return result;
  }
  double norm = maxNorm(r);
  result.residualNorm = norm;
  if (!std::isfinite(norm)) {
    result.failure = "the residuals at the start are not finite";
    return result;
  }
  while (norm > tolerance) {
    if (result.iterations == maxIterations) {
      result.failure = "no convergence in " + std::to_string(maxIterations) + " iterations";
      return result;
    }
    ++result.iterations;
    if (!problem.jacobian(u, J, why)) {
      result.failure = why;
      return result;
    }
    std::vector<double> step(n);
    for (std::size_t i = 0; i < n; ++i) step[i] = -r[i];
    std::size_t column = 0;
    if (!solveDense(J, step, n, column)) {
      result.failure = "singular Jacobian at iteration " + std::to_string(result.iterations) +
                       " (no pivot for " + problem.name(column) + ")";
      return result;
    }
    double lambda = 1.0, trialNorm = INFINITY;
    // Tries the full step, then 1/2, 1/4 and so on down to 2^-29. Residuals that cannot be formed
    // end the solve at once instead of shortening the step.
    for (int halving = 0; halving < 30; ++halving, lambda *= 0.5) {
      for (std::size_t i = 0; i < n; ++i) trial[i] = u[i] + lambda * step[i];
      if (!problem.residuals(trial, trialR, why)) {
        result.failure = why;
        return result;
      }
      trialNorm = maxNorm(trialR);
      if (trialNorm < norm) break;
    }
    if (!(trialNorm < norm)) {
      result.failure = "the residual norm stopped decreasing at " + std::to_string(norm);
      return result;
    }
    // u changes only here, so after a failure it still holds the last accepted point.
    u = trial;
    r = trialR;
    norm = trialNorm;
    result.residualNorm = norm;
  }
  result.converged = true;
  return result;
}

// With by = 0.1, a 2 at index 0 becomes 2.2 and at index 1 becomes 1.8. A zero has no relative
// change, so it moves to plus or minus 0.1 itself.
void perturb(std::vector<double>& u, double by) {
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double sign = i % 2 == 0 ? 1.0 : -1.0;
    u[i] = u[i] == 0.0 ? sign * by : u[i] * (1.0 + sign * by);
  }
}

}  // namespace reformer::check
