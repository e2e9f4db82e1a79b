// NETCALC: the yields of the net product, the sum of the reformer section's
// two product streams. Per component: mass flow, liquid volume, weight and
// liquid-volume percentages; then the sums over hydrocarbon types and carbon
// number cuts, isomer ratios and the split of the C8 aromatics. 300 equations,
// each a result variable x(150 + k) minus its computed value.
#include "calculators/components.hpp"
#include "calculators/frame.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace reformer::calculators;

// Positions in x.
constexpr int64_t kStream1Flow = 1;         //!< total molar flow of stream 1
constexpr int64_t kStream1Fractions = 5;    //!< x(5 + i): mole fraction of component i
constexpr int64_t kStream2Flow = 69;        //!< total molar flow of stream 2
constexpr int64_t kStream2Fractions = 73;   //!< x(73 + i)
constexpr int64_t kGravityOverrides = 136;  //!< x(136 + j): override of gravity j, j = 1..4
constexpr int64_t kVolumeBasis = 142;       //!< u, volume flow behind the volume percentages
constexpr int64_t kWaterDensity = 143;      //!< rho, turns a specific gravity into a density
constexpr int64_t kResults = 150;           //!< x(150 + k): result variable of equation k

constexpr int kResidualCount = 300;
constexpr int kOverridableGravities = 4;  //!< hydrogen, methane, ethane, ethylene

// Coefficients: single-precision values widened.
constexpr double kOverrideThreshold = 0.02f;  // 0.019999999552965164
constexpr double kDefaultVolumeBasis = 1.0f;
constexpr double kDefaultWaterDensity = 1000.0f;
constexpr double kPercent = 100.0f;

// A list of component numbers, ended by the first 0.
struct ComponentList {
  std::array<int, 12> members;
};

// f(151) to f(158): ratio(sum over numerator; sum over denominator).
struct RatioRow {
  ComponentList numerator;
  ComponentList denominator;
};
constexpr std::array<RatioRow, 8> kRatios = {{
    /* 151 branched to normal, C6+ */ {{14, 15, 21, 22, 28, 29, 38, 43, 48, 53, 56, 59},
                                       {16, 23, 30, 39, 44, 49}},
    /* 152 mono- to multi-branched */ {{15, 22, 29}, {14, 21, 28}},
    /* 153 */ {{7}, {8}},
    /* 154 */ {{10}, {11}},
    /* 155 */ {{14, 15}, {16}},
    /* 156 */ {{21, 22}, {23}},
    /* 157 */ {{28, 29}, {30}},
    /* 158 */ {{38}, {39}},
}};

// f(161) to f(166) by weight, f(167) to f(172) by volume: paraffins of one
// carbon number.
constexpr std::array<ComponentList, 6> kParaffinsByCarbonNumber = {{
    /* C5  */ {10, 11},
    /* C6  */ {14, 15, 16},
    /* C7  */ {21, 22, 23},
    /* C8  */ {28, 29, 30},
    /* C9  */ {38, 39},
    /* C10 */ {43, 44},
}};

// First components of the carbon-number cuts: C4, C5 and C6 and heavier.
constexpr std::array<int, 3> kCutStarts = {7, 10, 14};
constexpr int kLastOfWeightCuts = 63;  // the heavy lumps count by mass ...
constexpr int kLastOfVolumeCuts = 61;  // ... and not by volume

constexpr auto kNP = membersOf<NP>();
constexpr auto kBP1 = membersOf<BP1>();
constexpr auto kBP2 = membersOf<BP2>();
constexpr auto kOL = membersOf<OL>();
constexpr auto kN5 = membersOf<N5>();
constexpr auto kN6 = membersOf<N6>();
constexpr auto kAR = membersOf<AR>();

// The C8 aromatics shares f(173) to f(176): p-xylene, m-xylene, o-xylene,
// ethylbenzene.
constexpr std::array<int, 4> kC8AromaticsShares = {36, 35, 34, 33};

constexpr std::array<double, kComponentCount> defaultGravities() {
  std::array<double, kComponentCount> gravities{};
  for (std::size_t i = 0; i < gravities.size(); ++i) gravities[i] = kComponents[i].gravity;
  return gravities;
}

// The working gravities: the table's defaults at load; entries 1 to 4 take
// every finite override above the threshold and keep it for all later calls
// of the loaded library.
constinit std::array<double, kComponentCount> workingGravity = defaultGravities();

// One value per component, counted from 1. The per-call intermediates live
// on the stack: they are recomputed in full on every residual call.
struct PerComponent {
  std::array<double, kComponentCount> values;
  double& operator()(int i) { return values[static_cast<std::size_t>(i - 1)]; }
  double operator()(int i) const { return values[static_cast<std::size_t>(i - 1)]; }
};

// Sums in component order, left to right from the first term.
template <std::size_t N>
double sumOver(const PerComponent& p, const std::array<int, N>& members) {
  double sum = p(members[0]);
  for (std::size_t k = 1; k < N && members[k] != 0; ++k) sum = sum + p(members[k]);
  return sum;
}

double sumOver(const PerComponent& p, const ComponentList& list) { return sumOver(p, list.members); }

double sumOfRange(const PerComponent& p, int first, int last) {
  double sum = p(first);
  for (int i = first + 1; i <= last; ++i) sum = sum + p(i);
  return sum;
}

// a / b, and 0 for a denominator of exactly zero.
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// value(k), k = 1 to 300, counted from 1.
struct Values {
  std::array<double, kResidualCount> values{};
  double& operator()(int k) { return values[static_cast<std::size_t>(k - 1)]; }
};

// The twelve type and cut sums of one basis (WT or LV) from value(first):
// NP, BP1, BP2, all paraffins, OL, N5, N6, all naphthenes, AR, and the cuts
// from C4, C5 and C6 up to component `lastOfCuts`.
void typeAndCutSums(const PerComponent& p, int lastOfCuts, Values& value, int first) {
  const double np = sumOver(p, kNP), bp1 = sumOver(p, kBP1), bp2 = sumOver(p, kBP2);
  const double n5 = sumOver(p, kN5), n6 = sumOver(p, kN6);
  value(first + 0) = np;
  value(first + 1) = bp1;
  value(first + 2) = bp2;
  value(first + 3) = np + bp1 + bp2;
  value(first + 4) = sumOver(p, kOL);
  value(first + 5) = n5;
  value(first + 6) = n6;
  value(first + 7) = n5 + n6;
  value(first + 8) = sumOver(p, kAR);
  for (std::size_t c = 0; c < kCutStarts.size(); ++c)
    value(first + 9 + static_cast<int>(c)) = sumOfRange(p, kCutStarts[c], lastOfCuts);
}

void residualStep(Vars x, Residuals f) {
  // 1. Gravity overrides: only a finite value above the threshold is kept, so
  // one call with an infinite override cannot poison every later call. Not a
  // number fails the test too and keeps the entry.
  for (int j = 1; j <= kOverridableGravities; ++j) {
    const double given = x(kGravityOverrides + j);
    if (std::isfinite(given) && given > kOverrideThreshold)
      workingGravity[static_cast<std::size_t>(j - 1)] = given;
  }

  // 2. Volume basis and water density, defaulted unless positive.
  const double u = x(kVolumeBasis) > 0.0 ? x(kVolumeBasis) : kDefaultVolumeBasis;
  const double rho = x(kWaterDensity) > 0.0 ? x(kWaterDensity) : kDefaultWaterDensity;

  // 3. Molar flow n, mass flow m and liquid volume v per component.
  PerComponent m, v;
  for (int i = 1; i <= kComponentCount; ++i) {
    const double n = x(kStream1Fractions + i) * x(kStream1Flow) +
                     x(kStream2Fractions + i) * x(kStream2Flow);
    m(i) = component(i).molecularWeight * n;
    v(i) = m(i) / (workingGravity[static_cast<std::size_t>(i - 1)] * rho);
  }

  // 4. Total mass; not guarded: no flow at all gives non-finite percentages.
  const double M = sumOfRange(m, 1, kComponentCount);

  // 5. Liquid-volume and weight percentages.
  PerComponent LV, WT;
  for (int i = 1; i <= kComponentCount; ++i) {
    LV(i) = (v(i) * kPercent) / u;
    WT(i) = (m(i) * kPercent) / M;
  }

  // 6. The values of the 300 equations; value(177) to value(300) stay 0.
  Values value;
  for (int i = 1; i <= kComponentCount; ++i) {
    value(i) = LV(i);
    value(63 + i) = WT(i);
  }
  typeAndCutSums(WT, kLastOfWeightCuts, value, 127);
  typeAndCutSums(LV, kLastOfVolumeCuts, value, 139);
  for (std::size_t r = 0; r < kRatios.size(); ++r)
    value(151 + static_cast<int>(r)) =
        ratio(sumOver(WT, kRatios[r].numerator), sumOver(WT, kRatios[r].denominator));
  const double A8 = sumOver(WT, kC8Aromatics);
  value(159) = sumOver(LV, kC8Aromatics);
  value(160) = A8;
  for (std::size_t c = 0; c < kParaffinsByCarbonNumber.size(); ++c) {
    value(161 + static_cast<int>(c)) = sumOver(WT, kParaffinsByCarbonNumber[c]);
    value(167 + static_cast<int>(c)) = sumOver(LV, kParaffinsByCarbonNumber[c]);
  }
  if (A8 != 0.0) {
    for (std::size_t s = 0; s < kC8AromaticsShares.size(); ++s)
      value(173 + static_cast<int>(s)) = kPercent * (WT(kC8AromaticsShares[s]) / A8);
  }

  // 7. Residuals: result variable minus value.
  for (int k = 1; k <= kResidualCount; ++k) f(k) = x(kResults + k) - value(k);
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(NETCALC, residualStep)
