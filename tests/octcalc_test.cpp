// OCTCALC: the six blended-octane equations bit for bit with the written
// order under every blending rule, the correction passes and what each rule
// leaves out.
#include "calculator_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<int> kAromatics = {19, 26, 33, 34, 35, 36, 41, 46, 51, 55, 58, 61};
const std::vector<int> kOlefins = {4, 6, 9, 12, 17, 24, 31};

// An OCTCALC call over x(1) to x(200); f has four canaries beyond f(6).
// Cuts are numbered 1, 2, 3 as the model numbers them.
struct OctCase : CalculatorCase {
  OctCase() : CalculatorCase(200, 10) {}
  double& amount(int i) { return X(i); }
  double& selector() { return X(63); }
  double& R(int i) { return X(63 + i); }
  double& M(int i) { return X(124 + i); }
  // Biases and blended values are stored in the order cut 2, cut 3, cut 1.
  static int slot(int cut) { return cut == 1 ? 3 : cut - 1; }
  double& bR(int cut) { return X(185 + slot(cut)); }
  double& bM(int cut) { return X(188 + slot(cut)); }
  double& blendedR(int cut) { return X(191 + slot(cut)); }
  double& blendedM(int cut) { return X(194 + slot(cut)); }
};

OctCase randomCase(std::mt19937_64& rng, double selector) {
  std::uniform_real_distribution<double> amount(0.0, 5.0), octane(55.0, 110.0),
      bias(-3.0, 3.0), blended(80.0, 100.0);
  OctCase c;
  for (int i = 1; i <= 61; ++i) {
    c.amount(i) = amount(rng);
    c.R(i) = octane(rng);
    c.M(i) = octane(rng) - 8.0;
  }
  for (int cut = 1; cut <= 3; ++cut) {
    c.bR(cut) = bias(rng);
    c.bM(cut) = bias(rng);
    c.blendedR(cut) = blended(rng);
    c.blendedM(cut) = blended(rng);
  }
  c.selector() = selector;
  return c;
}

double correction(double A, double P) {
  return 2.3f - 0.0002f * (P * P) + 7e-7f * (P * P * P) + 1.0400000028312206 * A;
}

// f(1) to f(6) formed term by term in the model's evaluation order.
std::array<double, 7> expectedResiduals(OctCase& c) {
  const int firstMember[4] = {0, 5, 10, 14};
  double w[4][62] = {}, A[4], P[4], O[4], RR[4], MM[4], SS[4], RS[4], MS[4], RL[4];
  for (int k = 1; k <= 3; ++k) {
    for (int i = 1; i <= 61; ++i) w[k][i] = i >= firstMember[k] ? c.amount(i) / 100.0 : 0.0;
    double S = w[k][1];
    for (int i = 2; i <= 61; ++i) S = S + w[k][i];
    for (int i = 1; i <= 61; ++i) w[k][i] = w[k][i] / S;
    A[k] = w[k][kAromatics[0]];
    for (std::size_t a = 1; a < kAromatics.size(); ++a) A[k] = A[k] + w[k][kAromatics[a]];
    P[k] = 100.0 * A[k];
    double olefins = w[k][kOlefins[0]];
    for (std::size_t o = 1; o < kOlefins.size(); ++o) olefins = olefins + w[k][kOlefins[o]];
    O[k] = 100.0 * olefins;
    RR[k] = w[k][1] * c.R(1);
    MM[k] = w[k][1] * c.M(1);
    SS[k] = w[k][1] * (c.R(1) - c.M(1));
    RS[k] = w[k][1] * c.R(1) * (c.R(1) - c.M(1));
    MS[k] = w[k][1] * c.M(1) * (c.R(1) - c.M(1));
    for (int i = 2; i <= 61; ++i) {
      RR[k] = RR[k] + w[k][i] * c.R(i);
      MM[k] = MM[k] + w[k][i] * c.M(i);
      SS[k] = SS[k] + w[k][i] * (c.R(i) - c.M(i));
      RS[k] = RS[k] + w[k][i] * c.R(i) * (c.R(i) - c.M(i));
      MS[k] = MS[k] + w[k][i] * c.M(i) * (c.R(i) - c.M(i));
    }
  }
  double Rc[62];
  for (int i = 1; i <= 61; ++i) Rc[i] = c.R(i);
  for (int k : {2, 3, 1}) {
    const double D = correction(A[k], P[k]);
    for (int a : kAromatics)
      if (k == 2 || a < 33 || a > 36) Rc[a] = c.R(a) + D;
    RL[k] = w[k][1] * Rc[1];
    for (int i = 2; i <= 61; ++i) RL[k] = RL[k] + w[k][i] * Rc[i];
  }
  const double s = c.selector();
  std::array<double, 7> f{};
  for (int k : {2, 3, 1}) {
    double Rb, Mb;
    if (s == 0.0) {
      Rb = RL[k] + c.bR(k);
      Mb = MM[k] + c.bM(k);
    } else if (s == 1.0) {
      Rb = RR[k] + c.bR(k);
      Mb = MM[k] + c.bM(k);
    } else if (s == 2.0) {
      const double a = k == 1 ? P[1] - P[1] * P[1] : (100.0 - P[k]) * P[k];
      const double o = k == 1 ? O[1] - O[1] * O[1] : (100.0 - O[k]) * O[k];
      Rb = (((-0.00074f * a + c.bR(k)) + 0.00098f * o) + RR[k]) +
           0.05411f * (RS[k] - RR[k] * SS[k]);
      Mb = MM[k] + ((-7.029999801247614e-07 * (a * a) + c.bM(k)) +
                    0.03908f * (MS[k] - MM[k] * SS[k]));
    } else {
      Rb = RL[k];
      Mb = MM[k];
    }
    f[OctCase::slot(k)] = c.blendedR(k) - Rb;
    f[3 + OctCase::slot(k)] = c.blendedM(k) - Mb;
  }
  return f;
}

class OctcalcSelector : public ::testing::TestWithParam<double> {};

// x(1) to x(4) and x(62) hold not-a-number: components 1 to 4 are in no cut
// and x(62) is not read, so the residuals stay those formed here.
TEST_P(OctcalcSelector, SixResidualsFollowTheWrittenOrderBitForBit) {
  std::mt19937_64 rng(97);
  for (int trial = 0; trial < 50; ++trial) {
    OctCase c = randomCase(rng, GetParam());
    for (int i : {1, 2, 3, 4, 62}) c.X(i) = kNaN;
    // With all octanes zero nothing swamps the rounding of the correction
    // and of the content terms.
    if (trial % 2 == 1)
      for (int i = 1; i <= 61; ++i) c.R(i) = c.M(i) = 0.0;
    residualCall("OCTCALC", c);
    const auto expected = expectedResiduals(c);
    for (int k = 1; k <= 6; ++k) EXPECT_TRUE(sameBits(c.F(k), expected[k])) << "f(" << k << ")";
    for (int k = 7; k <= 10; ++k) EXPECT_TRUE(sameBits(c.F(k), kCanary)) << "f(" << k << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, OctcalcSelector,
                         ::testing::Values(0.0, -0.0, 1.0, 2.0, 0.5, 3.0, -1.0, kNaN,
                                           std::numeric_limits<double>::infinity(),
                                           std::nextafter(1.0, 2.0), std::nextafter(2.0, 1.0)),
                         [](const auto& info) {
                           const double s = info.param;
                           if (std::isnan(s)) return std::string("NotANumber");
                           if (std::isinf(s)) return std::string("Infinity");
                           if (s == std::nextafter(1.0, 2.0)) return std::string("JustAbove1");
                           if (s == std::nextafter(2.0, 1.0)) return std::string("JustBelow2");
                           std::string name = std::signbit(s) ? "Minus" : "";
                           name += std::to_string(static_cast<int>(std::abs(s)));
                           if (s != std::trunc(s)) name += "Point5";
                           return name;
                         });

// Benzene and cyclohexane only, all octanes 0, no biases: every cut's blended
// R is the benzene fraction times the correction.
TEST(OctcalcCorrection, MatchesTheFourDecimalValuesAtFiftyAndSeventyPercent) {
  struct Point {
    double aromaticsPercent, fourDecimals;  // the correction, to four decimals
  };
  for (const Point& point : {Point{50.0, 2.4075}, Point{70.0, 2.2881}}) {
    OctCase c;
    for (int i = 1; i <= 61; ++i) c.amount(i) = c.R(i) = c.M(i) = 0.0;
    c.amount(19) = point.aromaticsPercent;
    c.amount(20) = 100.0 - point.aromaticsPercent;
    c.selector() = 3.0;
    for (int cut = 1; cut <= 3; ++cut) c.blendedR(cut) = c.blendedM(cut) = 0.0;
    residualCall("OCTCALC", c);
    const double w = (point.aromaticsPercent / 100.0) /
                     (point.aromaticsPercent / 100.0 + (100.0 - point.aromaticsPercent) / 100.0);
    const double D = correction(w, 100.0 * w);
    EXPECT_NEAR(D, point.fourDecimals, 0.5e-4);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(c.F(k), -(w * D)) << "f(" << k << ")";
      EXPECT_NEAR(-c.F(k) / w, point.fourDecimals, 0.5e-4) << "f(" << k << ")";
      EXPECT_EQ(c.F(3 + k), 0.0);
    }
  }
}

// The same blend over many aromatics contents: the grouping of the powers and
// of the aromatics term shows in the last bit of some of them.
TEST(OctcalcCorrection, FollowsTheWrittenGroupingOverTheWholeRange) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  OctCase c;
  for (int i = 1; i <= 61; ++i) c.amount(i) = c.R(i) = c.M(i) = 0.0;
  c.selector() = 3.0;
  for (int cut = 1; cut <= 3; ++cut) c.blendedR(cut) = c.blendedM(cut) = 0.0;
  for (int trial = 0; trial < 2000; ++trial) {
    c.amount(19) = percent(rng);
    c.amount(20) = 100.0 - c.amount(19);
    residualCall("OCTCALC", c);
    const double w = (c.amount(19) / 100.0) / (c.amount(19) / 100.0 + c.amount(20) / 100.0);
    ASSERT_EQ(c.F(1), -(w * correction(w, 100.0 * w))) << "benzene " << c.amount(19);
  }
}

TEST(OctcalcRules, OtherSelectorsAreTheCorrectedRuleWithoutBiases) {
  std::mt19937_64 rng(11);
  OctCase unbiased = randomCase(rng, 0.0);
  for (int cut = 1; cut <= 3; ++cut) unbiased.bR(cut) = unbiased.bM(cut) = 0.0;
  residualCall("OCTCALC", unbiased);
  for (double s : {0.5, 3.0, -1.0, kNaN}) {
    for (double bias : {0.0, 2.5, -40.0}) {
      OctCase c = unbiased;
      c.f.assign(c.f.size(), kCanary);
      c.selector() = s;
      for (int cut = 1; cut <= 3; ++cut) c.bR(cut) = c.bM(cut) = bias + cut;
      residualCall("OCTCALC", c);
      EXPECT_TRUE(sameVector(c.f, unbiased.f)) << "selector " << s << " bias " << bias;
    }
  }
}

// Components 10 to 13 are outside cut 3, but they move cut 2's correction,
// which Rc(33) to Rc(36) carry into cut 3's corrected blend.
TEST(OctcalcRules, CutTwoCorrectionReachesCutThreeOnlyUnderTheCorrectedRule) {
  std::mt19937_64 rng(12);
  for (int i = 10; i <= 13; ++i) {
    for (double s : {0.0, 1.0}) {
      OctCase c = randomCase(rng, s);
      residualCall("OCTCALC", c);
      OctCase moved = c;
      moved.f.assign(moved.f.size(), kCanary);
      moved.amount(i) = c.amount(i) + 7.0;
      residualCall("OCTCALC", moved);
      if (s == 0.0)
        EXPECT_NE(moved.F(2), c.F(2)) << "component " << i;
      else
        EXPECT_TRUE(sameBits(moved.F(2), c.F(2))) << "component " << i;
    }
  }
}

// Moving amount between an olefin and a paraffin of identical octanes, with
// fractions and octanes exact in binary, changes O and nothing else.
TEST(OctcalcRules, InteractionRuleBlendedMDoesNotDependOnTheOlefins) {
  OctCase c;
  for (int i = 1; i <= 61; ++i) c.amount(i) = 0.0;
  for (int i = 1; i <= 61; ++i) {
    c.R(i) = 80.0 + i;
    c.M(i) = 70.0 + i / 2;
  }
  c.R(24) = c.R(23);
  c.M(24) = c.M(23);
  c.amount(19) = 50.0;
  c.amount(23) = 25.0;
  c.amount(24) = 25.0;
  c.selector() = 2.0;
  for (int cut = 1; cut <= 3; ++cut) {
    c.bR(cut) = 0.5;
    c.bM(cut) = -0.5;
    c.blendedR(cut) = c.blendedM(cut) = 90.0;
  }
  residualCall("OCTCALC", c);
  for (double olefins : {0.0, 50.0}) {
    OctCase moved = c;
    moved.f.assign(moved.f.size(), kCanary);
    moved.amount(24) = olefins;
    moved.amount(23) = 50.0 - olefins;
    residualCall("OCTCALC", moved);
    for (int k = 4; k <= 6; ++k) EXPECT_TRUE(sameBits(moved.F(k), c.F(k))) << "f(" << k << ")";
    for (int k = 1; k <= 3; ++k) EXPECT_NE(moved.F(k), c.F(k)) << "f(" << k << ")";
  }
}

TEST(OctcalcFailure, ACutWithoutAmountsGivesNotANumber) {
  OctCase c = [] {
    std::mt19937_64 rng(13);
    return randomCase(rng, 0.0);
  }();
  for (int i = 14; i <= 61; ++i) c.amount(i) = 0.0;  // cut 3 empty, cuts 1 and 2 not
  EXPECT_EQ(callCalculator(support::Library::shared(), "OCTCALC", c, 2), 2);
  EXPECT_TRUE(std::isnan(c.F(2)));
  EXPECT_TRUE(std::isnan(c.F(5)));
  for (int k : {1, 3, 4, 6}) EXPECT_TRUE(std::isfinite(c.F(k))) << "f(" << k << ")";
}

}  // namespace
}  // namespace reformer::testing
