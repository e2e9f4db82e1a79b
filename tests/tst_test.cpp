// TST: tube heat transfer and wall temperature, bit for bit with the written
// evaluation order, the flux-factor rows by type code, and the one square
// root that the host takes per residual call.
#include "calculator_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace reformer::testing {
namespace {

using standin::Service;

constexpr int64_t kResiduals = 26;
constexpr int64_t kVariables = 42;
constexpr double kPi = 3.141592f;

// Room beyond the block: canaries in f, and in x a position the model must not read.
struct TstCase : CalculatorCase {
  TstCase() : CalculatorCase(kVariables + 6, kResiduals + 4) {
    for (int64_t k = kVariables + 1; k <= kVariables + 6; ++k) X(k) = std::nan("");
  }
};

void randomise(TstCase& c, std::mt19937_64& rng, double code) {
  std::uniform_real_distribution<double> positive(0.1, 3.0), kelvin(600.0, 900.0);
  for (int64_t k = 1; k <= kVariables; ++k) c.X(k) = positive(rng);
  for (int64_t k : {3, 4, 5, 24, 26, 27, 28}) c.X(k) = kelvin(rng);
  c.X(14) = 2.0 + 20.0 * positive(rng);
  c.X(15) = 1.0e-5 * positive(rng);  // of the size of μ and λ, so that f(7) and f(8)
  c.X(16) = 0.1 * positive(rng);     // keep the low bits of the correlations
  c.X(17) = 1.0e4 * positive(rng);
  c.X(22) = code;
}

struct Flux {
  double c0, c1, c2, c3;
};

Flux fluxRow(double code) {
  if (code == 4) return {1.32431f, 0.4573524f, 0.747227f, -0.0454141f};
  if (code == 3) return {0.7222f, -1.39289f, 0.981896f, 0.054752f};
  if (code == 2) return {0.947609f, -1.035307f, 1.144426f, 0.023304f};
  return {1.17655f, -2.83082f, 2.69221f, -0.04386f};
}

double theta(double v) {
  const double t = v / 1000.0;
  return (t * t) * (t * t);
}

double mu(double T, double r) {
  return ((static_cast<double>(0.017156f) - 2.81575e-4 * r + 2.4375e-6 * (r * r)) +
          (6.85e-8 * r + 9.115e-6 - 1.25e-9 * (r * r)) * T) *
         2.4191 / 2419.1;
}

double lambda(double T, double r) {
  return ((T * (2.87452e-8 * r + 1.85399e-5 + 5.19981e-4 / r) + 4.14354e-4 + 4.73346e-5 * r) +
          0.232588403 / r) *
         1.73073;
}

// The residuals as the model's equations write them; f[13] only for a valid code.
std::array<double, kResiduals + 1> expectedResiduals(TstCase& c) {
  auto x = [&c](int64_t k) { return c.X(k); };
  std::array<double, kResiduals + 1> f{};
  const double T = x(5) - static_cast<double>(273.15f);
  f[1] = x(5) - (x(3) + x(4)) * 0.5;
  f[2] = x(5) * x(6) - 1;
  f[3] = x(7) - x(2) * x(8) * (x(4) - x(3));
  f[4] = x(12) - (0.5 * x(10)) * (0.5 * x(10)) * kPi * x(9);
  f[5] = x(12) * x(13) - x(2);
  f[6] = x(1) * x(14) - x(2);
  f[7] = x(15) - mu(T, x(14));
  f[8] = x(16) - lambda(T, x(14));
  f[9] = x(15) * x(17) - x(13) * x(10);
  f[10] = x(18) * x(16) - x(8) * x(15);
  f[11] = x(20) * x(11) - x(19);
  f[12] = x(20) * x(21) - 1;
  const Flux k = fluxRow(x(22));
  f[13] = (k.c1 - k.c2 * x(21)) * x(21) + ((x(23) - k.c0) - k.c3 * x(20));
  f[14] = x(26) - x(24) - x(25);
  f[15] = x(27) - x(4) - x(25);
  f[16] = x(28) - x(5) - x(25);
  f[17] = (theta(x(26)) - theta(x(28))) * x(29) - theta(x(26)) + theta(x(27));
  f[18] = x(32) - (2 * x(30) + 2.0944052324504128 * x(31)) * kPi * x(11) * x(9);
  f[19] = x(32) * x(33) - x(7);
  f[20] = x(35) - x(23) * x(33) * x(29) * x(34);
  f[21] = x(10) * x(36) - x(11) * x(35);
  f[22] = x(10) * x(37) - 0.021 * x(16) * std::pow(x(17), static_cast<double>(0.8f)) *
                              std::pow(x(18), static_cast<double>(0.4f));
  f[23] = (x(38) - x(36) * x(6) * (-0.5)) -
          0.5 * std::sqrt((x(6) * x(36)) * (x(6) * x(36)) + 4 * (x(37) * x(37)));
  f[24] = x(38) * x(39) * x(10) - x(11) * x(35);
  f[25] = x(40) * x(41) * x(10) - x(35) * (x(11) - x(10)) * x(11);
  f[26] = x(42) - x(4) - x(39) - x(41);
  return f;
}

class TstTypeCode : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { standin::reset(); }
};

// x(43) onwards hold NaN throughout, so a read of them would show in every comparison.
TEST_P(TstTypeCode, ValidCodeMatchesTheWrittenEquationsBitForBit) {
  std::mt19937_64 rng(static_cast<uint64_t>(GetParam()));
  for (int trial = 0; trial < 50; ++trial) {
    TstCase c;
    randomise(c, rng, GetParam());
    residualCall("TST", c);
    const auto expected = expectedResiduals(c);
    for (int64_t k = 1; k <= kResiduals; ++k) {
      EXPECT_TRUE(std::isfinite(c.F(k))) << "f(" << k << ")";
      EXPECT_EQ(c.F(k), expected[static_cast<std::size_t>(k)]) << "trial " << trial << " f(" << k << ")";
    }
    for (int64_t k = kResiduals + 1; k <= kResiduals + 4; ++k)
      EXPECT_TRUE(sameBits(c.F(k), kCanary)) << "f(" << k << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(FluxFactorRows, TstTypeCode, ::testing::Values(4.0, 3.0, 2.0, 1.0),
                         [](const auto& info) { return "code" + std::to_string(int(info.param)); });

// Any code but exactly 1, 2, 3 or 4 writes a quiet NaN into f(13), so the
// host's solver cannot take a stale value for a satisfied equation, and
// changes none of the other 25 residuals.
class TstInvalidCode : public ::testing::TestWithParam<double> {};

TEST_P(TstInvalidCode, WritesAQuietNaNIntoTheFluxFactorResidual) {
  std::mt19937_64 rng(13);
  for (int trial = 0; trial < 10; ++trial) {
    TstCase valid;
    randomise(valid, rng, 4.0);
    TstCase invalid = valid;
    invalid.X(22) = GetParam();
    residualCall("TST", valid);
    EXPECT_EQ(callCalculator(support::Library::shared(), "TST", invalid, 2), 2);
    EXPECT_TRUE(sameBits(invalid.F(13), std::numeric_limits<double>::quiet_NaN()));
    for (int64_t k = 1; k <= kResiduals + 4; ++k) {
      if (k != 13) {
        EXPECT_TRUE(sameBits(invalid.F(k), valid.F(k))) << "f(" << k << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OtherCodes, TstInvalidCode,
                         ::testing::Values(0.0, 5.0, 2.5, std::nan(""), -4.0,
                                           std::nextafter(4.0, 5.0),
                                           std::numeric_limits<double>::infinity()));

// The inputs that the model leaves unguarded make exactly their residuals
// non-finite, with the IEEE result of the written equations; the mode stays 2.
struct NonFinitePath {
  const char* name;
  int64_t position;
  double value;
  int64_t residual;
};

class TstNonFinite : public ::testing::TestWithParam<NonFinitePath> {};

TEST_P(TstNonFinite, ReachesItsResidualAndNoOther) {
  const NonFinitePath& p = GetParam();
  std::mt19937_64 rng(14);
  for (double code : {1.0, 4.0}) {
    TstCase c;
    randomise(c, rng, code);
    c.X(p.position) = p.value;
    EXPECT_EQ(callCalculator(support::Library::shared(), "TST", c, 2), 2);
    const auto expected = expectedResiduals(c);
    for (int64_t k = 1; k <= kResiduals; ++k) {
      EXPECT_EQ(std::isfinite(c.F(k)), k != p.residual) << "f(" << k << ")";
      EXPECT_TRUE(sameBits(c.F(k), expected[static_cast<std::size_t>(k)])) << "f(" << k << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Unguarded, TstNonFinite,
    ::testing::Values(NonFinitePath{"ZeroMolarMassDividesInLambda", 14, 0.0, 8},
                      NonFinitePath{"NegativeReynoldsNumberPower", 17, -2.0e4, 22},
                      NonFinitePath{"NegativePrandtlNumberPower", 18, -0.7, 22}),
    [](const auto& info) { return std::string(info.param.name); });

// μ and λ at T = 773.15 K for two molar masses: with x(15) = x(16) = 0,
// f(7) = −μ and f(8) = −λ. Compared to the printed digits.
struct PropertyExample {
  double r, mu, muDigit, lambda, lambdaDigit;
};

class TstProperties : public ::testing::TestWithParam<PropertyExample> {};

TEST_P(TstProperties, MatchTheExampleValues) {
  const PropertyExample& e = GetParam();
  std::mt19937_64 rng(8);
  TstCase c;
  randomise(c, rng, 1.0);
  c.X(5) = 773.15;
  c.X(14) = e.r;
  c.X(15) = c.X(16) = 0.0;
  residualCall("TST", c);
  EXPECT_NEAR(-c.F(7), e.mu, e.muDigit / 2);
  EXPECT_NEAR(-c.F(8), e.lambda, e.lambdaDigit / 2);
  const double T = 773.15 - static_cast<double>(273.15f);
  EXPECT_EQ(c.F(7), 0.0 - mu(T, e.r));
  EXPECT_EQ(c.F(8), 0.0 - lambda(T, e.r));
}

INSTANTIATE_TEST_SUITE_P(MolarMasses, TstProperties,
                         ::testing::Values(PropertyExample{10.0, 1.9421e-5, 1e-9, 0.10308, 1e-5},
                                           PropertyExample{2.016, 2.1222e-5, 1e-9, 0.43985, 1e-5}));

TEST(Tst, SmallExamples) {
  std::mt19937_64 rng(4);
  TstCase c;
  randomise(c, rng, 1.0);
  c.X(3) = 700.0;
  c.X(4) = 800.0;
  c.X(5) = 750.0;
  // 100 tubes of 0.1 diameter: 0.785398 = π · 0.0025 · 100 with π = 3.141592.
  c.X(9) = 100.0;
  c.X(10) = 0.1;
  c.X(12) = 0.785398;
  residualCall("TST", c);
  EXPECT_EQ(c.F(1), 0.0);
  EXPECT_EQ(c.F(4), 0.785398 - (0.5 * 0.1) * (0.5 * 0.1) * kPi * 100.0);
  // Far closer to zero than with the double π (about 1.6e-7).
  EXPECT_LT(std::abs(c.F(4)), 1.0e-8);
}

// The residual step calls the host's square root once, with the argument of
// f(23), and no other host service; the frame makes its every-call handshake.
TEST(Tst, TakesOneSquareRootFromTheHostPerResidualCall) {
  standin::reset();
  standin::setRecording(true);
  std::mt19937_64 rng(23);
  for (int trial = 0; trial < 5; ++trial) {
    TstCase c;
    randomise(c, rng, 2.0);
    c.X(22) = trial == 0 ? 2.5 : 2.0;  // no extra call either way
    standin::clearCalls();
    residualCall("TST", c);
    const auto calls = standin::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, Service::Modlinit);
    EXPECT_EQ(calls[1].service, Service::Dsqrt);
    const double p = c.X(6) * c.X(36);
    EXPECT_EQ(calls[1].base, p * p + 4 * (c.X(37) * c.X(37)));
  }
  EXPECT_EQ(standin::callCount(Service::Dsqrt), 5);
  EXPECT_EQ(standin::callCount(Service::Modlinit), 5);
  EXPECT_EQ(standin::callCount(Service::Char), 0);
  EXPECT_EQ(standin::callCount(Service::Dexp), 0);
  EXPECT_EQ(standin::callCount(Service::Extpow), 0);
  EXPECT_EQ(standin::callCount(Service::GetZ), 0);
  standin::reset();
}

}  // namespace
}  // namespace reformer::testing
