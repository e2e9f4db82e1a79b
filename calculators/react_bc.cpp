// REACT_BC: the reaction class factors. The 112 reaction entries fall into
// 13 classes; every entry takes its class's two factors F1(g) = a1(g) · m1(g)
// and F2(g) = a2(g) · m2(g), except that entry 54 takes a fixed fraction of
// F1(7). One variable is copied.
#include "calculators/frame.hpp"
#include "calculators/reaction_entries.hpp"
#include "calculators/table.hpp"


namespace {

using namespace reformer::calculators;

constexpr int kClasses = 13;

// The class of each reaction entry as {first entry, last entry, class}, one
// group per line of the class table. The same map serves both factors.
constexpr EntryRun kClassRuns[] = {
    // 1, 3, 5: class 2
    {1, 1, 2}, {3, 3, 2}, {5, 5, 2},
    // 2, 4, 6 to 9: class 1
    {2, 2, 1}, {4, 4, 1}, {6, 9, 1},
    {10, 35, 3},
    {36, 41, 4},
    {42, 50, 5},
    // 51 to 57, 60 to 62, 65, 66, 69, 70, 73, 74: class 7
    {51, 57, 7}, {60, 62, 7}, {65, 66, 7}, {69, 70, 7}, {73, 74, 7},
    // 58, 59, 63, 64, 67, 68, 71, 72, 75, 76: class 6
    {58, 59, 6}, {63, 64, 6}, {67, 68, 6}, {71, 72, 6}, {75, 76, 6},
    {77, 95, 8},
    {96, 103, 9},
    {104, 109, 10},
    {110, 110, 11},
    {111, 111, 12},
    {112, 112, 13},
};
static_assert(namesEveryEntryOnce(kClassRuns), "every reaction entry has exactly one class");
constexpr auto kClassOf = expandEntryMap(kClassRuns);
static_assert(servesEveryValue(kClassOf, kClasses), "every class holds at least one entry");

// Entry 54's first factor is 12.42 · F1(7) / 30.4, multiplied first, then
// divided.
constexpr int kFractionEntry = 54;
constexpr double kFractionNumerator = 12.42f;
constexpr double kFractionDenominator = 30.4f;
static_assert(kClassOf(kFractionEntry) == 7);

// Positions in x.
constexpr int kFirstValues = 0;         //!< a1(g) = x(g)
constexpr int kFirstMultipliers = 13;   //!< m1(g) = x(13 + g)
constexpr int kSecondValues = 26;       //!< a2(g) = x(26 + g)
constexpr int kSecondMultipliers = 39;  //!< m2(g) = x(39 + g)
constexpr int kCopySource = 53;         //!< x(53)
constexpr int kFirstFactors = 60;       //!< first factor of entry k, x(60 + k)
constexpr int kSecondFactors = 182;     //!< second factor of entry k, x(182 + k)
constexpr int kCopy = 295;              //!< x(295), the copy of x(53)

// Positions in f: the first factors in f(k), the second in f(112 + k).
constexpr int kSecondResiduals = kReactionEntries;
constexpr int kCopyResidual = 225;

void residualStep(Vars x, Residuals f) {
  Table<kClasses> F1{};  // F1(g) and F2(g) of the classes g = 1..13
  Table<kClasses> F2{};
  for (int g = 1; g <= kClasses; ++g) {
    F1(g) = x(kFirstValues + g) * x(kFirstMultipliers + g);
    F2(g) = x(kSecondValues + g) * x(kSecondMultipliers + g);
  }
  for (int k = 1; k <= kReactionEntries; ++k) {
    const double F = F1(kClassOf(k));
    const double factor = k == kFractionEntry ? kFractionNumerator * F / kFractionDenominator : F;
    f(k) = x(kFirstFactors + k) - factor;
  }
  for (int k = 1; k <= kReactionEntries; ++k) {
    f(kSecondResiduals + k) = x(kSecondFactors + k) - F2(kClassOf(k));
  }
  f(kCopyResidual) = x(kCopy) - x(kCopySource);
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(REACT_BC, residualStep)
