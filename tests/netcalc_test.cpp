// NETCALC: the 300 yield equations bit for bit with the written order, the
// working gravities that overrides replace for good, and the guards.
#include "calculator_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

// Recomputes NETCALC's 300 residuals in plain double arithmetic and compares them bit for bit with
// what the library returns. A NetCase carries x in and f out; the expected side turns its flows
// and fractions into masses, volumes, percentages, group sums and ratios, then subtracts those
// from the result positions. Working gravities live in the loaded library and outlast a call, so a
// test passes in the gravities it believes are in force. The call has to come before the
// comparison, and a change to the grouping of any expected expression can break it in the last
// bit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The component list as the model's documentation prints it: molecular
// weight and default gravity of components 1 to 63, in single precision.
struct Published {
  float molecularWeight, gravity;
};
// Entry i - 1 belongs to component i. The float suffixes matter: the values are widened to double
// later, and 0.3413f widened is not the double 0.3413.
constexpr std::array<Published, 63> kPublished = {{
    {2.016f, 0.3413f},    {16.042f, 0.8237f},   {30.07f, 0.8649f},    {28.054f, 0.8736f},
    {44.097f, 0.5077f},   {42.081f, 0.522f},    {58.124f, 0.5631f},   {58.124f, 0.5844f},
    {56.108f, 0.6013f},   {72.151f, 0.6248f},   {72.151f, 0.6312f},   {70.135f, 0.6457f},
    {70.135f, 0.7505f},   {86.178f, 0.6664f},   {86.178f, 0.6579f},   {86.178f, 0.664f},
    {84.163f, 0.678f},    {84.163f, 0.7535f},   {78.115f, 0.8845f},   {84.163f, 0.7834f},
    {100.206f, 0.6783f},  {100.206f, 0.683f},   {100.206f, 0.6882f},  {98.142f, 0.7015f},
    {98.19f, 0.7496f},    {92.134f, 0.8719f},   {98.19f, 0.774f},     {114.233f, 0.7165f},
    {114.233f, 0.7021f},  {114.233f, 0.7068f},  {112.217f, 0.7194f},  {112.217f, 0.7807f},
    {106.169f, 0.8717f},  {106.169f, 0.8848f},  {106.169f, 0.8687f},  {106.169f, 0.8657f},
    {112.217f, 0.7854f},  {128.26f, 0.7175f},   {128.26f, 0.7217f},   {126.249f, 0.7888f},
    {120.196f, 0.8663f},  {126.244f, 0.7978f},  {142.246f, 0.735f},   {142.246f, 0.7341f},
    {140.26f, 0.8032f},   {134.212f, 0.8646f},  {140.26f, 0.8032f},   {156.302f, 0.7443f},
    {156.302f, 0.7443f},  {154.3f, 0.8138f},    {158.0f, 0.865f},     {154.3f, 0.8138f},
    {170.326f, 0.7526f},  {168.3f, 0.8213f},    {172.0f, 0.863f},     {184.354f, 0.7601f},
    {182.3f, 0.8281f},    {186.0f, 0.8612f},    {198.38f, 0.7667f},   {196.3f, 0.8345f},
    {200.0f, 0.8605f},    {66.0f, 1.1f},        {128.16f, 1.145f},
}};

using List = std::vector<int>;
// The seven lists share no component and together cover 2 to 61, so 1, 62 and 63 belong to no
// group. Sums run in the order written here, so reordering a list can change the last bit.
const List kNP = {2, 3, 5, 8, 11, 16, 23, 30, 39, 44, 49};
const List kBP1 = {7, 10, 15, 22, 29};
const List kBP2 = {14, 21, 28, 38, 43, 48, 53, 56, 59};
const List kOL = {4, 6, 9, 12, 17, 24, 31};
const List kN5 = {13, 18, 25, 32, 40, 45, 50};
const List kN6 = {20, 27, 37, 42, 47, 52, 54, 57, 60};
const List kAR = {19, 26, 33, 34, 35, 36, 41, 46, 51, 55, 58, 61};

using Gravities = std::array<double, 64>;  // counted from 1

// Element 0 stays zero and is unused, which lets component numbers index the array directly.
Gravities defaultGravities() {
  Gravities g{};
  for (int i = 1; i <= 63; ++i) g[i] = kPublished[i - 1].gravity;
  return g;
}

// A NETCALC call: every position the model reads gets a value; the positions
// it does not read, x(2) to x(5), x(70) to x(73), x(141), x(144) to x(150),
// keep their canaries. f has ten canaries beyond f(300).
struct NetCase : CalculatorCase {
  // Starts as a call without flow: the zeros at x(137) to x(140) request no gravity override, and
  // basis 1 and density 1000 equal the fallbacks. The highest position used is x(450), the last
  // result variable.
  NetCase() : CalculatorCase(460, 310) {
    X(1) = X(69) = 0.0;
    for (int i = 1; i <= 63; ++i) y1(i) = y2(i) = 0.0;
    for (int j = 1; j <= 4; ++j) X(136 + j) = 0.0;
    X(142) = 1.0;
    X(143) = 1000.0;
    for (int k = 1; k <= 300; ++k) result(k) = 0.0;
  }
  // Fractions of the stream whose flow is x(1) fill x(6) to x(68); those of the stream at x(69)
  // fill x(74) to x(136), ending just before the first override.
  double& y1(int i) { return X(5 + i); }
  double& y2(int i) { return X(73 + i); }
  double& result(int k) { return X(150 + k); }
};

// The fractions are drawn independently and do not add up to one; weight percentages still do to
// 100 because they divide by the total mass. Flows of at least 1 keep that total from vanishing.
// Overrides stay at zero, so callers add their own.
NetCase randomCase(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0), flow(1.0, 100.0), result(-50.0, 50.0);
  NetCase c;
  c.X(1) = flow(rng);
  c.X(69) = flow(rng);
  for (int i = 1; i <= 63; ++i) {
    c.y1(i) = unit(rng);
    c.y2(i) = unit(rng);
  }
  c.X(142) = std::uniform_real_distribution<double>(50.0, 5000.0)(rng);
  c.X(143) = std::uniform_real_distribution<double>(700.0, 1100.0)(rng);
  for (int k = 1; k <= 300; ++k) c.result(k) = result(rng);
  return c;
}

// Adds strictly left to right, so {7, 10, 15} gives (p[7] + p[10]) + p[15]. The list must not be
// empty, since its first member is read unconditionally.
double sumOf(const std::array<double, 64>& p, const List& members) {
  double s = p[members[0]];
  for (std::size_t k = 1; k < members.size(); ++k) s = s + p[members[k]];
  return s;
}

double sumFromTo(const std::array<double, 64>& p, int first, int last) {
  double s = p[first];
  for (int i = first + 1; i <= last; ++i) s = s + p[i];
  return s;
}

// A zero denominator gives 0 instead of infinity or not-a-number. A not-a-number denominator
// differs from zero, so it goes through the division and propagates.
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// The residuals as the model's equations state them, with gravities `g`.
std::vector<double> expectedResiduals(NetCase& c, const Gravities& g) {
  // A comparison with not-a-number is false, so that input takes the fallback along with zero and
  // negatives.
  const double u = c.X(142) > 0.0 ? c.X(142) : 1.0;
  const double rho = c.X(143) > 0.0 ? c.X(143) : 1000.0;
  std::array<double, 64> m{}, v{}, LV{}, WT{};
  for (int i = 1; i <= 63; ++i) {
    const double n = c.y1(i) * c.X(1) + c.y2(i) * c.X(69);
    m[i] = static_cast<double>(kPublished[i - 1].molecularWeight) * n;
    // Divides once by the product; dividing by gravity and then by density would round
    // differently.
    v[i] = m[i] / (g[i] * rho);
  }
  const double M = sumFromTo(m, 1, 63);
  for (int i = 1; i <= 63; ++i) {
    // Volume percentages refer to the basis u, not to the total volume, so they need not add up to
    // 100. Without any flow M is 0 and the weight percentages become 0/0, not-a-number.
    LV[i] = (v[i] * 100.0) / u;
    WT[i] = (m[i] * 100.0) / M;
  }
  // Values 177 to 300 receive no formula below and stay zero, so those residuals equal their
  // result variables.
  std::vector<double> value(301, 0.0);
  for (int i = 1; i <= 63; ++i) {
    value[i] = LV[i];
    value[63 + i] = WT[i];
  }
  for (int pass = 0; pass < 2; ++pass) {
    const auto& p = pass == 0 ? WT : LV;
    // Weight results go to 127 to 138 and volume results to 139 to 150. The weight cuts run up to
    // component 63, the volume cuts stop at 61.
    const int k = pass == 0 ? 127 : 139, last = pass == 0 ? 63 : 61;
    value[k] = sumOf(p, kNP);
    value[k + 1] = sumOf(p, kBP1);
    value[k + 2] = sumOf(p, kBP2);
    // Three finished subtotals are added, not one running sum over all members; the two can differ
    // in the last bit.
    value[k + 3] = sumOf(p, kNP) + sumOf(p, kBP1) + sumOf(p, kBP2);
    value[k + 4] = sumOf(p, kOL);
    value[k + 5] = sumOf(p, kN5);
    value[k + 6] = sumOf(p, kN6);
    value[k + 7] = sumOf(p, kN5) + sumOf(p, kN6);
    value[k + 8] = sumOf(p, kAR);
    value[k + 9] = sumFromTo(p, 7, last);
    value[k + 10] = sumFromTo(p, 10, last);
    value[k + 11] = sumFromTo(p, 14, last);
  }
  // The numerator merges the members of kBP1 and kBP2 from 14 up in ascending order; the
  // denominator is kNP from 16 up.
  value[151] = ratio(sumOf(WT, {14, 15, 21, 22, 28, 29, 38, 43, 48, 53, 56, 59}),
                     sumOf(WT, {16, 23, 30, 39, 44, 49}));
  value[152] = ratio(WT[15] + WT[22] + WT[29], WT[14] + WT[21] + WT[28]);
  value[153] = ratio(WT[7], WT[8]);
  value[154] = ratio(WT[10], WT[11]);
  value[155] = ratio(WT[14] + WT[15], WT[16]);
  value[156] = ratio(WT[21] + WT[22], WT[23]);
  value[157] = ratio(WT[28] + WT[29], WT[30]);
  value[158] = ratio(WT[38], WT[39]);
  value[159] = LV[33] + LV[34] + LV[35] + LV[36];
  const double A8 = WT[33] + WT[34] + WT[35] + WT[36];
  value[160] = A8;
  for (int pass = 0; pass < 2; ++pass) {
    const auto& p = pass == 0 ? WT : LV;
    const int k = pass == 0 ? 161 : 167;
    value[k] = p[10] + p[11];
    value[k + 1] = p[14] + p[15] + p[16];
    value[k + 2] = p[21] + p[22] + p[23];
    value[k + 3] = p[28] + p[29] + p[30];
    value[k + 4] = p[38] + p[39];
    value[k + 5] = p[43] + p[44];
  }
  // Without components 33 to 36 the four shares stay zero. A not-a-number A8 passes this test and
  // makes them not-a-number.
  if (A8 != 0.0) {
    // Here the division comes before the factor 100, unlike in LV and WT, and the components run
    // downwards from 36 to 33.
    value[173] = 100.0 * (WT[36] / A8);
    value[174] = 100.0 * (WT[35] / A8);
    value[175] = 100.0 * (WT[34] / A8);
    value[176] = 100.0 * (WT[33] / A8);
  }
  std::vector<double> f(301);
  for (int k = 1; k <= 300; ++k) f[k] = c.result(k) - value[k];
  return f;
}

// Every residual equal to the stated one, and nothing beyond f(300) written.
void expectResiduals(NetCase& c, const Gravities& g) {
  const std::vector<double> expected = expectedResiduals(c, g);
  for (int k = 1; k <= 300; ++k) EXPECT_TRUE(sameBits(c.F(k), expected[k])) << "f(" << k << ")";
  for (int k = 301; k <= 310; ++k) EXPECT_TRUE(sameBits(c.F(k), kCanary)) << "f(" << k << ")";
}

// Covers the ten canaries as well, so a stray write in just one of the calls also counts as a
// difference.
bool sameResiduals(NetCase& a, NetCase& b) {
  for (int k = 1; k <= 310; ++k)
    if (!sameBits(a.F(k), b.F(k))) return false;
  return true;
}

// Each test gets a library of its own, so the working gravities start as the
// defaults whatever other tests overrode.
class Netcalc : public ::testing::Test {
 protected:
  support::Library library = support::Library::fresh();
  // Mode 2 asks for the residuals.
  void call(NetCase& c) { callCalculator(library, "NETCALC", c, 2); }
};

// `adjust` edits the case before the call. An empty `gravities` means the defaults; otherwise it
// receives the case too, so it can copy the very override values that were passed.
struct Scenario {
  const char* name;
  std::function<void(NetCase&)> adjust;
  std::function<void(Gravities&, NetCase&)> gravities;  // the working gravities expected
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class NetcalcScenario : public Netcalc, public ::testing::WithParamInterface<Scenario> {};

TEST_P(NetcalcScenario, EveryResidualAsStatedBitForBit) {
  std::mt19937_64 rng(61);
  for (int trial = 0; trial < 20; ++trial) {
    NetCase c = randomCase(rng);
    GetParam().adjust(c);
    // Restarting from the defaults is right although the trials share one library: a scenario with
    // overrides sets the same ones in each trial.
    Gravities g = defaultGravities();
    if (GetParam().gravities) GetParam().gravities(g, c);
    call(c);
    expectResiduals(c, g);
  }
}

const Scenario kScenarios[] = {
    {"BothStreams", [](NetCase&) {}, nullptr},
    {"StreamTwoEmpty", [](NetCase& c) { c.X(69) = 0.0; }, nullptr},
    {"StreamOneEmpty", [](NetCase& c) { c.X(1) = 0.0; }, nullptr},
    {"GravityOverrides",
     [](NetCase& c) {
       // Gives 0.35, 0.45, 0.55 and 0.65, all well above the threshold of about 0.02.
       for (int j = 1; j <= 4; ++j) c.X(136 + j) = 0.1 * j + 0.25;
     },
     [](Gravities& g, NetCase& c) {
       for (int j = 1; j <= 4; ++j) g[j] = c.X(136 + j);
     }},
    {"DefaultBasisAndDensity",
     [](NetCase& c) {
       c.X(142) = -3.0;
       c.X(143) = 0.0;
     },
     nullptr},
    {"NotANumberBasisAndDensity",
     [](NetCase& c) {
       c.X(142) = kNaN;
       c.X(143) = kNaN;
     },
     nullptr},
    {"ResultVariablesZero",
     [](NetCase& c) {
       for (int k = 1; k <= 300; ++k) c.result(k) = 0.0;
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Compositions, NetcalcScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Netcalc, EmptyStreamTwoContributesNothingWhateverItsFractions) {
  std::mt19937_64 rng(2);
  NetCase a = randomCase(rng);
  a.X(69) = 0.0;
  // Copied before the calls, so both cases start with the same canaries in f.
  NetCase b = a;
  for (int i = 1; i <= 63; ++i) b.y2(i) = 0.0;
  call(a);
  call(b);
  EXPECT_TRUE(sameResiduals(a, b));
}

// Swapping exchanges the two products summed for a component, and floating-point addition is
// commutative. Bit equality needs both products rounded before the addition; a fused multiply-add
// would round just one.
TEST_F(Netcalc, SwappingTheStreamsChangesNoResidual) {
  std::mt19937_64 rng(3);
  NetCase a = randomCase(rng);
  NetCase b = a;
  std::swap(b.X(1), b.X(69));
  for (int i = 1; i <= 63; ++i) std::swap(b.y1(i), b.y2(i));
  call(a);
  call(b);
  EXPECT_TRUE(sameResiduals(a, b));
}

TEST_F(Netcalc, AnOverrideIsKeptForLaterCalls) {
  std::mt19937_64 rng(4);
  Gravities g = defaultGravities();
  NetCase first = randomCase(rng);
  first.X(137) = 0.5;
  call(first);
  g[1] = 0.5;
  expectResiduals(first, g);

  NetCase later = randomCase(rng);  // x(137) = 0: no override on this call
  call(later);
  expectResiduals(later, g);
  // Shows that the check above can fail: with the default 0.3413 instead of 0.5, LV(1) comes out
  // different.
  EXPECT_FALSE(sameBits(later.F(1), expectedResiduals(later, defaultGravities())[1]));
}

// `j` from 1 to 4 selects both the position x(136 + j) and the component whose gravity it
// replaces.
struct Override {
  int j;
  double given;
  bool taken;
};

void PrintTo(const Override& o, std::ostream* os) {
  *os << "x(" << 136 + o.j << ") = " << o.given << (o.taken ? " taken" : " not taken");
}

class NetcalcOverride : public Netcalc, public ::testing::WithParamInterface<Override> {};

// Taken only when finite and above the widened threshold; what is taken, and
// only that, is what a later call without an override uses.
TEST_P(NetcalcOverride, TakenOnlyWhenFiniteAndAboveTheWidenedThreshold) {
  const auto [j, given, taken] = GetParam();
  std::mt19937_64 rng(5);
  NetCase c = randomCase(rng);
  c.X(136 + j) = given;
  call(c);
  Gravities g = defaultGravities();
  if (taken) g[j] = given;
  expectResiduals(c, g);

  // Its override positions are zero, so a refused value that had been stored anyway would show up
  // here.
  NetCase later = randomCase(rng);
  call(later);
  expectResiduals(later, g);
}

// The threshold is 0.02f widened to double, slightly below 0.02. Hence 0.02 itself is taken, while
// the exact threshold is not, because the comparison is strict.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, NetcalcOverride,
    ::testing::Values(Override{1, 0.02, true}, Override{1, 0.0199, false},
                      Override{2, 0.019999999552965164, false},  // the threshold itself
                      Override{3, 0.020000000000000004, true}, Override{3, kNaN, false},
                      Override{4, -1.0, false}, Override{4, 2.5, true},
                      Override{1, std::numeric_limits<double>::infinity(), false},
                      Override{2, -std::numeric_limits<double>::infinity(), false},
                      Override{2, 1.0e300, true},  // finite: the host's to judge
                      Override{4, std::numeric_limits<double>::max(), true}));

TEST_F(Netcalc, HydrogenAloneLeavesEveryGroupCutAndRatioAtZero) {
  NetCase c;
  c.X(1) = 3.0;
  c.y1(1) = 1.0;
  call(c);
  EXPECT_DOUBLE_EQ(c.F(64), -100.0);  // WT(1)
  // The mass is 2.016 * 3 = 6.048 and the volume 6.048 / 341.3, so f(1) is about -1.772. The
  // expression repeats the model's order because the comparison is exact.
  EXPECT_EQ(c.F(1), -((2.016f * 3.0 / (0.3413f * 1000.0)) * 100.0) / 1.0);
  for (int k = 65; k <= 300; ++k) EXPECT_TRUE(sameBits(c.F(k), 0.0)) << "f(" << k << ")";
}

// Components 62 and 63 are in no group list and beyond the volume cuts' end at 61, yet they make
// up the whole mass, so the three weight cuts are 100.
TEST_F(Netcalc, HeavyLumpsAloneCountInTheWeightCutsOnly) {
  NetCase c;
  c.X(69) = 2.0;
  c.y2(62) = 0.25;
  c.y2(63) = 0.75;
  call(c);
  for (int k : {136, 137, 138}) EXPECT_DOUBLE_EQ(c.F(k), -100.0) << "f(" << k << ")";
  for (int k = 127; k <= 176; ++k) {
    if (k >= 136 && k <= 138) continue;
    EXPECT_TRUE(sameBits(c.F(k), 0.0)) << "f(" << k << ")";
  }
  EXPECT_LT(c.F(62), 0.0);  // LV(62) and LV(63) themselves are there
  EXPECT_LT(c.F(63), 0.0);
}

TEST_F(Netcalc, ZeroDenominatorRatiosAndSharesAreZero) {
  NetCase c;  // isobutane, isopentane and a few isoparaffins; no normals, no C8 aromatics
  c.X(1) = 1.0;
  // These components feed numerators whose denominators are empty. In f(152) it is the reverse: 14
  // and 21 fill the denominator and the numerator is zero.
  for (int i : {7, 10, 14, 21, 38}) c.y1(i) = 0.2;
  call(c);
  for (int k = 151; k <= 158; ++k) EXPECT_TRUE(sameBits(c.F(k), 0.0)) << "f(" << k << ")";
  for (int k = 173; k <= 176; ++k) EXPECT_TRUE(sameBits(c.F(k), 0.0)) << "f(" << k << ")";
}

TEST_F(Netcalc, NoFlowAtAllGivesNotANumberWeightPercentages) {
  NetCase c;
  call(c);
  for (int k = 64; k <= 126; ++k) EXPECT_TRUE(std::isnan(c.F(k))) << "f(" << k << ")";
  for (int k = 1; k <= 63; ++k) EXPECT_TRUE(sameBits(c.F(k), 0.0)) << "f(" << k << ")";
  // A8 is a sum of not-a-number percentages, so the zero guard does not catch it.
  EXPECT_TRUE(std::isnan(c.F(173)));
}

TEST_F(Netcalc, VolumeBasisAndWaterDensityDefaultUnlessPositive) {
  std::mt19937_64 rng(6);
  NetCase reference = randomCase(rng);
  reference.X(142) = 1.0;
  reference.X(143) = 1000.0;
  call(reference);
  // Each pair spoils one of the two inputs and leaves the other at its default, so a failure
  // points to a single fallback.
  const std::array<std::array<double, 2>, 6> replaced = {
      {{-3.0, 1000.0}, {0.0, 1000.0}, {kNaN, 1000.0}, {1.0, 0.0}, {1.0, -5.0}, {1.0, kNaN}}};
  for (const auto& [u, rho] : replaced) {
    NetCase c = reference;
    c.X(142) = u;
    c.X(143) = rho;
    // The copy brings along the reference's finished residuals; without refilling, an f the call
    // failed to write would still compare equal.
    c.f.assign(c.f.size(), kCanary);
    call(c);
    EXPECT_TRUE(sameResiduals(c, reference)) << "u " << u << " rho " << rho;
  }
}

TEST_F(Netcalc, WeightPercentagesAddUpToOneHundred) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    NetCase c = randomCase(rng);
    for (int k = 1; k <= 300; ++k) c.result(k) = 0.0;
    call(c);
    double total = 0.0;
    // With zero result variables f(k) is minus the percentage, so subtracting adds it up. The
    // tolerance absorbs the rounding of 63 quotients and their sum.
    for (int k = 64; k <= 126; ++k) total -= c.F(k);
    EXPECT_NEAR(total, 100.0, 1e-12);
  }
}

}  // namespace
}  // namespace reformer::testing
