// The automatic-differentiation peer: the rate of types 1 (reverse layout),
// 5 and 8 and the eight reactor-wide residuals written again over Eigen's
// forward-mode AutoDiffScalar, one derivative slot per variable of the
// structure (in the order of the library's "S"). The host services are called as the library calls them, and
// their derivatives are chained: the guarded power with derivatives requested
// gives d/dbase and d/dexponent, the exponential its own value.
//
// Benchmark code only; the library never sees Eigen.
#pragma once

#include "cases.hpp"
#include "structure.hpp"

#include <reformer/reformer.h>

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>

#include <array>
#include <cstdint>

namespace reformer::bench::autodiff {

// --- the species roles of the reactor-wide equations ---------------------------

// The lump groups: class-1 species, first class-2 species, class-3 species,
// second class-2 species (0: none) and the group weight p(n).
struct LumpGroup {
  std::array<int, 3> class1;  //!< 0 ends the list
  int class2First;
  int class3;
  int class2Second;
  int weight;
};

inline constexpr std::array<LumpGroup, 9> kLumpGroups = {{
    {{8, 9, 10}, 11, 12, 13, 28},   // group 1
    {{14, 15, 16}, 17, 18, 19, 29},  // 2
    {{20, 21, 22}, 23, 24, 25, 30},  // 3
    {{26, 27, 0}, 28, 29, 30, 31},   // 4
    {{31, 32, 0}, 33, 34, 35, 32},   // 5
    {{36, 37, 0}, 38, 39, 40, 33},   // 6
    {{41, 0, 0}, 42, 43, 0, 34},     // 7
    {{44, 0, 0}, 45, 46, 0, 35},     // 8
    {{47, 0, 0}, 48, 49, 0, 36},     // 9
}};

inline constexpr std::array<int, 18> kClass1 = {8,  9,  10, 14, 15, 16, 20, 21, 22,
                                                26, 27, 31, 32, 36, 37, 41, 44, 47};
inline constexpr std::array<int, 15> kClass2 = {11, 17, 23, 28, 33, 38, 13, 19,
                                                25, 30, 35, 40, 42, 45, 48};
inline constexpr std::array<int, 9> kClass3 = {12, 18, 24, 29, 34, 39, 43, 46, 49};

// The reactor-wide residuals read 77 variables: c(1) .. c(49), g(1) .. g(8),
// p(1) .. p(8) and p(25) .. p(36).
inline constexpr int kReactorWideVariables = 77;

// --- the host services, chained ---------------------------------------------------

template <int N>
using Ad = Eigen::AutoDiffScalar<Eigen::Matrix<double, N, 1>>;

// The independent variable number `index` with value `value`.
template <int N>
Ad<N> seeded(double value, int index) {
  return Ad<N>(value, N, index);
}

template <int N>
Ad<N> constant(double value) {
  return Ad<N>(value, Eigen::Matrix<double, N, 1>::Zero());
}

// pw(b, e), both derivatives from the host's guarded power.
template <int N>
Ad<N> pw(const Ad<N>& b, const Ad<N>& e) {
  const double base = b.value(), exponent = e.value(), tolerance = 1.0e-4;
  const int64_t flag = REFORMER_TRUE;
  double value = 0.0, dBase = 0.0, dExponent = 0.0;
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &flag);
  return Ad<N>(value, (dBase * b.derivatives() + dExponent * e.derivatives()).eval());
}

// pw(b, e) with a constant exponent (a product exponent is an argument, not a variable).
template <int N>
Ad<N> pw(const Ad<N>& b, double exponent) {
  const double base = b.value(), tolerance = 1.0e-4;
  const int64_t flag = REFORMER_TRUE;
  double value = 0.0, dBase = 0.0, dExponent = 0.0;
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &flag);
  return Ad<N>(value, (dBase * b.derivatives()).eval());
}

template <int N>
Ad<N> exponential(const Ad<N>& a) {
  const double argument = a.value();
  const double value = HOST_DEXP(&argument);
  return Ad<N>(value, (value * a.derivatives()).eval());
}

// q(u, d), differentiated on the side of the test that applies.
template <int N>
Ad<N> q(const Ad<N>& u, const Ad<N>& d) {
  if (d.value() > 0.0) return Ad<N>(u / d);
  return u;
}

inline double at(const double* x, int64_t position) { return x[position - 1]; }

// Type 1, reverse layout, M products; the slots follow the structure list:
// k, K, c(a), c(b(1)) .. c(b(M)), g(1), g(2), P, p(9), p(14), p(15).
template <int M>
int rateOfType1Reverse(const double* x, const RateCase& c, double* jacobian) {
  constexpr int N = 9 + M;
  using S = Ad<N>;
  using L = Layout;
  const S k = seeded<N>(at(x, L::k), 0);
  const S K = seeded<N>(at(x, L::K), 1);
  const S ca = seeded<N>(at(x, L::c(c.reactants[0])), 2);
  S pi = constant<N>(1.0);
  for (int j = 0; j < M; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    pi = pi * pw(seeded<N>(at(x, L::c(c.products[u])), 3 + j), c.exponents[u]);
  }
  const S g1 = seeded<N>(at(x, L::g(1)), 3 + M);
  const S g2 = seeded<N>(at(x, L::g(2)), 4 + M);
  const S P = seeded<N>(at(x, L::P), 5 + M);
  const S p9 = seeded<N>(at(x, L::p(9)), 6 + M);
  const S p14 = seeded<N>(at(x, L::p(14)), 7 + M);
  const S p15 = seeded<N>(at(x, L::p(15)), 8 + M);
  const S A = pw(q(P, p14), p9);
  const S B = pw(P, p15);
  const S r = g1 * g2 * A * B * (k * ca - (k / K) * pi);
  for (int i = 0; i < N; ++i) jacobian[i] = r.derivatives()[i];
  return N;
}

// Type 5 with two reactants: k, c(a(1)), c(a(2)), g(1), g(3), P, p(12), p(14), p(21).
inline int rateOfType5(const double* x, const RateCase& c, double* jacobian) {
  constexpr int N = 9;
  using S = Ad<N>;
  using L = Layout;
  const S k = seeded<N>(at(x, L::k), 0);
  S reactants = constant<N>(1.0);
  for (int i = 0; i < 2; ++i)
    reactants = reactants * seeded<N>(at(x, L::c(c.reactants[static_cast<std::size_t>(i)])), 1 + i);
  const S g1 = seeded<N>(at(x, L::g(1)), 3);
  const S g3 = seeded<N>(at(x, L::g(3)), 4);
  const S P = seeded<N>(at(x, L::P), 5);
  const S p12 = seeded<N>(at(x, L::p(12)), 6);
  const S p14 = seeded<N>(at(x, L::p(14)), 7);
  const S p21 = seeded<N>(at(x, L::p(21)), 8);
  const S A = pw(q(P, p14), p12);
  const S B = pw(P, p21);
  const S r = g1 * g3 * A * B * k * reactants;
  for (int i = 0; i < N; ++i) jacobian[i] = r.derivatives()[i];
  return N;
}

// Type 8: k, g(4), P, p(38), p(40), p(24), g(8), p(39), p(37).
inline int rateOfType8(const double* x, const RateCase&, double* jacobian) {
  constexpr int N = 9;
  using S = Ad<N>;
  using L = Layout;
  const S k = seeded<N>(at(x, L::k), 0);
  const S G = seeded<N>(at(x, L::g(4)), 1);
  const S P = seeded<N>(at(x, L::P), 2);
  const S p38 = seeded<N>(at(x, L::p(38)), 3);
  const S p40 = seeded<N>(at(x, L::p(40)), 4);
  const S p24 = seeded<N>(at(x, L::p(24)), 5);
  const S g8 = seeded<N>(at(x, L::g(8)), 6);
  const S p39 = seeded<N>(at(x, L::p(39)), 7);
  const S p37 = seeded<N>(at(x, L::p(37)), 8);
  const S A = pw(q(P, p40), p38);
  const S H = pw(q(g8, p37), p39);
  const S B = pw(P, p24);
  const S r = k * G * A * H * B;
  for (int i = 0; i < N; ++i) jacobian[i] = r.derivatives()[i];
  return N;
}

// Whether a structure's variables are the 77 that the reactor-wide residuals
// read, each in its block.
inline bool readsTheReactorWideVariables(const EquationStructure& structure) {
  if (structure.variables.size() != static_cast<std::size_t>(kReactorWideVariables)) return false;
  for (const int64_t position : structure.variables) {
    const int64_t i = position - Layout::c(1) + 1, j = position - Layout::g(1) + 1,
                  n = position - Layout::p(1) + 1;
    if (!((i >= 1 && i <= 49) || (j >= 1 && j <= 8) || (n >= 1 && n <= 8) ||
          (n >= 25 && n <= 36)))
      return false;
  }
  return true;
}

// The eight reactor-wide residuals over the 77 variables, seeded in the order
// of the structure's variables; the values are gathered from the dense
// derivatives in the order of its entries.
inline int reactorWide(const double* x, const EquationStructure& structure, double* jacobian) {
  constexpr int N = kReactorWideVariables;
  using S = Ad<N>;
  std::array<S, 50> c;  // c(1) .. c(49)
  std::array<S, 9> g;   // g(1) .. g(8)
  std::array<S, 41> p;  // p(1) .. p(8), p(25) .. p(36)
  for (int index = 0; index < N; ++index) {
    const int64_t position = structure.variables[static_cast<std::size_t>(index)];
    const S v = seeded<N>(at(x, position), index);
    if (position >= Layout::c(1) && position <= Layout::c(49))
      c[static_cast<std::size_t>(position - Layout::c(1) + 1)] = v;
    else if (position >= Layout::g(1) && position <= Layout::g(8))
      g[static_cast<std::size_t>(position - Layout::g(1) + 1)] = v;
    else
      p[static_cast<std::size_t>(position - Layout::p(1) + 1)] = v;
  }
  S L = c[2];
  for (std::size_t i = 3; i <= 7; ++i) L = L + c[i];
  S S1 = c[static_cast<std::size_t>(kClass1[0])];
  for (std::size_t i = 1; i < kClass1.size(); ++i) S1 = S1 + c[static_cast<std::size_t>(kClass1[i])];
  S S2 = c[static_cast<std::size_t>(kClass2[0])];
  for (std::size_t i = 1; i < kClass2.size(); ++i) S2 = S2 + c[static_cast<std::size_t>(kClass2[i])];
  S S3 = c[static_cast<std::size_t>(kClass3[0])];
  for (std::size_t i = 1; i < kClass3.size(); ++i) S3 = S3 + c[static_cast<std::size_t>(kClass3[i])];
  const S T = S1 + S2 + S3;

  double z = 0.0;
  HOST_GET_Z(&z);
  const S e = exponential(S(-z * p[27]));
  const S E = pw(c[1], p[1]);

  std::array<S, 8> r;
  r[0] = g[1] - p[25] - p[26] * e;
  r[1] = (p[2] * L + E + p[3] * S1 + p[4] * S2 + p[5] * S3 * c[1]) * g[2] - 1.0;
  r[2] = (1.0 + p[6] * S1 + p[7] * S2 + p[8] * S3) * g[3] - 1.0;
  r[3] = g[4];
  r[4] = g[5];
  r[5] = g[6];
  for (const LumpGroup& group : kLumpGroups) {
    const S& weight = p[static_cast<std::size_t>(group.weight)];
    S class1 = c[static_cast<std::size_t>(group.class1[0])];
    for (std::size_t i = 1; i < group.class1.size() && group.class1[i] != 0; ++i)
      class1 = class1 + c[static_cast<std::size_t>(group.class1[i])];
    r[3] = r[3] - weight * class1;
    r[4] = r[4] - weight * c[static_cast<std::size_t>(group.class2First)];
    r[5] = r[5] - weight * c[static_cast<std::size_t>(group.class3)];
  }
  r[6] = g[7] - T;
  r[7] = g[8] * g[7] - c[1];

  int m = 0;
  for (const EquationEntry& entry : structure.entries)
    jacobian[m++] = r[static_cast<std::size_t>(entry.equation - 1)].derivatives()[entry.variable];
  return m;
}

}  // namespace reformer::bench::autodiff
