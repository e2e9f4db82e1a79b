// Radau IIA collocation on one finite element: the points c_k in (0, 1]
// (the last is 1, the element's outlet) and the integration matrix
// a_kj = integral from 0 to c_k of the Lagrange polynomial l_j, so that
// y(c_k) = y(0) + h sum_j a_kj y'(c_j) for a polynomial y of degree K.
// One point is backward Euler; K points are of order 2K - 1 at the
// element's outlet.
#pragma once

#include <reformer_host_data/case.hpp>

#include <vector>

namespace reformer::host {

inline constexpr int kMaxCollocationPoints = data::kMaxPointsPerElement;

struct Radau {
  std::vector<double> c;               // K points, ascending, c.back() == 1
  std::vector<std::vector<double>> a;  // K x K; the last row is the quadrature weights
  // d = a^-1: h y'(c_k) = sum_j d_kj (y(c_j) - y(0)), the same conditions
  // with each point's derivative on its own.
  std::vector<std::vector<double>> d;
  int points() const { return static_cast<int>(c.size()); }
};

// The table for `points` = 1 .. kMaxCollocationPoints, computed in long
// double and rounded; throws std::invalid_argument outside that range.
const Radau& radau(int points);

// The catalyst of each of `elements` elements sharing `catalyst`, each
// `grading` times the one before it (1: equal elements).
std::vector<double> elementSizes(double catalyst, int elements, double grading);

}  // namespace reformer::host
