// The three reaction calculators REACT_AC, REACT_BC and REACT_CC: residuals
// bit for bit with the written order, which residuals each variable moves,
// and that unread positions of x and unwritten positions of f stay out of it.
#include "calculator_case.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

struct Span {
  int64_t first, last;
};

std::vector<int64_t> expand(const std::vector<Span>& spans) {
  std::vector<int64_t> positions;
  for (const Span& s : spans) {
    for (int64_t k = s.first; k <= s.last; ++k) positions.push_back(k);
  }
  return positions;
}

bool within(const std::vector<Span>& spans, int64_t k) {
  for (const Span& s : spans) {
    if (k >= s.first && k <= s.last) return true;
  }
  return false;
}

// What a model reads and writes. x and f get kBeyond canaries past the last
// position the model owns.
struct Shape {
  const char* name;
  int64_t variables, residuals;
  std::vector<Span> read, written;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

constexpr int64_t kBeyond = 4;

const Shape kLogFactors{"REACT_AC", 425, 150,
                        {{1, 112}, {128, 239}, {255, 366}, {414, 425}},
                        {{1, 112}, {139, 150}}};
const Shape kClassFactors{"REACT_BC", 295, 225, {{1, 53}, {61, 172}, {183, 295}}, {{1, 225}}};
const Shape kScalingFactors{"REACT_CC", 298, 114, {{1, 62}, {71, 182}, {185, 298}}, {{1, 114}}};

// Every position the model reads gets a value in [0.25, 4); all others keep
// the canary.
CalculatorCase randomCase(const Shape& s, std::mt19937_64& rng) {
  CalculatorCase c(static_cast<std::size_t>(s.variables + kBeyond),
                   static_cast<std::size_t>(s.residuals + kBeyond));
  std::uniform_real_distribution<double> value(0.25, 4.0);
  for (int64_t k : expand(s.read)) c.X(k) = value(rng);
  return c;
}

std::vector<double> residualsOf(const Shape& s, CalculatorCase c) {
  c.f.assign(c.f.size(), kCanary);
  residualCall(s.name, c);
  return c.f;
}

// ---------------------------------------------------------------------------
// All three models

class ReactionModel : public ::testing::TestWithParam<Shape> {};

TEST_P(ReactionModel, WritesItsResidualsAndNothingElse) {
  const Shape& s = GetParam();
  std::mt19937_64 rng(11);
  CalculatorCase c = randomCase(s, rng);
  residualCall(s.name, c);
  for (int64_t k = 1; k <= s.residuals + kBeyond; ++k) {
    if (within(s.written, k)) {
      EXPECT_FALSE(sameBits(c.F(k), kCanary)) << "f(" << k << ") not written";
    } else {
      EXPECT_TRUE(sameBits(c.F(k), kCanary)) << "f(" << k << ") written";
    }
  }
}

TEST_P(ReactionModel, UnreadPositionsChangeNoResidual) {
  const Shape& s = GetParam();
  std::mt19937_64 rng(12);
  CalculatorCase c = randomCase(s, rng);
  const std::vector<double> withCanaries = residualsOf(s, c);
  for (double other : {std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0}) {
    for (int64_t k = 1; k <= s.variables + kBeyond; ++k) {
      if (!within(s.read, k)) c.X(k) = other;
    }
    const std::vector<double> f = residualsOf(s, c);
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_TRUE(sameBits(f[i], withCanaries[i])) << "f(" << i + 1 << ") with unread = " << other;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllThree, ReactionModel,
                         ::testing::Values(kLogFactors, kClassFactors, kScalingFactors),
                         [](const auto& info) { return std::string(info.param.name); });

// Changing one variable moves exactly these residuals (the models' maps
// written out again; the class-7 rows are the interleaved ones).
struct Influence {
  const Shape* model;
  int64_t position;
  std::vector<Span> moved;
};

void PrintTo(const Influence& p, std::ostream* os) { *os << p.model->name << " x(" << p.position << ")"; }

class ResidualsMovedBy : public ::testing::TestWithParam<Influence> {};

TEST_P(ResidualsMovedBy, ExactlyTheMappedOnes) {
  const Influence& p = GetParam();
  const Shape& s = *p.model;
  std::mt19937_64 rng(13);
  CalculatorCase c = randomCase(s, rng);
  const std::vector<double> before = residualsOf(s, c);
  c.X(p.position) += 0.375;
  const std::vector<double> after = residualsOf(s, c);
  std::vector<int64_t> moved;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!sameBits(before[i], after[i])) moved.push_back(static_cast<int64_t>(i) + 1);
  }
  EXPECT_EQ(moved, expand(p.moved));
}

struct Moves {
  int64_t position;
  std::vector<Span> moved;
};

std::vector<Influence> influences(const Shape& model, const std::vector<Moves>& rows) {
  std::vector<Influence> out;
  for (const Moves& row : rows) out.push_back({&model, row.position, row.moved});
  return out;
}

std::string influenceName(const ::testing::TestParamInfo<Influence>& info) {
  return "x" + std::to_string(info.param.position);
}

INSTANTIATE_TEST_SUITE_P(REACT_AC, ResidualsMovedBy,
                         ::testing::ValuesIn(influences(kLogFactors, {
                             {1, {{1, 1}}},        // a(1)
                             {112, {{112, 112}}},  // a(112)
                             {128, {{1, 1}}},      // b(1)
                             {239, {{112, 112}}},  // b(112)
                             {255, {{1, 1}}},      // y(1)
                             {366, {{112, 112}}},  // y(112)
                             {414, {{139, 139}}},  // first variable held at zero
                             {425, {{150, 150}}},  // last variable held at zero
                         })),
                         influenceName);

// The class value a1(g) = x(g) of every class moves the first residuals of
// that class's entries; class 7 is also reached through m1(7), a2(7), m2(7).
const std::vector<Span> kClassSevenFirst{{51, 57}, {60, 62}, {65, 66}, {69, 70}, {73, 74}};
const std::vector<Span> kClassSevenSecond{{163, 169}, {172, 174}, {177, 178}, {181, 182}, {185, 186}};

INSTANTIATE_TEST_SUITE_P(REACT_BC, ResidualsMovedBy,
                         ::testing::ValuesIn(influences(kClassFactors, {
                             {1, {{2, 2}, {4, 4}, {6, 9}}},
                             {2, {{1, 1}, {3, 3}, {5, 5}}},
                             {3, {{10, 35}}},
                             {4, {{36, 41}}},
                             {5, {{42, 50}}},
                             {6, {{58, 59}, {63, 64}, {67, 68}, {71, 72}, {75, 76}}},
                             {7, kClassSevenFirst},
                             {8, {{77, 95}}},
                             {9, {{96, 103}}},
                             {10, {{104, 109}}},
                             {11, {{110, 110}}},
                             {12, {{111, 111}}},
                             {13, {{112, 112}}},
                             {20, kClassSevenFirst},
                             {33, kClassSevenSecond},
                             {46, kClassSevenSecond},
                             {39, {{224, 224}}},   // a2(13)
                             {114, {{54, 54}}},    // first factor of entry 54
                             {294, {{224, 224}}},  // second factor of entry 112
                             {53, {{225, 225}}},   // source of the copy
                             {295, {{225, 225}}},  // the copy
                         })),
                         influenceName);

// Every parameter that serves a run of entries, and the ends of the runs
// that take one parameter each.
INSTANTIATE_TEST_SUITE_P(REACT_CC, ResidualsMovedBy,
                         ::testing::ValuesIn(influences(kScalingFactors, {
                             {1, {{1, 1}}},       {12, {{12, 12}}},    {13, {{13, 15}}},
                             {14, {{16, 20}}},    {15, {{21, 24}}},    {16, {{25, 28}}},
                             {17, {{29, 32}}},    {18, {{33, 33}}},    {35, {{50, 50}}},
                             {36, {{51, 54}}},    {37, {{55, 59}}},    {38, {{60, 64}}},
                             {39, {{65, 68}}},    {40, {{69, 72}}},    {41, {{73, 76}}},
                             {42, {{77, 77}}},    {43, {{78, 80}}},    {44, {{81, 83}}},
                             {45, {{84, 86}}},    {46, {{87, 88}}},    {47, {{89, 90}}},
                             {48, {{91, 92}}},    {49, {{93, 93}}},    {59, {{103, 103}}},
                             {60, {{104, 106}}},  {61, {{107, 109}}},  {62, {{110, 112}}},
                             {71, {{1, 1}}},      // base value of entry 1
                             {296, {{112, 112}}},  // scaled value of entry 112
                             {297, {{113, 113}}},  {298, {{114, 114}}},
                         })),
                         influenceName);

// ---------------------------------------------------------------------------
// REACT_AC

double logFactorResidual(double y, double a, double b) { return y - std::log(std::exp(a) * b); }

TEST(LogFactors, RandomInputsBitForBit) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> exponent(-30.0, 30.0), multiplier(1e-3, 50.0), any(-50.0, 50.0);
  for (int trial = 0; trial < 20; ++trial) {
    CalculatorCase c = randomCase(kLogFactors, rng);
    for (int64_t i = 1; i <= 112; ++i) {
      c.X(i) = exponent(rng);
      c.X(127 + i) = multiplier(rng);
      c.X(254 + i) = any(rng);
    }
    for (int64_t j = 1; j <= 12; ++j) c.X(413 + j) = any(rng);
    residualCall("REACT_AC", c);
    for (int64_t i = 1; i <= 112; ++i) {
      EXPECT_EQ(c.F(i), logFactorResidual(c.X(254 + i), c.X(i), c.X(127 + i))) << "f(" << i << ")";
    }
    for (int64_t j = 1; j <= 12; ++j) EXPECT_EQ(c.F(138 + j), c.X(413 + j));
  }
}

// Overflow and underflow of the exponential show that the product is formed
// before the logarithm: a + ln b would be finite in the last two cases.
struct LogCase {
  const char* what;
  double a, b;
  double expected;   // for y = 0.5; NaN means not-a-number
  double tolerance;  // 0: exact
};

TEST(LogFactors, EdgeCasesInEveryEntry) {
  constexpr double y = 0.5;
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const LogCase cases[] = {
      {"a = 0, b = 1 gives y", 0.0, 1.0, y, 0.0},
      {"a = 2, b = e^-2 gives y within rounding", 2.0, std::exp(-2.0), y, 1e-15},
      {"b = 0 gives +inf", 1.5, 0.0, inf, 0.0},
      {"b < 0 gives NaN", 1.5, -2.0, nan, 0.0},
      {"exponential overflow, b > 0, gives -inf", 709.79, 1.0, -inf, 0.0},
      {"exponential overflow, b = 0, gives NaN", 709.79, 0.0, nan, 0.0},
      {"exponential overflow, small b, gives -inf", 710.0, 1e-10, -inf, 0.0},
      {"exponential underflow gives +inf", -800.0, 1.0, inf, 0.0},
  };
  for (const LogCase& lc : cases) {
    SCOPED_TRACE(lc.what);
    CalculatorCase c(425, 150);
    for (int64_t i = 1; i <= 112; ++i) {
      c.X(i) = lc.a;
      c.X(127 + i) = lc.b;
      c.X(254 + i) = y;
    }
    residualCall("REACT_AC", c);
    for (int64_t i = 1; i <= 112; ++i) {
      if (std::isnan(lc.expected)) {
        EXPECT_TRUE(std::isnan(c.F(i))) << "f(" << i << ") = " << c.F(i);
      } else if (lc.tolerance == 0.0) {
        EXPECT_EQ(c.F(i), lc.expected) << "f(" << i << ")";
      } else {
        EXPECT_NEAR(c.F(i), lc.expected, lc.tolerance) << "f(" << i << ")";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// REACT_BC

constexpr double kNumerator54 = 12.42f;
constexpr double kDenominator54 = 30.4f;

TEST(ClassFactors, AllClassValuesAndMultipliersOne) {
  std::mt19937_64 rng(31);
  CalculatorCase c = randomCase(kClassFactors, rng);
  for (int64_t k = 1; k <= 52; ++k) c.X(k) = 1.0;
  residualCall("REACT_BC", c);
  for (int64_t k = 1; k <= 112; ++k) {
    if (k == 54) continue;
    EXPECT_EQ(c.F(k), c.X(60 + k) - 1.0) << "f(" << k << ")";
  }
  const double fraction = kNumerator54 * 1.0 / kDenominator54;
  EXPECT_NEAR(fraction, 0.40855, 5e-6);
  EXPECT_EQ(c.F(54), c.X(114) - fraction);
  for (int64_t k = 1; k <= 112; ++k) EXPECT_EQ(c.F(112 + k), c.X(182 + k) - 1.0) << "f(" << 112 + k << ")";
  EXPECT_EQ(c.F(225), c.X(295) - c.X(53));
}

// Each entry's first residual must be x(60 + k) − F1(g) for exactly one class
// g (entry 54: the fraction of F1(7)), and its second residual
// x(182 + k) − F2(g) for that same g: one map serves both factors.
TEST(ClassFactors, RandomInputsBitForBit) {
  std::mt19937_64 rng(32);
  for (int trial = 0; trial < 20; ++trial) {
    CalculatorCase c = randomCase(kClassFactors, rng);
    residualCall("REACT_BC", c);
    double F1[14], F2[14];
    for (int64_t g = 1; g <= 13; ++g) {
      F1[g] = c.X(g) * c.X(13 + g);
      F2[g] = c.X(26 + g) * c.X(39 + g);
    }
    for (int64_t k = 1; k <= 112; ++k) {
      std::vector<int64_t> classes;
      for (int64_t g = 1; g <= 13; ++g) {
        const double factor = k == 54 ? kNumerator54 * F1[g] / kDenominator54 : F1[g];
        if (c.F(k) == c.X(60 + k) - factor) classes.push_back(g);
      }
      ASSERT_EQ(classes.size(), 1u) << "entry " << k << ", trial " << trial;
      EXPECT_EQ(c.F(112 + k), c.X(182 + k) - F2[classes[0]]) << "entry " << k;
      if (k == 54) {
        EXPECT_EQ(classes[0], 7);
      }
    }
    EXPECT_EQ(c.F(225), c.X(295) - c.X(53));
  }
}

// ---------------------------------------------------------------------------
// REACT_CC

TEST(ScalingFactors, AllParametersOne) {
  std::mt19937_64 rng(41);
  CalculatorCase c = randomCase(kScalingFactors, rng);
  for (int64_t j = 1; j <= 62; ++j) c.X(j) = 1.0;
  residualCall("REACT_CC", c);
  for (int64_t k = 1; k <= 112; ++k) EXPECT_EQ(c.F(k), c.X(184 + k) - c.X(70 + k)) << "f(" << k << ")";
  EXPECT_EQ(c.F(113), c.X(297));
  EXPECT_EQ(c.F(114), c.X(298));
}

// Each residual must be x(184 + k) − s(j)·x(70 + k) for exactly one j; the
// parameters so found run from 1 to 62 in entry order without gaps, so every
// parameter serves at least one entry.
TEST(ScalingFactors, RandomInputsBitForBit) {
  std::mt19937_64 rng(42);
  for (int trial = 0; trial < 20; ++trial) {
    CalculatorCase c = randomCase(kScalingFactors, rng);
    residualCall("REACT_CC", c);
    int64_t previous = 0;
    for (int64_t k = 1; k <= 112; ++k) {
      std::vector<int64_t> parameters;
      for (int64_t j = 1; j <= 62; ++j) {
        if (c.F(k) == c.X(184 + k) - c.X(j) * c.X(70 + k)) parameters.push_back(j);
      }
      ASSERT_EQ(parameters.size(), 1u) << "entry " << k << ", trial " << trial;
      const int64_t j = parameters[0];
      EXPECT_TRUE(j == previous || j == previous + 1) << "entry " << k << " takes s(" << j << ")";
      previous = j;
    }
    EXPECT_EQ(previous, 62);
    EXPECT_EQ(c.F(113), c.X(297));
    EXPECT_EQ(c.F(114), c.X(298));
  }
}

}  // namespace
}  // namespace reformer::testing
