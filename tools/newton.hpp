// A host-like Newton solve over a small dense system: Gaussian elimination
// with partial pivoting, and a step halved until the residual norm decreases.
#pragma once

#include "tools/report.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace reformer::check {

// Solves A d = b in place (A is n by n, row-major; d overwrites b). Returns
// false, with the column of the vanishing pivot, when A is singular.
bool solveDense(std::vector<double> A, std::vector<double>& b, std::size_t n, std::size_t& singularColumn);

struct NewtonProblem {
  std::size_t unknowns = 0;
  // r = residuals at u; false (with a reason) when they cannot be formed.
  std::function<bool(const std::vector<double>& u, std::vector<double>& r, std::string& why)> residuals;
  // J = the n by n Jacobian (row-major, row = residual, column = unknown) at u.
  std::function<bool(const std::vector<double>& u, std::vector<double>& J, std::string& why)> jacobian;
  // Names unknown i in messages.
  std::function<std::string(std::size_t i)> name;
};

// Iterates from u until max |r| <= tolerance; u ends at the last iterate.
SolveResult newton(const NewtonProblem& problem, std::vector<double>& u, double tolerance,
                   int maxIterations = 50);

// Moves every unknown off its value by the relative amount `by`, alternating
// in sign, so that a solve starts away from the values it was given.
void perturb(std::vector<double>& u, double by);

}  // namespace reformer::check
