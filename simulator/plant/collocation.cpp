/*
 * Computes the Radau tables and divides a bed's catalyst among its elements. For each table, the
 * points are found as polynomial roots, the Lagrange polynomials through them are integrated to
 * give a, and a is inverted to give d. The work is done in long double and rounded only on
 * storing. radau() builds all the tables on its first valid call and then hands out references;
 * elementSizes stands apart from them.
 */
#include "collocation.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace reformer::host {

namespace {

using Real = long double;

// P_n(x) by the three-term recurrence.
Real legendre(int n, Real x) {
  Real previous = 1, current = x;
  if (n == 0) return previous;
  // Not entered for n = 1, which returns x; for n = 2 one pass gives (3 x x - 1) / 2.
  for (int m = 1; m < n; ++m) {
    const Real next = ((2 * m + 1) * x * current - m * previous) / (m + 1);
    previous = current;
    current = next;
  }
  return current;
}

// The Radau points are the roots of P_K(x) - P_(K-1)(x) on (-1, 1], mapped
// to c = (1 + x) / 2: x = 1 is one; the others are bracketed on a fine grid
// and bisected.
std::vector<Real> points(int K) {
  auto f = [K](Real x) { return legendre(K, x) - legendre(K - 1, x); };
  std::vector<Real> roots;
  constexpr int kGrid = 4000;
  for (int s = 0; s < kGrid; ++s) {
    Real lo = -1 + 2 * static_cast<Real>(s) / kGrid, hi = -1 + 2 * static_cast<Real>(s + 1) / kGrid;
    // Every P_n(1) is 1, so the difference vanishes at the end of this last cell, and that root is
    // added exactly instead of bisected.
    if (s == kGrid - 1) break;  // x = 1 is added below
    Real flo = f(lo);
    if (flo == 0) {
      roots.push_back(lo);
      continue;
    }
    // Two roots inside one cell, 0.0005 wide, would show no sign change and both be missed; the
    // count check below would then throw.
    if ((flo < 0) == (f(hi) < 0)) continue;
    for (int it = 0; it < 200 && hi - lo > 0; ++it) {
      const Real mid = (lo + hi) / 2;
      // The midpoint has rounded to an end, so long double cannot narrow the bracket further.
      if (mid == lo || mid == hi) break;
      ((f(mid) < 0) == (flo < 0) ? lo : hi) = mid;
    }
    roots.push_back((lo + hi) / 2);
  }
  roots.push_back(1);
  if (static_cast<int>(roots.size()) != K) throw std::logic_error("Radau points: " + std::to_string(roots.size()) +
                                                                   " roots found for " + std::to_string(K));
  // For K = 2 the roots -1/3 and 1 become 1/3 and 1. The scan from the left keeps them ascending.
  for (Real& x : roots) x = (1 + x) / 2;
  return roots;
}

// The inverse of a K x K matrix by Gauss-Jordan elimination with partial pivoting.
std::vector<std::vector<Real>> inverse(std::vector<std::vector<Real>> m) {
  const std::size_t n = m.size();
  std::vector<std::vector<Real>> inv(n, std::vector<Real>(n, 0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    std::swap(m[col], m[pivot]);
    std::swap(inv[col], inv[pivot]);
    // Copied first, because the loop overwrites m[col][col] with 1 while the later columns still
    // need the old pivot; f below is copied for the same reason.
    const Real p = m[col][col];
    for (std::size_t k = 0; k < n; ++k) {
      m[col][k] /= p;
      inv[col][k] /= p;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col || m[r][col] == 0) continue;
      const Real f = m[r][col];
      for (std::size_t k = 0; k < n; ++k) {
        m[r][k] -= f * m[col][k];
        inv[r][k] -= f * inv[col][k];
      }
    }
  }
  return inv;
}

Radau table(int K) {
  const std::vector<Real> c = points(K);
  std::vector<std::vector<Real>> a(static_cast<std::size_t>(K), std::vector<Real>(static_cast<std::size_t>(K)));
  Radau r;
  for (Real ck : c) r.c.push_back(static_cast<double>(ck));
  r.a.assign(static_cast<std::size_t>(K), std::vector<double>(static_cast<std::size_t>(K)));
  for (int j = 0; j < K; ++j) {
    // l_j(s) = prod_(m != j) (s - c_m) / (c_j - c_m), as coefficients of s^0 .. s^(K-1).
    std::vector<Real> poly{1};
    for (int m = 0; m < K; ++m) {
      if (m == j) continue;
      const Real d = c[static_cast<std::size_t>(j)] - c[static_cast<std::size_t>(m)];
      std::vector<Real> next(poly.size() + 1, 0);
      // Multiplies the polynomial by (s - c_m) / d. For K = 2 and j = 0, d = 1/3 - 1 = -2/3, and
      // the constant 1 becomes 1.5 - 1.5 s.
      for (std::size_t p = 0; p < poly.size(); ++p) {
        next[p + 1] += poly[p] / d;
        next[p] -= poly[p] * c[static_cast<std::size_t>(m)] / d;
      }
      poly = next;
    }
    for (int k = 0; k < K; ++k) {
      const Real s = c[static_cast<std::size_t>(k)];
      // The integral of s^p is s^(p+1) / (p+1), so the power starts at s. The polynomial 1.5 - 1.5
      // s gives 5/12 up to 1/3 and 3/4 up to 1.
      Real integral = 0, power = s;
      for (std::size_t p = 0; p < poly.size(); ++p, power *= s) integral += poly[p] * power / static_cast<Real>(p + 1);
      a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] = integral;
      r.a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] = static_cast<double>(integral);
    }
  }
  // Inverts the long double matrix, not the rounded r.a, so that d does not inherit its rounding.
  for (const std::vector<Real>& row : inverse(a)) {
    r.d.emplace_back();
    for (Real v : row) r.d.back().push_back(static_cast<double>(v));
  }
  return r;
}

}  // namespace

const Radau& radau(int K) {
  if (K < 1 || K > kMaxCollocationPoints)
    throw std::invalid_argument("collocation points per element must be from 1 to " +
                                std::to_string(kMaxCollocationPoints) + ", not " + std::to_string(K));
  // Initialised once, even with concurrent first calls, and kept until the program ends, so the
  // returned references stay valid.
  static const std::array<Radau, kMaxCollocationPoints> tables = [] {
    std::array<Radau, kMaxCollocationPoints> t;
    for (int k = 1; k <= kMaxCollocationPoints; ++k) t[static_cast<std::size_t>(k - 1)] = table(k);
    return t;
  }();
  return tables[static_cast<std::size_t>(K - 1)];
}

std::vector<double> elementSizes(double catalyst, int elements, double grading) {
  if (elements < 1) throw std::invalid_argument("a bed needs at least one element");
  std::vector<double> h(static_cast<std::size_t>(elements));
  if (grading == 1.0) {
    for (double& v : h) v = catalyst / elements;  // as the tanks divide it
    return h;
  }
  // Sizes are first laid out from 1 and then scaled to add up to the catalyst: three elements with
  // grading 2 and 70 kg give 1, 2, 4 and then 10, 20, 40.
  double sum = 0, size = 1;
  for (double& v : h) {
    v = size;
    sum += size;
    size *= grading;
  }
  for (double& v : h) v *= catalyst / sum;
  return h;
}

}  // namespace reformer::host
