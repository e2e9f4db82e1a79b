// The inputs that every benchmark, every peer and the instruction-count driver
// share: one variable vector, one descriptor, the reaction cases of the rate
// routine, and thin callers of each exported routine.
#pragma once

#include "support/fixture.hpp"
#include "support/library.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

namespace reformer::bench {

// Positions of the blocks in the variable vector, counted from 1.
using support::Layout;

// Descriptor words 1 to 12; words 1, 4 and 10 are read by no entry point.
inline constexpr std::array<int64_t, 12> kDescriptor = {
    0, Layout::P, Layout::species, 0, Layout::k, Layout::K, Layout::reactorWide,
    Layout::parameters, Layout::copy, 0, Layout::ratio, Layout::divisor};

using Variables = std::array<double, Layout::size>;

// Plausible values for every variable any entry point reads; the same seed
// every run, so every benchmark and peer sees the same numbers.
inline Variables variables() {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> positive(0.2, 2.0), exponent(-1.5, 1.5);
  Variables x{};
  for (double& v : x) v = positive(rng);
  x[Layout::P - 1] = positive(rng) * 10.0;
  for (int64_t n = 1; n <= 40; ++n) x[Layout::p(n) - 1] = exponent(rng);
  for (int64_t n = 1; n <= 8; ++n) x[Layout::p(n) - 1] = positive(rng);  // reactor-wide weights
  for (int64_t n = 25; n <= 36; ++n) x[Layout::p(n) - 1] = positive(rng);
  x[Layout::p(14) - 1] = positive(rng) * 5.0;
  x[Layout::p(37) - 1] = positive(rng);
  x[Layout::p(40) - 1] = positive(rng) * 5.0;
  return x;
}

inline constexpr int kMaxList = 8;
inline constexpr int kMaxProducts = 8;  // the reverse layout is measured for 0 to 8 products

// One reaction as the host passes it to the rate routine.
struct RateCase {
  const char* label;
  int64_t type;
  int64_t reversible;
  int64_t reverseRate;
  int64_t reactantCount;
  std::array<int64_t, kMaxList> reactants;
  int64_t productCount;
  std::array<int64_t, kMaxList> products;
  std::array<double, kMaxList> exponents;
};

// Product species and exponents of the reverse layout: the first m of these.
inline constexpr std::array<int64_t, kMaxList> kProducts = {2, 9, 14, 20, 27, 33, 41, 47};
inline constexpr std::array<double, kMaxList> kExponents = {1.0, 0.5, 2.0, 1.5,
                                                            1.0, 0.75, 1.25, 3.0};

inline constexpr RateCase forwardCase(const char* label, int64_t type) {
  return {label, type, REFORMER_FALSE, REFORMER_FALSE, 1, {5}, 0, {}, {}};
}
inline constexpr RateCase reverseCase(const char* label, int64_t type, int64_t products) {
  return {label, type, REFORMER_TRUE, REFORMER_TRUE, 1, {5}, products, kProducts, kExponents};
}

// Every type and layout. The reverse layout of type 1 is the product-count
// sweep (kReverseSweep), so it is not repeated here.
inline constexpr std::array<RateCase, 13> kRateCases = {
    forwardCase("type1-forward", 1),
    forwardCase("type2-forward", 2),
    reverseCase("type2-reverse-m2", 2, 2),
    forwardCase("type3-forward", 3),
    reverseCase("type3-reverse-m2", 3, 2),
    forwardCase("type4-forward", 4),
    reverseCase("type4-reverse-m2", 4, 2),
    RateCase{"type5-n2", 5, REFORMER_FALSE, REFORMER_FALSE, 2, {3, 7}, 0, {}, {}},
    forwardCase("type6", 6),
    forwardCase("type7", 7),
    forwardCase("type8", 8),
    forwardCase("type9", 9),
    forwardCase("type10", 10),
};

// Type 1 in the reverse layout with the first m products.
inline constexpr RateCase reverseSweepCase(int64_t m) { return reverseCase("type1-reverse", 1, m); }

// Outputs large enough for every entry point.
struct Outputs {
  double rate = 0;
  std::array<double, 8> residuals{};
  std::array<double, 256> jacobian{};
  std::array<int64_t, 256> equations{};
  std::array<int64_t, 256> positions{};
  int64_t count = 0;
};

// One call of the rate routine; returns the entry count.
inline int64_t callRate(const support::Library& lib, const char* mode, const RateCase& c,
                        const double* x, Outputs& out) {
  lib.ukinrate(mode, nullptr, nullptr, nullptr, &c.type, &c.reversible, &c.reverseRate,
               &c.reactantCount, c.reactants.data(), nullptr, &c.productCount, c.products.data(),
               c.exponents.data(), kDescriptor.data(), x, &out.rate, out.jacobian.data(),
               &out.count, out.positions.data(), 1);
  return out.count;
}

inline int64_t callReactorWide(const support::Library& lib, const char* mode, double* x,
                               Outputs& out) {
  lib.ukingeqn(mode, nullptr, nullptr, kDescriptor.data(), x, nullptr, out.residuals.data(),
               out.jacobian.data(), &out.count, out.equations.data(), out.positions.data(), 1);
  return out.count;
}

inline int64_t callCopy(const support::Library& lib, const char* mode, double* x, Outputs& out) {
  lib.ukinceqn(mode, nullptr, nullptr, nullptr, kDescriptor.data(), x, nullptr,
               out.residuals.data(), out.jacobian.data(), &out.count, out.equations.data(),
               out.positions.data(), 1);
  return out.count;
}

inline int64_t callRatio(const support::Library& lib, const char* mode, double* x, Outputs& out) {
  lib.ukinreqn(mode, nullptr, nullptr, nullptr, nullptr, kDescriptor.data(), x, nullptr,
               out.residuals.data(), out.jacobian.data(), &out.count, out.equations.data(),
               out.positions.data(), 1);
  return out.count;
}

// The calculators read at most x(450) and write at most f(300); both vectors
// are generously longer.
inline constexpr std::size_t kCalculatorVariables = 1024;
inline constexpr std::size_t kCalculatorResiduals = 512;

struct CalculatorVectors {
  std::array<double, kCalculatorVariables> x;
  std::array<double, kCalculatorResiduals> f{};
  CalculatorVectors() {
    // Positive values of order one: no model meets a zero, a negative root or
    // a logarithm of zero with them.
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.5 + 0.01 * static_cast<double>(k % 50);
  }
};

inline int64_t callCalculator(reformer_calculator_fn* model, CalculatorVectors& v, int64_t mode) {
  model(nullptr, nullptr, v.x.data(), v.f.data(), &mode);
  return mode;
}

}  // namespace reformer::bench
