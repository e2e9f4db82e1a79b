// REACT_AC: the reaction log factors. For each reaction entry i the log
// factor y(i) is held at ln(e^a(i) · b(i)), formed in that order and not as
// a(i) + ln b(i): the two differ where the exponential overflows or
// underflows. Twelve further variables are held at zero.
#include "calculators/frame.hpp"
#include "calculators/reaction_entries.hpp"

#include <cmath>

namespace {

using reformer::calculators::kReactionEntries;
using reformer::calculators::Residuals;
using reformer::calculators::Vars;

// Three blocks of 127 positions; the first 112 of each belong to the entries.
constexpr int kExponents = 0;      //!< a(i) = x(i)
constexpr int kMultipliers = 127;  //!< b(i) = x(127 + i)
constexpr int kLogFactors = 254;   //!< y(i) = x(254 + i)

// The twelve variables x(414)..x(425) held at zero by f(139)..f(150);
// f(113)..f(138) are never written.
constexpr int kHeldAtZero = 12;
constexpr int kHeldVariables = 413;
constexpr int kHeldResiduals = 138;

void residualStep(Vars x, Residuals f) {
  for (int i = 1; i <= kReactionEntries; ++i) {
    const double a = x(kExponents + i);
    const double b = x(kMultipliers + i);
    const double y = x(kLogFactors + i);
    f(i) = y - std::log(std::exp(a) * b);
  }
  for (int j = 1; j <= kHeldAtZero; ++j) f(kHeldResiduals + j) = x(kHeldVariables + j);
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(REACT_AC, residualStep)
