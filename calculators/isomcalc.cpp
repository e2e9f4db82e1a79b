// ISOMCALC: isomer distributions. Two isomer ratios quadratic in the mean
// temperature in degrees Celsius, a four-member split linear in x(14) in
// kelvin, their percentage forms, and thirteen variables tied to a base value
// plus an offset. 18 residuals; reads x(1)..x(14) and x(18)..x(35) (never
// x(15)..x(17)); writes f(1)..f(18); calls no host service.
//
// Every constant is a single-precision value widened to double. Those that
// are small integers or halves (0.5, 1, 100) are exact either way.
#include "calculators/frame.hpp"

#include <array>
#include <cstdint>

namespace {

using reformer::calculators::Residuals;
using reformer::calculators::Vars;

// Isomer ratio K = (a · T − b) · T + (c + offset), T in degrees Celsius.
struct RatioRow {
  double a, b, c;
  int64_t offset;      //!< position of the offset added to c
  int64_t percentage;  //!< position of the ratio as a percentage
  int64_t residual;
};

constexpr std::array<RatioRow, 2> kRatios{{
    {2.6195e-6f, 0.0036428f, 1.7488f, 1, 18, 1},  // K1, f(1)
    {7.8266e-6f, 0.01096f, 5.3417f, 2, 19, 2},    // K2, f(2)
}};

// Base-value equations f(k) = x(v) − b − o.
struct BaseValueRow {
  int64_t residual;
  int64_t variable;
  double base;
  int64_t offset;  //!< position of the offset o
};

constexpr std::array<BaseValueRow, 13> kBaseValues{{
    {5, 22, 2.2f, 6},    // o1
    {6, 23, 2.3f, 7},    // o2
    {7, 24, 2.4f, 8},    // o3
    {8, 25, 2.5f, 9},    // o4
    {9, 26, 2.6f, 10},   // o5
    {10, 27, 2.7f, 11},  // o6
    {11, 28, 2.8f, 12},  // o7
    {12, 29, 2.6f, 10},  // o5
    {13, 30, 2.7f, 11},  // o6
    {14, 31, 2.8f, 12},  // o7
    {15, 32, 2.6f, 10},  // o5
    {16, 33, 2.7f, 11},  // o6
    {17, 34, 2.8f, 12},  // o7
}};

constexpr double kHalf = 0.5f;
constexpr double kCelsiusZero = 273.15f;  //!< 273.1499938964844
constexpr double kOne = 1.0f;
constexpr double kHundred = 100.0f;

// Four-member split, linear in x(14) in kelvin.
constexpr double kS1Constant = 2.273f;
constexpr double kS1Slope = 0.018181818f;
constexpr double kU2Slope = -0.00384f;
constexpr double kU2Constant = 6.008954f;
constexpr double kU3Constant = 15.796927f;
constexpr double kU3Slope = 0.012152f;
constexpr double kU4Constant = 5.911058f;
constexpr double kU4Slope = 0.003653f;

// The share of the first of two isomers whose ratio is K, in percent.
double percentage(double K) { return (kHundred * K) / (K + kOne); }

void residualStep(Vars x, Residuals f) {
  const double T = (x(13) + x(14)) * kHalf - kCelsiusZero;

  for (const RatioRow& row : kRatios) {
    const double K = (row.a * T - row.b) * T + (row.c + x(row.offset));
    f(row.residual) = x(row.percentage) - percentage(K);
  }

  const double kelvin = x(14);
  const double s1 = kS1Constant + x(3) + kS1Slope * kelvin;
  const double u2 = kU2Slope * kelvin + kU2Constant;
  const double u3 = kU3Constant + x(4) - kU3Slope * kelvin;
  const double u4 = kU4Constant + x(5) - kU4Slope * kelvin;
  const double rest = kHundred - s1;
  const double sum = u2 + u3 + u4;
  // s2 and s3 are u·rest, s4 is rest·u4, as the model writes them. An IEEE
  // product does not depend on the order of its operands (only which NaN a
  // product of two NaNs returns may), so the orders are kept as written.
  const double s2 = u2 * rest / sum;
  const double s3 = u3 * rest / sum;
  const double s4 = rest * u4 / sum;
  const double t = s2 + s3 + s4;

  f(3) = x(20) - kHundred * t / (s1 + s2 + s3 + s4);
  f(4) = x(21) - kHundred * (s4 + s2) / t;
  f(18) = x(35) - kHundred * s2 / (s4 + s2);

  for (const BaseValueRow& row : kBaseValues) {
    f(row.residual) = x(row.variable) - row.base - x(row.offset);
  }
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(ISOMCALC, residualStep)
