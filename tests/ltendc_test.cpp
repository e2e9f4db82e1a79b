// LTENDC: the 206 split fractions, bit for bit with the written evaluation order, the
// threshold and cap at the widened 0.9999, and the positions it reads and writes.
#include "kinetics_case.hpp"
#include "standin/standin.hpp"
#include "support/library.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

// Builds the expected split fractions from a table of groups and four factors, then compares them
// bit for bit with what LTENDC leaves in f, where f(k) = x(k + 10) - v(k). Weights turns the
// factors into W(1)..W(5), expectedFractions applies them group by group, and LtendcCase owns the
// x and f buffers for one call. A test that reads a fraction directly must zero the split
// variables before the call, because v() merely negates f. The threshold tests search for factors
// whose rounded sum lands exactly on a chosen double.
constexpr double kThreshold = 0.9999f;  // 0.9998999834060669
constexpr int64_t kFractions = 206;
constexpr int64_t kSpare = 4;  // canaries beyond x(216) and f(206)

// The group list as the model's description writes it: f range, groups, n.
struct GroupRange {
  int64_t firstF, lastF, groups, n;
};
// Rows must follow one another without gaps or overlap, from f(1) to f(206), since both memberList
// and expectedFractions fill their vectors from these ranges. Each row must span groups times
// members(n) positions: {1, 9, 3, 5} is three groups of three.
constexpr GroupRange kGroupRanges[] = {
    {1, 9, 3, 5},       {10, 18, 3, 6},     {19, 20, 1, 4},     {21, 32, 3, 7},
    {33, 35, 1, 6},     {36, 37, 1, 4},     {38, 49, 3, 8},     {50, 52, 1, 6},
    {53, 62, 2, 9},     {63, 67, 1, 10},    {68, 71, 1, 8},     {72, 81, 2, 10},
    {82, 87, 1, 12},    {88, 92, 1, 10},    {93, 94, 1, 3},     {95, 103, 3, 5},
    {104, 112, 3, 6},   {113, 124, 3, 7},   {125, 132, 2, 8},   {133, 142, 2, 9},
    {143, 152, 2, 10},  {153, 158, 1, 11},  {159, 164, 1, 12},  {165, 171, 1, 13},
    {172, 173, 1, 4},   {174, 176, 1, 6},   {177, 180, 1, 8},   {181, 185, 1, 10},
    {186, 191, 1, 12},  {192, 198, 1, 14},  {199, 206, 1, 16},
};

// The float literals widen to double on return, so n = 5 yields the double nearest to float 0.4,
// not the double 0.4. Dropping a suffix would break the bitwise comparisons. An n without a case
// records a test failure and yields 0.0.
double baseShare(int64_t n) {
  switch (n) {
    case 3: return 0.66667f;
    case 4: return 0.5f;
    case 5: return 0.4f;
    case 6: return 0.33333f;
    case 7: return 0.2857f;
    case 8: return 0.25f;
    case 9: return 0.2222f;
    case 10: return 0.2f;
    case 11: return 0.1818f;
    case 12: return 0.1667f;
    case 13: return 0.1538f;
    case 14: return 0.14286f;
    case 16: return 0.125f;
  }
  ADD_FAILURE() << "no base share for n = " << n;
  return 0.0;
}

// Half the chain length, rounded up: n = 5 gives 3 members and n = 12 gives 6. Only n = 3 and n =
// 4 give the two-member groups that are capped instead of rescaled.
int64_t members(int64_t n) { return n % 2 == 0 ? n / 2 : (n + 1) / 2; }

// One member of the concatenated groups: its group's chain length and its
// place in the group.
struct Member {
  int64_t n, i, m;
};
// Slot 0 stays unused so that the list is indexed by the same k as f(k). In the first row k = 5
// gives (5 - 1) % 3 + 1 = 2, the second member of the second group. The row length is checked
// here, so a mistyped range fails by its first position.
std::vector<Member> memberList() {
  std::vector<Member> list(kFractions + 1);
  for (const GroupRange& r : kGroupRanges) {
    const int64_t m = members(r.n);
    EXPECT_EQ(r.lastF - r.firstF + 1, r.groups * m) << "row at f(" << r.firstF << ")";
    for (int64_t k = r.firstF; k <= r.lastF; ++k) list[k] = {r.n, (k - r.firstF) % m + 1, m};
  }
  return list;
}

using Factors = std::array<double, 4>;  // x(1)..x(4)

// A factor at or below zero counts as 1. The divisor adds 3 to the four factors, so W(1) + ... +
// W(4) + 3 W(5) is 7 before rounding. Factors 2, 1, 1, 1 give d = 8, W(1) = 14 / 8 = 1.75 and
// 0.875 for the rest. Each factor is multiplied by 7 before the division; another order could
// round differently.
struct Weights {
  std::array<double, 6> w{};  // W(1)..W(5)
  explicit Weights(const Factors& raw) {
    std::array<double, 5> p{};
    for (int i = 1; i <= 4; ++i) p[i] = raw[i - 1] <= 0.0 ? 1.0 : raw[i - 1];
    const double d = 3.0 + p[1] + p[2] + p[3] + p[4];
    for (int i = 1; i <= 4; ++i) w[i] = (p[i] * 7.0) / d;
    w[5] = 7.0 / d;
  }
};

// The fractions v(1)..v(206) formed afresh from the group rules, each sum
// left to right, in the order the model evaluates them.
std::vector<double> expectedFractions(const Factors& raw) {
  const Weights w(raw);
  std::vector<double> v(kFractions + 1);
  for (const GroupRange& r : kGroupRanges) {
    const int64_t m = members(r.n);
    const double b = baseShare(r.n);
    for (int64_t first = r.firstF; first <= r.lastF; first += m) {
      // The unused v[0] keeps this pointer inside the vector for the first group; g[0] belongs to
      // the preceding position and is not touched.
      double* g = &v[first - 1];  // g[i] is v(i) of this group
      if (m == 2) {
        // With a single weighted member there is no sum to rescale, so the share is capped and the
        // second member takes the rest. For n = 4 and W(1) = 1.75 that is 0.875 and 0.125.
        g[1] = std::min(kThreshold, b * w.w[1]);
        g[2] = 1.0 - g[1];
        continue;
      }
      // Members from the fifth onward share W(5); the last member gets no weight because it is
      // formed as a remainder.
      for (int64_t i = 1; i <= m - 1; ++i) g[i] = b * w.w[std::min<int64_t>(i, 5)];
      double s = g[1];
      for (int64_t i = 2; i <= m - 1; ++i) s = s + g[i];
      // The comparison is strict, so a sum equal to the threshold keeps its shares. For n = 5 with
      // factors 2, 1, 1, 1 the shares 0.7 and 0.35 sum to about 1.05 and become about 0.667 and
      // 0.333.
      if (s > kThreshold)
        for (int64_t i = 1; i <= m - 1; ++i) g[i] = g[i] / s;
      // The remainder comes from subtracting the shares one at a time, because 1.0 - s can differ
      // in the last bits. After a rescale it is only rounding residue near zero.
      g[m] = 1.0;
      for (int64_t i = 1; i <= m - 1; ++i) g[m] = g[m] - g[i];
    }
  }
  return v;
}

// x and f counted from 1, canaries in x(5)..x(10) and beyond both ends.
struct LtendcCase {
  std::vector<double> x = std::vector<double>(216 + kSpare, kCanary);
  std::vector<double> f = std::vector<double>(kFractions + kSpare, kCanary);
  explicit LtendcCase(const Factors& factors) {
    for (int i = 1; i <= 4; ++i) X(i) = factors[i - 1];
    // Multiples of 1/16 are exact in double and differ for every k, so a residual formed from the
    // wrong split variable does not match.
    for (int64_t k = 1; k <= kFractions; ++k) X(k + 10) = 0.0625 * static_cast<double>(k);
  }
  double& X(int64_t k) { return x[static_cast<std::size_t>(k - 1)]; }
  double& F(int64_t k) { return f[static_cast<std::size_t>(k - 1)]; }
  // x(k + 10) - f(k) is not v(k) exactly in general; with x(k + 10) = 0 it is -f(k).
  void zeroVariables() {
    for (int64_t k = 1; k <= kFractions; ++k) X(k + 10) = 0.0;
  }
  // Runs mode 2 on this case's buffers and checks that the mode argument comes back unchanged and
  // that the spare positions after f(206) keep their canaries. Each test calls it before reading F
  // or v.
  void residualCall() {
    int64_t mode = 2;
    support::Library::shared().calculator("LTENDC")(nullptr, nullptr, x.data(), f.data(), &mode);
    EXPECT_EQ(mode, 2);
    for (int64_t k = kFractions + 1; k <= kFractions + kSpare; ++k)
      EXPECT_TRUE(sameBits(F(k), kCanary)) << "f(" << k << ") written";
  }
  double v(int64_t k) { return -F(k); }  // after zeroVariables()
};

// Expects v indexed from 1 and the x values used in the call still in place. The assertion ends
// this helper at the first mismatch, but the calling test carries on.
void expectResiduals(LtendcCase& c, const std::vector<double>& v, const std::string& what) {
  for (int64_t k = 1; k <= kFractions; ++k)
    ASSERT_TRUE(sameBits(c.F(k), c.X(k + 10) - v[k]))
        << what << ": f(" << k << ") = " << c.F(k) << ", expected " << c.X(k + 10) - v[k];
}

TEST(Ltendc, BaseSharesWhenEveryFactorIsOneZeroOrNegative) {
  const std::vector<Member> list = memberList();
  // In each set every factor is 1 or counts as 1, so d = 7 and all weights are exactly 1. No
  // group's weighted sum then passes the threshold, which leaves the plain base shares.
  for (const Factors& factors : {Factors{1, 1, 1, 1}, Factors{0, 0, 0, 0}, Factors{-5, -1, -0.0, -1e300},
                                 Factors{1, 0, -3, 1}, Factors{-std::numeric_limits<double>::infinity(), 1, 1, 0}}) {
    LtendcCase c(factors);
    c.residualCall();
    // v(k): b for the weighted members, 1 - b - b - ... for the last.
    std::vector<double> v(kFractions + 1);
    for (int64_t k = 1; k <= kFractions; ++k) {
      const Member& e = list[k];
      const double b = baseShare(e.n);
      double remainder = 1.0;
      // Repeated subtraction mirrors the evaluation order; 1 - (m - 1) * b could round to other
      // bits.
      for (int64_t i = 1; i < e.m; ++i) remainder = remainder - b;
      v[k] = e.i < e.m ? b : remainder;
    }
    expectResiduals(c, v, "factors " + std::to_string(factors[0]) + " ...");
  }
  // The written examples: n = 5, n = 12 and n = 3.
  LtendcCase c(Factors{1, 1, 1, 1});
  c.zeroVariables();
  c.residualCall();
  EXPECT_EQ(c.v(1), 0.4f);
  EXPECT_EQ(c.v(2), 0.4f);
  EXPECT_EQ(c.v(3), 1.0 - double{0.4f} - double{0.4f});
  for (int64_t k = 82; k <= 86; ++k) EXPECT_EQ(c.v(k), 0.1667f);
  EXPECT_EQ(c.v(87), 1.0 - double{0.1667f} - double{0.1667f} - double{0.1667f} - double{0.1667f} -
                         double{0.1667f});
  EXPECT_EQ(c.v(93), 0.66667f);
  EXPECT_EQ(c.v(94), 1.0 - double{0.66667f});
}

TEST(Ltendc, AllResidualsFollowTheWrittenOrderBitForBit) {
  std::vector<Factors> cases = {{2, 1, 1, 1},    {1, 3, 1, 1},        {1, 1, 1, 4},
                                {0.2, 0.3, 0.1, 0.4}, {1.5, 2.5, 0.7, 3.5}, {50, 0.01, 7, 1e-9}};
  std::mt19937_64 rng(206);
  // The range reaches below zero, so about one factor in seven takes the path that replaces it by
  // 1.
  std::uniform_real_distribution<double> factor(-1.0, 6.0);
  for (int trial = 0; trial < 200; ++trial)
    cases.push_back({factor(rng), factor(rng), factor(rng), factor(rng)});
  for (const Factors& factors : cases) {
    LtendcCase c(factors);
    c.residualCall();
    expectResiduals(c, expectedFractions(factors),
                    "factors " + std::to_string(factors[0]) + ", " + std::to_string(factors[1]) +
                        ", " + std::to_string(factors[2]) + ", " + std::to_string(factors[3]));
  }
}

TEST(Ltendc, FactorAtOrBelowZeroCountsAsOne) {
  const Factors base{2.0, 0.5, 3.0, 1.5};
  for (int i = 0; i < 4; ++i) {
    Factors one = base;
    // The reference run uses a literal 1 in the same place, so this test compares two calls of the
    // routine and does not depend on expectedFractions. Negative zero is covered by the same rule,
    // as it compares equal to zero.
    one[i] = 1.0;
    LtendcCase reference(one);
    reference.residualCall();
    for (double replaced : {0.0, -0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
      Factors factors = base;
      factors[i] = replaced;
      LtendcCase c(factors);
      c.residualCall();
      for (int64_t k = 1; k <= kFractions; ++k)
        ASSERT_TRUE(sameBits(c.F(k), reference.F(k)))
            << "x(" << i + 1 << ") = " << replaced << ": f(" << k << ")";
    }
  }
}

// The seven weighted members use W(1)..W(4) once and W(5) three times, and those weights total 7
// whatever the factors. The sum is therefore 0.125 x 7 = 0.875 up to rounding, always below the
// threshold, and the eighth member is left with 0.125.
TEST(Ltendc, SixteenPositionGroupIsNeverRescaled) {
  for (const Factors& factors : {Factors{1, 1, 1, 1}, Factors{1e6, 1e6, 1e6, 1e6}, Factors{1e300, 1, 1, 1},
                                 Factors{1, 1, 1, 1e9}, Factors{1e-12, 1e-12, 1e-12, 1e-12}}) {
    const Weights w(factors);
    LtendcCase c(factors);
    c.zeroVariables();
    c.residualCall();
    for (int64_t i = 1; i <= 7; ++i)
      EXPECT_EQ(c.v(198 + i), double{0.125f} * w.w[std::min<int64_t>(i, 5)]) << "member " << i;
    EXPECT_NEAR(c.v(206), 0.125, 1e-15);
  }
}

// Factors (p(1), 1, 1, p(4)) at which `g`, increasing in p(1), equals `target`
// exactly: p(1) by bisection and a scan of the doubles around the root, for
// the first of a few values of p(4) where such a p(1) exists.
template <class G>
std::optional<Factors> solveExactly(G g, double target, double lo, double hi) {
  // Rounding can make g skip the target for one p(4), so further values are tried before giving
  // up.
  for (double p4 : {1.0, 1.5, 0.5, 2.0, 0.75, 1.25}) {
    const auto at = [&](double p1) { return g(Factors{p1, 1, 1, p4}); };
    double a = lo, b = hi;
    // The target must lie between g at lo and g at hi. The loop keeps a on the low side and b on
    // the high side, and stops when no double is left between them.
    for (int i = 0; i < 200; ++i) {
      const double mid = a + (b - a) / 2;
      if (mid == a || mid == b) break;
      (at(mid) < target ? a : b) = mid;
    }
    double p1 = a;
    // Steps back 64 doubles and then scans upward, since rounding makes g uneven close to the root
    // and the exact hit may lie on either side of a.
    for (int step = 0; step < 64; ++step) p1 = std::nextafter(p1, 0.0);
    for (int step = 0; step < 4096; ++step, p1 = std::nextafter(p1, hi))
      if (at(p1) == target) return Factors{p1, 1, 1, p4};
  }
  return std::nullopt;
}

TEST(Ltendc, WeightedSumIsRescaledOnlyStrictlyAboveTheWidenedThreshold) {
  // The n = 5 groups at f(1)..f(9) and f(95)..f(103): S = 0.4 W(1) + 0.4 W(2).
  const double b = 0.4f;
  // Must round exactly as the routine's own sum does, so the two products are formed first and
  // then added; b * (W(1) + W(2)) could miss the target by a bit.
  const auto sum = [b](const Factors& factors) {
    const Weights w(factors);
    return b * w.w[1] + b * w.w[2];
  };
  struct Case {
    double target;
    bool rescaled;
  };
  // The double 0.9999 lies slightly above the widened float, so a sum of 0.9999 is rescaled. That
  // row would fail if the routine compared against the double constant, while the neighbours on
  // each side pin the strict comparison.
  const Case cases[] = {{kThreshold, false},
                        {std::nextafter(kThreshold, 2.0), true},
                        {0.9999, true},
                        {std::nextafter(kThreshold, 0.0), false}};
  for (const Case& t : cases) {
    const std::optional<Factors> factors = solveExactly(sum, t.target, 0.5, 20.0);
    ASSERT_TRUE(factors.has_value()) << "no factors give the sum " << t.target;
    const Weights w(*factors);
    const double s = b * w.w[1] + b * w.w[2];
    ASSERT_EQ(s, t.target);
    const double v1 = t.rescaled ? (b * w.w[1]) / s : b * w.w[1];
    const double v2 = t.rescaled ? (b * w.w[2]) / s : b * w.w[2];
    LtendcCase c(*factors);
    c.zeroVariables();
    c.residualCall();
    for (int64_t first : {1, 4, 7, 95, 98, 101}) {
      SCOPED_TRACE("sum " + std::to_string(t.target) + " at f(" + std::to_string(first) + ")");
      EXPECT_EQ(c.v(first), v1);
      EXPECT_EQ(c.v(first + 1), v2);
      EXPECT_EQ(c.v(first + 2), 1.0 - v1 - v2);
    }
  }
}

TEST(Ltendc, TwoMemberGroupsAreCappedAtTheWidenedThreshold) {
  // The n = 4 groups at f(19), f(36), f(172): 0.5 W(1).
  const double b = 0.5f;
  const auto weighted = [b](const Factors& factors) { return b * Weights(factors).w[1]; };
  struct Case {
    double weighted, share;
  };
  // Weighted shares above the threshold come back as the threshold itself, including the double
  // 0.9999, while the next double below it passes through unchanged.
  const Case cases[] = {{0.9999, kThreshold},
                        {std::nextafter(kThreshold, 2.0), kThreshold},
                        {kThreshold, kThreshold},
                        {std::nextafter(kThreshold, 0.0), std::nextafter(kThreshold, 0.0)}};
  for (const Case& t : cases) {
    const std::optional<Factors> factors = solveExactly(weighted, t.weighted, 0.5, 20.0);
    ASSERT_TRUE(factors.has_value()) << "no factors give " << t.weighted;
    LtendcCase c(*factors);
    c.zeroVariables();
    c.residualCall();
    for (int64_t first : {19, 36, 172}) {
      SCOPED_TRACE("b W(1) = " + std::to_string(t.weighted) + " at f(" + std::to_string(first) + ")");
      EXPECT_EQ(c.v(first), t.share);
      EXPECT_EQ(c.v(first + 1), 1.0 - t.share);
    }
  }
}

TEST(Ltendc, VeryLargeFirstFactorGivesTheWholeToClassOne) {
  const std::vector<Member> list = memberList();
  // Here W(1) is about 7 and the other weights are about 7 / x(1). For n = 5 the first share 2.8
  // is rescaled to about 1, and the second falls to about 1e-20 when x(1) = 1e20.
  for (double x1 : {1e20, 1e300}) {
    LtendcCase c(Factors{x1, 1, 1, 1});
    c.zeroVariables();
    c.residualCall();
    for (int64_t k = 1; k <= kFractions; ++k) {
      const Member& e = list[k];
      SCOPED_TRACE("x(1) = " + std::to_string(x1) + ", f(" + std::to_string(k) + ")");
      if (e.m == 2) {
        // The cap applies to these groups, so the second member keeps 1 - threshold, about 0.0001,
        // however large x(1) becomes.
        EXPECT_EQ(c.v(k), e.i == 1 ? kThreshold : 1.0 - kThreshold);
      } else if (e.i == 1) {  // the n = 16 group is not rescaled: 0.125 x 7
        EXPECT_NEAR(c.v(k), e.n == 16 ? 0.875 : 1.0, 1e-15);
      } else if (e.i < e.m) {
        EXPECT_GE(c.v(k), 0.0);
        EXPECT_LT(c.v(k), 1e-18);
      } else {
        EXPECT_NEAR(c.v(k), e.n == 16 ? 0.125 : 0.0, 1e-15);
      }
    }
    expectResiduals(c, expectedFractions(Factors{x1, 1, 1, 1}), "large x(1)");
  }
}

TEST(Ltendc, ReadsOnlyTheFactorsAndTheSplitVariables) {
  const Factors factors{1.7, 0.4, 2.2, 1.1};
  LtendcCase reference(factors);
  reference.residualCall();
  // Each value replaces the canaries in x(5)..x(10) and past x(216). A NaN would spread through
  // any arithmetic that used it and show up in the residuals.
  for (double other : {0.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    LtendcCase c(factors);
    for (int64_t k = 5; k <= 10; ++k) c.X(k) = other;
    for (int64_t k = 217; k <= 216 + kSpare; ++k) c.X(k) = other;
    c.residualCall();
    for (int64_t k = 1; k <= kFractions; ++k)
      ASSERT_TRUE(sameBits(c.F(k), reference.F(k))) << "x(5..10) = " << other << ": f(" << k << ")";
  }
}

TEST(Ltendc, ResidualCallMakesOnlyTheEveryCallHandshake) {
  standin::reset();
  LtendcCase c(Factors{1, 2, 3, 4});
  c.residualCall();
  EXPECT_EQ(standin::callCount(standin::Service::Modlinit), 1);
  for (standin::Service s : {standin::Service::Char, standin::Service::Dsqrt, standin::Service::Dexp,
                             standin::Service::GetZ, standin::Service::Extpow})
    EXPECT_EQ(standin::callCount(s), 0) << standin::serviceName(s);
}

}  // namespace
}  // namespace reformer::testing
