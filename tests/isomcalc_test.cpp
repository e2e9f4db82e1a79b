// ISOMCALC: isomer ratios, the four-member split, their percentages and the
// base-value equations, bit for bit with the written evaluation order.
#include "calculator_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>

namespace reformer::testing {
namespace {

constexpr int64_t kResiduals = 18;
constexpr int64_t kVariables = 35;

// Room beyond the block: canaries that the model must leave alone.
struct IsomCase : CalculatorCase {
  IsomCase() : CalculatorCase(kVariables + 5, kResiduals + 5) {}
};

// Every read position set; x(15)..x(17) stay canaries.
void randomise(IsomCase& c, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> offset(-0.3, 0.3), kelvin(650.0, 850.0),
      percent(0.0, 100.0);
  for (int64_t k = 1; k <= 12; ++k) c.X(k) = offset(rng);
  c.X(13) = kelvin(rng);
  c.X(14) = kelvin(rng);
  for (int64_t k = 18; k <= kVariables; ++k) c.X(k) = percent(rng);
}

// The residuals as the model's equations write them.
std::array<double, kResiduals + 1> expectedResiduals(IsomCase& c) {
  std::array<double, kResiduals + 1> f{};
  const double T = (c.X(13) + c.X(14)) * 0.5 - static_cast<double>(273.15f);
  const double K1 = (static_cast<double>(2.6195e-6f) * T - static_cast<double>(0.0036428f)) * T +
                    (static_cast<double>(1.7488f) + c.X(1));
  const double K2 = (static_cast<double>(7.8266e-6f) * T - static_cast<double>(0.01096f)) * T +
                    (static_cast<double>(5.3417f) + c.X(2));
  const double s1 = static_cast<double>(2.273f) + c.X(3) + static_cast<double>(0.018181818f) * c.X(14);
  const double u2 = static_cast<double>(-0.00384f) * c.X(14) + static_cast<double>(6.008954f);
  const double u3 = static_cast<double>(15.796927f) + c.X(4) - static_cast<double>(0.012152f) * c.X(14);
  const double u4 = static_cast<double>(5.911058f) + c.X(5) - static_cast<double>(0.003653f) * c.X(14);
  const double rest = 100.0 - s1, sum = u2 + u3 + u4;
  const double s2 = u2 * rest / sum, s3 = u3 * rest / sum, s4 = rest * u4 / sum;
  const double t = s2 + s3 + s4;
  f[1] = c.X(18) - 100.0 * K1 / (K1 + 1.0);
  f[2] = c.X(19) - 100.0 * K2 / (K2 + 1.0);
  f[3] = c.X(20) - 100.0 * t / (s1 + s2 + s3 + s4);
  f[4] = c.X(21) - 100.0 * (s4 + s2) / t;
  f[18] = c.X(35) - 100.0 * s2 / (s4 + s2);
  const std::array<double, 7> base{2.2f, 2.3f, 2.4f, 2.5f, 2.6f, 2.7f, 2.8f};
  for (int64_t k = 5; k <= 17; ++k) {
    const int64_t o = k <= 11 ? k - 5 : (k - 12) % 3 + 4;  // o1..o7, then o5, o6, o7 twice
    f[static_cast<std::size_t>(k)] =
        c.X(17 + k) - base[static_cast<std::size_t>(o)] - c.X(6 + o);
  }
  return f;
}

void expectUntouchedBeyondBlock(IsomCase& c) {
  for (int64_t k = kResiduals + 1; k <= kResiduals + 5; ++k)
    EXPECT_TRUE(sameBits(c.F(k), kCanary)) << "f(" << k << ")";
}

TEST(Isomcalc, MatchesTheWrittenEquationsBitForBit) {
  std::mt19937_64 rng(34);
  for (int trial = 0; trial < 100; ++trial) {
    IsomCase c;
    randomise(c, rng);
    residualCall("ISOMCALC", c);
    const auto expected = expectedResiduals(c);
    for (int64_t k = 1; k <= kResiduals; ++k)
      EXPECT_EQ(c.F(k), expected[static_cast<std::size_t>(k)]) << "trial " << trial << " f(" << k << ")";
    expectUntouchedBeyondBlock(c);
  }
}

// Zero offsets and x(13) = x(14) = 773.15 K, so T = 500 °C. With the
// percentage variables zero, each residual is minus the computed value.
TEST(Isomcalc, ExampleAtFiveHundredDegrees) {
  IsomCase c;
  for (int64_t k = 1; k <= 12; ++k) c.X(k) = 0.0;
  c.X(13) = c.X(14) = 773.15;
  for (int64_t k = 18; k <= kVariables; ++k) c.X(k) = 0.0;
  residualCall("ISOMCALC", c);

  const auto expected = expectedResiduals(c);
  for (int64_t k = 1; k <= kResiduals; ++k) EXPECT_EQ(c.F(k), expected[static_cast<std::size_t>(k)]);

  // Back from the percentages to the ratios and the split, to the printed digits.
  const double p1 = -c.F(1), p2 = -c.F(2);
  EXPECT_NEAR(p1, 36.80, 0.005);
  EXPECT_NEAR(p2, 64.52, 0.005);
  EXPECT_NEAR(p1 / (100.0 - p1), 0.5823, 0.00005);
  EXPECT_NEAR(p2 / (100.0 - p2), 1.8184, 0.00005);
  const double t = -c.F(3);  // 100 · t / 100 within rounding
  const double s24 = -c.F(4) / 100.0 * t;
  const double s2 = -c.F(18) / 100.0 * s24;
  EXPECT_NEAR(t, 83.67, 0.005);
  EXPECT_NEAR(100.0 - t, 16.33, 0.005);
  EXPECT_NEAR(s2, 20.30, 0.005);
  EXPECT_NEAR(t - s24, 42.75, 0.005);
  EXPECT_NEAR(s24 - s2, 20.61, 0.005);
}

// Which residuals each input moves; every other residual keeps its bits.
struct Dependency {
  int64_t input;
  std::set<int64_t> moved;
  std::set<int64_t> movedByRoundingOnly;  // mathematically independent of the input
};
// Names the case in test output (the default would dump the sets' bytes).
void PrintTo(const Dependency& d, std::ostream* os) { *os << "x(" << d.input << ")"; }

class IsomcalcInput : public ::testing::TestWithParam<Dependency> {};

TEST_P(IsomcalcInput, MovesExactlyItsResiduals) {
  const Dependency& d = GetParam();
  std::mt19937_64 rng(7 + d.input);
  for (int trial = 0; trial < 20; ++trial) {
    IsomCase before;
    randomise(before, rng);
    IsomCase after = before;
    after.X(d.input) += 0.125;
    residualCall("ISOMCALC", before);
    residualCall("ISOMCALC", after);
    for (int64_t k = 1; k <= kResiduals; ++k) {
      if (d.moved.count(k)) {
        EXPECT_NE(after.F(k), before.F(k)) << "f(" << k << ")";
      } else if (d.movedByRoundingOnly.count(k)) {
        EXPECT_NEAR(after.F(k), before.F(k), 1e-12 * 100.0) << "f(" << k << ")";
      } else {
        EXPECT_TRUE(sameBits(after.F(k), before.F(k))) << "f(" << k << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachInput, IsomcalcInput,
    ::testing::Values(Dependency{1, {1}, {}}, Dependency{2, {2}, {}},
                      // member 1 only scales members 2 to 4 together; f(3) is
                      // 100 − s1 but for rounding, and f(18) ignores member 3
                      Dependency{3, {3}, {4, 18}}, Dependency{4, {4}, {3, 18}},
                      Dependency{5, {4, 18}, {3}}, Dependency{6, {5}, {}},
                      Dependency{10, {9, 12, 15}, {}}, Dependency{11, {10, 13, 16}, {}},
                      Dependency{12, {11, 14, 17}, {}}, Dependency{13, {1, 2}, {}},
                      Dependency{14, {1, 2, 3, 4, 18}, {}}, Dependency{18, {1}, {}},
                      Dependency{21, {4}, {}}, Dependency{29, {12}, {}}, Dependency{35, {18}, {}}),
    [](const auto& info) { return "x" + std::to_string(info.param.input); });

// Each zero denominator of the model, reached exactly: the residuals behind
// it are not finite, with the IEEE result of the written equations, every
// other residual is finite, and the mode stays 2. With x(13) = x(14) =
// 273.15 (single precision), T is exactly 0; with x(14) = 0 the split's
// temperature terms vanish.
struct ZeroDenominator {
  const char* name;
  void (*set)(IsomCase&);
  std::set<int64_t> nonFinite;
};
void PrintTo(const ZeroDenominator& z, std::ostream* os) { *os << z.name; }

constexpr double kCelsiusZero = 273.15f;

const ZeroDenominator kZeroDenominators[] = {
    {"FirstRatioMinusOne",  // K1 = -1
     [](IsomCase& c) {
       c.X(13) = c.X(14) = kCelsiusZero;
       c.X(1) = -1.0 - static_cast<double>(1.7488f);
     },
     {1}},
    {"SecondRatioMinusOne",  // K2 = -1
     [](IsomCase& c) {
       c.X(13) = c.X(14) = kCelsiusZero;
       c.X(2) = -1.0 - static_cast<double>(5.3417f);
     },
     {2}},
    {"SplitWeightsSumToZero",  // u3 = 0, u4 = -u2
     [](IsomCase& c) {
       c.X(14) = 0.0;
       c.X(4) = -static_cast<double>(15.796927f);
       c.X(5) = -static_cast<double>(6.008954f) - static_cast<double>(5.911058f);
     },
     {3, 4, 18}},
    {"MemberOneTakesEverything",  // s1 = 100, so t = 0
     [](IsomCase& c) {
       c.X(14) = 0.0;
       c.X(3) = 100.0 - static_cast<double>(2.273f);
     },
     {4, 18}},
    {"MembersTwoAndFourCancel",  // u4 = -u2, so s2 + s4 = 0
     [](IsomCase& c) {
       c.X(14) = 0.0;
       c.X(4) = 0.0;
       c.X(5) = -static_cast<double>(6.008954f) - static_cast<double>(5.911058f);
     },
     {18}},
};

class IsomcalcZeroDenominator : public ::testing::TestWithParam<ZeroDenominator> {};

TEST_P(IsomcalcZeroDenominator, GivesNonFiniteResidualsBehindIt) {
  std::mt19937_64 rng(0);
  IsomCase c;
  randomise(c, rng);
  GetParam().set(c);
  EXPECT_EQ(callCalculator(support::Library::shared(), "ISOMCALC", c, 2), 2);
  const auto expected = expectedResiduals(c);
  for (int64_t k = 1; k <= kResiduals; ++k) {
    EXPECT_EQ(std::isfinite(c.F(k)), GetParam().nonFinite.count(k) == 0) << "f(" << k << ")";
    EXPECT_TRUE(sameBits(c.F(k), expected[static_cast<std::size_t>(k)])) << "f(" << k << ")";
  }
  expectUntouchedBeyondBlock(c);
}

INSTANTIATE_TEST_SUITE_P(EachDenominator, IsomcalcZeroDenominator,
                         ::testing::ValuesIn(kZeroDenominators),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Isomcalc, IgnoresPositionsFifteenToSeventeen) {
  std::mt19937_64 rng(15);
  IsomCase canaries;
  randomise(canaries, rng);
  IsomCase others = canaries;
  others.X(15) = std::nan("");
  others.X(16) = 1.0e300;
  others.X(17) = -0.0;
  residualCall("ISOMCALC", canaries);
  residualCall("ISOMCALC", others);
  for (int64_t k = 1; k <= kResiduals; ++k) {
    EXPECT_TRUE(std::isfinite(canaries.F(k))) << "f(" << k << ")";
    EXPECT_TRUE(sameBits(others.F(k), canaries.F(k))) << "f(" << k << ")";
  }
}

}  // namespace
}  // namespace reformer::testing
