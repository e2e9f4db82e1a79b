// A small fixture for the rate routine: a descriptor over a variable vector
// whose every position holds a canary until a test gives it a value, and
// canary-filled outputs, so that what a call leaves untouched is checked.
// Also the host-call helpers that every kinetics test uses: the calls one
// call makes, and the check of guarded-power calls against a list.
#pragma once

#include "standin/standin.hpp"
#include "support/finite_difference.hpp"
#include "support/fixture.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reformer::testing {

using support::kCanary;
using support::kIntCanary;
using support::Layout;
using support::sameBits;

inline bool sameVector(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!sameBits(a[k], b[k])) return false;
  return true;
}

struct RateCase {
  int64_t type = 1;
  int64_t reversible = 0;
  int64_t reverseRate = 0;
  std::vector<int64_t> reactants{1};
  std::vector<int64_t> products;
  std::vector<double> exponents;
  std::array<int64_t, 12> descriptor{kIntCanary, Layout::P,  Layout::species, kIntCanary,
                                     Layout::k,  Layout::K,  Layout::reactorWide,
                                     Layout::parameters, kIntCanary, kIntCanary, kIntCanary,
                                     kIntCanary};
  std::vector<double> x = std::vector<double>(Layout::size, kCanary);

  double& P() { return x[Layout::P - 1]; }
  double& k() { return x[Layout::k - 1]; }
  double& K() { return x[Layout::K - 1]; }
  double& c(int64_t i) { return x[Layout::species + i - 2]; }
  double& g(int64_t j) { return x[Layout::reactorWide + j - 2]; }
  double& p(int64_t n) { return x[Layout::parameters + n - 2]; }

  // Plausible random values for every variable a rate can read.
  void randomise(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> positive(0.2, 2.0), exponent(-1.5, 1.5);
    P() = positive(rng) * 10.0;
    k() = positive(rng);
    K() = positive(rng);
    for (int i = 1; i <= 60; ++i) c(i) = positive(rng);
    for (int j = 1; j <= 8; ++j) g(j) = positive(rng);
    for (int n = 1; n <= 40; ++n) p(n) = exponent(rng);
    p(14) = positive(rng) * 5.0;
    p(37) = positive(rng);
    p(40) = positive(rng) * 5.0;
  }
};

struct RateOutputs {
  static constexpr std::size_t kCapacity = 64;
  double rate = kCanary;
  std::array<double, kCapacity + 2> jacobian;   // one canary beyond the capacity each side
  std::array<int64_t, kCapacity + 2> structure;
  int64_t count = kIntCanary;
  RateOutputs() {
    jacobian.fill(kCanary);
    structure.fill(kIntCanary);
  }
  double* jacobianOut() { return jacobian.data() + 1; }
  int64_t* structureOut() { return structure.data() + 1; }
};

// Calls the rate routine with the variable vector `x` and the product
// exponents `exponents` (either may be null).
inline void callRateWith(const std::string& mode, RateCase& c, RateOutputs& out, const double* x,
                         const double* exponents) {
  const int64_t reactantCount = static_cast<int64_t>(c.reactants.size());
  const int64_t productCount = static_cast<int64_t>(c.products.size());
  support::Library::shared().ukinrate(
      mode.c_str(), nullptr, nullptr, nullptr, &c.type, &c.reversible, &c.reverseRate,
      &reactantCount, c.reactants.data(), nullptr, &productCount, c.products.data(),
      exponents, c.descriptor.data(), x, &out.rate,
      out.jacobianOut(), &out.count, out.structureOut(), static_cast<int64_t>(mode.size()));
}

inline void callRateWith(const std::string& mode, RateCase& c, RateOutputs& out,
                         const double* x) {
  callRateWith(mode, c, out, x, c.exponents.data());
}

inline void callRate(const std::string& mode, RateCase& c, RateOutputs& out) {
  callRateWith(mode, c, out, c.x.data());
}

// Mode "S" with no variable vector and no product exponents: the positions.
inline std::vector<int64_t> structureOf(RateCase& c) {
  RateOutputs out;
  callRateWith("S", c, out, nullptr, nullptr);
  if (out.count < 0 || out.count > static_cast<int64_t>(RateOutputs::kCapacity)) return {};
  return {out.structureOut(), out.structureOut() + out.count};
}

// Mode "J" at the case's x: the derivative values.
inline std::vector<double> jacobianOf(RateCase& c) {
  RateOutputs out;
  callRate("J", c, out);
  if (out.count < 0 || out.count > static_cast<int64_t>(RateOutputs::kCapacity)) return {};
  return {out.jacobianOut(), out.jacobianOut() + out.count};
}

// Mode "R" at `x`.
inline double rateAt(RateCase& c, const std::vector<double>& x) {
  RateOutputs out;
  callRateWith("R", c, out, x.data());
  return out.rate;
}

// The rate routine for one case as the finite-difference check sees it.
inline support::KineticsModes rateModes(RateCase c) {
  support::KineticsModes modes;
  modes.equations = 1;
  modes.structure = [c]() mutable {
    std::vector<std::pair<int64_t, int64_t>> entries;
    for (int64_t position : structureOf(c)) entries.push_back({1, position});
    return entries;
  };
  modes.jacobian = [c](const std::vector<double>& x) mutable {
    c.x = x;
    return jacobianOf(c);
  };
  modes.values = [c](const std::vector<double>& x, std::vector<double>& values) mutable {
    values[0] = rateAt(c, x);
  };
  return modes;
}

using standin::recordedCalls;  // the host calls that a call makes, in order

// The host calls of the rate routine in `mode`, from a stand-in host in its
// default state.
inline std::vector<standin::Call> recordedCalls(RateCase& c, const char* mode) {
  standin::reset();
  const std::vector<standin::Call> calls = recordedCalls([&] {
    RateOutputs out;
    callRate(mode, c, out);
  });
  standin::reset();
  return calls;
}

// One call of the host's guarded power.
struct ExpectedCall {
  double base, exponent;
  bool derivatives;
};

// `calls` are calls of the guarded power with these arguments, in this order,
// each with the tolerance 1.0e-4 and the outputs it reads zeroed first.
inline void expectCalls(std::span<const standin::Call> calls, const std::vector<ExpectedCall>& expected,
                        const std::string& what) {
  ASSERT_EQ(calls.size(), expected.size()) << what;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const standin::Call& call = calls[i];
    EXPECT_EQ(call.service, standin::Service::Extpow) << what << " call " << i + 1;
    EXPECT_EQ(call.base, expected[i].base) << what << " call " << i + 1;
    EXPECT_EQ(call.exponent, expected[i].exponent) << what << " call " << i + 1;
    EXPECT_EQ(call.tolerance, 1.0e-4) << what;
    EXPECT_EQ(call.flag, expected[i].derivatives ? REFORMER_TRUE : REFORMER_FALSE) << what << " call " << i + 1;
    EXPECT_TRUE(sameBits(call.valueOnEntry, 0.0)) << what << " call " << i + 1;
    if (expected[i].derivatives) {
      EXPECT_TRUE(sameBits(call.dBaseOnEntry, 0.0)) << what << " call " << i + 1;
      EXPECT_TRUE(sameBits(call.dExponentOnEntry, 0.0)) << what << " call " << i + 1;
    }
  }
}

// pw(b, e) as the stand-in host answers it.
inline double pw(double base, double exponent) { return standin::power(base, exponent).value; }
inline double q(double u, double d) { return d > 0.0 ? u / d : u; }

}  // namespace reformer::testing
