// TST: heat transfer to a fluid flowing in tubes and the tube wall
// temperature. 26 residuals over x(1)..x(42) (never x(43) or later), one chain
// from the mean temperature and duty through the gas properties, Reynolds and
// Prandtl numbers, film coefficient and flux factor to the wall temperature.
//
// Numbers: the coefficients of the two property correlations are exact
// doubles except 0.017156 (in mu) and 273.15 (in T), which are single
// precision; 0.021 in f(22) and 2.0944052324504128 in f(18) are exact; every
// other number is a single-precision value widened to double. That includes
// pi (3.141592f), the flux-factor coefficients and the fixed exponents 0.8
// and 0.4 of f(22) (0.800000011920929 and 0.4000000059604645), which nothing
// marks as exact. The small integers and halves (0.5, 1, 2, 4, 1000) are the
// same in either precision.
//
// Products and differences are evaluated left to right as written; a square
// v² is formed as v · v.
#include "calculators/frame.hpp"
#include "host/host.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace {

using reformer::calculators::Residuals;
using reformer::calculators::Vars;

// Flux factor x(23) = c0 + c3 · x(20) − c1 · x(21) + c2 · x(21)², by type code
// x(22); the rows are tried in this order, by exact equality of the code.
struct FluxFactorRow {
  double code;
  double c0, c1, c2, c3;
};

constexpr std::array<FluxFactorRow, 4> kFluxFactors{{
    {4.0, 1.32431f, 0.4573524f, 0.747227f, -0.0454141f},
    {3.0, 0.7222f, -1.39289f, 0.981896f, 0.054752f},
    {2.0, 0.947609f, -1.035307f, 1.144426f, 0.023304f},
    {1.0, 1.17655f, -2.83082f, 2.69221f, -0.04386f},
}};

// A variable x(v) that x(25) raises to x(raised): f(k) = x(raised) − x(v) − x(25).
struct RaisedRow {
  int64_t residual;
  int64_t raised;
  int64_t variable;
};

constexpr std::array<RaisedRow, 3> kRaised{{
    {14, 26, 24},
    {15, 27, 4},
    {16, 28, 5},
}};

constexpr int64_t kOffset = 25;  //!< x(25), the temperature offset of f(14)..f(16)

constexpr double kPi = 3.141592f;         //!< 3.141592025756836
constexpr double kCelsiusZero = 273.15f;  //!< 273.1499938964844
constexpr double kHalf = 0.5f;
constexpr double kOne = 1.0f;
constexpr double kTwo = 2.0f;
constexpr double kFour = 4.0f;
constexpr double kThousand = 1000.0f;

// Heated surface: 2 · x(30) + kEndLength · x(31); exact double.
constexpr double kEndLength = 2.0944052324504128;

// Film coefficient correlation 0.021 (exact) · λ · Re^0.8 · Pr^0.4.
constexpr double kFilmCoefficient = 0.021;
constexpr double kReynoldsExponent = 0.8f;
constexpr double kPrandtlExponent = 0.4f;

// Gas viscosity in Pa·s at T in degrees Celsius and molar mass r: a
// correlation in centipoise times 2.4191 / 2419.1.
double viscosity(double T, double r) {
  const double r2 = r * r;
  const double atZero = 0.017156f - 2.81575e-4 * r + 2.4375e-6 * r2;
  const double slope = 6.85e-8 * r + 9.115e-6 - 1.25e-9 * r2;
  return (atZero + slope * T) * 2.4191 / 2419.1;
}

// Gas thermal conductivity in W/(m·K): a correlation in Btu/(h·ft·°F) times 1.73073.
double conductivity(double T, double r) {
  const double slope = 2.87452e-8 * r + 1.85399e-5 + 5.19981e-4 / r;
  return ((T * slope + 4.14354e-4 + 4.73346e-5 * r) + 0.232588403 / r) * 1.73073;
}

// θ(n) = (x(n)/1000)⁴, the square of the square.
double fourthPower(double v) {
  const double t = v / kThousand;
  const double square = t * t;
  return square * square;
}

void residualStep(Vars x, Residuals f) {
  const double T = x(5) - kCelsiusZero;
  const double r = x(14);

  f(1) = x(5) - (x(3) + x(4)) * kHalf;
  f(2) = x(5) * x(6) - kOne;
  f(3) = x(7) - x(2) * x(8) * (x(4) - x(3));
  f(4) = x(12) - (kHalf * x(10)) * (kHalf * x(10)) * kPi * x(9);
  f(5) = x(12) * x(13) - x(2);
  f(6) = x(1) * x(14) - x(2);
  f(7) = x(15) - viscosity(T, r);
  f(8) = x(16) - conductivity(T, r);
  f(9) = x(15) * x(17) - x(13) * x(10);
  f(10) = x(18) * x(16) - x(8) * x(15);
  f(11) = x(20) * x(11) - x(19);
  f(12) = x(20) * x(21) - kOne;

  // Any other code (2.5 and NaN included) has no flux-factor equation: f(13)
  // is a quiet NaN, so that the host's solver sees the bad configuration
  // instead of a stale residual that passes for a satisfied equation.
  f(13) = std::numeric_limits<double>::quiet_NaN();
  for (const FluxFactorRow& row : kFluxFactors) {
    if (x(22) == row.code) {
      f(13) = (row.c1 - row.c2 * x(21)) * x(21) + ((x(23) - row.c0) - row.c3 * x(20));
      break;
    }
  }

  for (const RaisedRow& row : kRaised) {
    f(row.residual) = x(row.raised) - x(row.variable) - x(kOffset);
  }

  const double theta26 = fourthPower(x(26));
  const double theta27 = fourthPower(x(27));
  const double theta28 = fourthPower(x(28));
  f(17) = (theta26 - theta28) * x(29) - theta26 + theta27;

  f(18) = x(32) - (kTwo * x(30) + kEndLength * x(31)) * kPi * x(11) * x(9);
  f(19) = x(32) * x(33) - x(7);
  f(20) = x(35) - x(23) * x(33) * x(29) * x(34);
  f(21) = x(10) * x(36) - x(11) * x(35);
  f(22) = x(10) * x(37) - kFilmCoefficient * x(16) * std::pow(x(17), kReynoldsExponent) *
                              std::pow(x(18), kPrandtlExponent);

  // x(38) is the positive root of x(38)² + x(6)·x(36)·x(38) − x(37)² = 0; the
  // host takes the square root, once per residual call.
  const double fluxTerm = x(6) * x(36);
  const double root = reformer::host::squareRoot(fluxTerm * fluxTerm + kFour * (x(37) * x(37)));
  f(23) = (x(38) - x(36) * x(6) * (-kHalf)) - kHalf * root;

  f(24) = x(38) * x(39) * x(10) - x(11) * x(35);
  f(25) = x(40) * x(41) * x(10) - x(35) * (x(11) - x(10)) * x(11);
  f(26) = x(42) - x(4) - x(39) - x(41);
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(TST, residualStep)
