// REACT_CC: the reaction scaling factors. The scaled value of each reaction
// entry is its base value times one of 62 scaling parameters, through a fixed
// map from entries to parameters. Two further variables are held at zero.
#include "calculators/frame.hpp"
#include "calculators/reaction_entries.hpp"


namespace {

using namespace reformer::calculators;

constexpr int kParameters = 62;
constexpr int kOneEach = 1;  // entry k of a run takes parameter value + (k - first)

// The scaling parameter of each reaction entry, one row per line of the
// parameter table: {first entry, last entry, parameter[, one each]}.
constexpr EntryRun kParameterRuns[] = {
    {1, 12, 1, kOneEach},     // 1 to 12: parameter k
    {13, 15, 13},
    {16, 20, 14},
    {21, 24, 15},
    {25, 28, 16},
    {29, 32, 17},
    {33, 50, 18, kOneEach},   // 33 to 50: parameter k - 15
    {51, 54, 36},
    {55, 59, 37},
    {60, 64, 38},
    {65, 68, 39},
    {69, 72, 40},
    {73, 76, 41},
    {77, 77, 42},
    {78, 80, 43},
    {81, 83, 44},
    {84, 86, 45},
    {87, 88, 46},
    {89, 90, 47},
    {91, 92, 48},
    {93, 103, 49, kOneEach},  // 93 to 103: parameter k - 44
    {104, 106, 60},
    {107, 109, 61},
    {110, 112, 62},
};
static_assert(namesEveryEntryOnce(kParameterRuns), "every reaction entry has exactly one parameter");
constexpr auto kParameterOf = expandEntryMap(kParameterRuns);
static_assert(servesEveryValue(kParameterOf, kParameters),
              "every scaling parameter serves at least one entry");

// Positions in x.
constexpr int kScalingParameters = 0;  //!< s(j) = x(j)
constexpr int kBaseValues = 70;        //!< base value of entry k, x(70 + k)
constexpr int kScaledValues = 184;     //!< scaled value of entry k, x(184 + k)

// The two variables x(297), x(298) held at zero by f(113), f(114).
constexpr int kHeldAtZero = 2;
constexpr int kHeldVariables = 296;
constexpr int kHeldResiduals = kReactionEntries;

void residualStep(Vars x, Residuals f) {
  for (int k = 1; k <= kReactionEntries; ++k) {
    const double s = x(kScalingParameters + kParameterOf(k));
    f(k) = x(kScaledValues + k) - s * x(kBaseValues + k);
  }
  for (int j = 1; j <= kHeldAtZero; ++j) f(kHeldResiduals + j) = x(kHeldVariables + j);
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(REACT_CC, residualStep)
