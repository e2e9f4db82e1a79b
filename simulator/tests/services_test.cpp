// The host's guarded power: Newton's derivatives and differences must agree
// next to zero concentrations, where the power is extended below its
// tolerance.
#include "host/services.hpp"

#include <reformer/reformer.h>

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::host {
namespace {

// Checks the power on both sides of one shared tolerance, first for a jump at the switch, then
// against central differences, and last through the pointer-based service call. The cases are
// independent, but their bases are picked around this value, so changing it means choosing them
// again.
constexpr double kTolerance = 1.0e-4;

TEST(GuardedPower, ValueAndDerivativesAreContinuousAtTheTolerance) {
  for (double e : {0.5, 1.0, 3.0, -0.7}) {
    const Power below = guardedPower(kTolerance * (1 - 1e-12), e, kTolerance);
    const Power at = guardedPower(kTolerance, e, kTolerance);
    EXPECT_NEAR(below.value, at.value, 1e-9 * std::abs(at.value)) << e;
    EXPECT_NEAR(below.dBase, at.dBase, 1e-9 * std::abs(at.dBase)) << e;
    // For e = 3 the power is about 1e-12, so the relative bound all but vanishes and the 1e-15
    // term decides.
    EXPECT_NEAR(below.dExponent, at.dExponent, 1e-9 * std::abs(at.dExponent) + 1e-15) << e;
  }
}

TEST(GuardedPower, DerivativesAgreeWithDifferencesBelowAndAboveTheTolerance) {
  // 9.9e-5 and 1.2e-4 lie further than h from the tolerance, so no difference straddles it; 0.0 -
  // h also tries a negative base.
  for (double base : {0.0, 3e-5, 9.9e-5, 1.2e-4, 0.3}) {
    for (double e : {1.0, 3.0, 0.5}) {
      const Power p = guardedPower(base, e, kTolerance);
      const double h = 1e-9, he = 1e-7;
      const double dBase = (guardedPower(base + h, e, kTolerance).value -
                            guardedPower(base - h, e, kTolerance).value) / (2 * h);
      const double dExponent = (guardedPower(base, e + he, kTolerance).value -
                                guardedPower(base, e - he, kTolerance).value) / (2 * he);
      EXPECT_NEAR(p.dBase, dBase, 1e-6 * std::max(1.0, std::abs(dBase))) << base << " " << e;
      // The floor makes the bound an absolute 1e-9 for slopes under 1e-3.
      EXPECT_NEAR(p.dExponent, dExponent, 1e-6 * std::max(1e-3, std::abs(dExponent))) << base << " " << e;
    }
  }
}

// With the flag false the service leaves both derivative outputs as they were.
TEST(GuardedPower, ValueOnlyCallLeavesDerivativesUntouched) {
  const double base = 2.0, exponent = 3.0, tolerance = kTolerance;
  // Neither sentinel equals a true derivative here (12 and about 5.55), so any write shows.
  double value = 0, dBase = -7, dExponent = -9;
  const int64_t no = 0, yes = -1;
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &no);
  EXPECT_EQ(value, 8.0);
  EXPECT_EQ(dBase, -7.0);
  EXPECT_EQ(dExponent, -9.0);
  HOST_EXTPOW(&base, &exponent, &value, &dBase, &dExponent, &tolerance, &yes);
  EXPECT_EQ(dBase, 12.0);
  EXPECT_EQ(dExponent, 8.0 * std::log(2.0));
}

}  // namespace
}  // namespace reformer::host
