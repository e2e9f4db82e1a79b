// OCTCALC: blended R and M octane numbers of three product cuts (C3, C5 and
// C6 and heavier) of components 1 to 61 of the component list, by one of four
// blending rules that the selector x(63) chooses. 6 equations: a blended value
// variable minus the value computed for it.
#include "calculators/components.hpp"
#include "calculators/frame.hpp"
#include "calculators/table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using namespace reformer::calculators;

constexpr int kBlended = 61;  //!< components 1 to 61 of the component list

// Positions in x. Biases, blended values and residuals come in the order
// cut 2, cut 3, cut 1; p = 1, 2, 3 counts them.
constexpr int64_t kSelector = 63;
constexpr int64_t kROctanes = 63;    //!< R(i) = x(63 + i)
constexpr int64_t kMOctanes = 124;   //!< M(i) = x(124 + i)
constexpr int64_t kRBiases = 185;    //!< bR of pass p at x(185 + p)
constexpr int64_t kMBiases = 188;    //!< bM of pass p at x(188 + p)
constexpr int64_t kBlendedR = 191;   //!< blended R of pass p at x(191 + p), residual f(p)
constexpr int64_t kBlendedM = 194;   //!< blended M of pass p at x(194 + p), residual f(3 + p)

// The cuts in the order of the correction passes.
struct Cut {
  int firstMember;            //!< members run from here to component 61
  bool correctsC8Aromatics;   //!< the pass sets Rc(33) to Rc(36) as well
  bool contentTermsUnscaled;  //!< a = P - P^2 and o = O - O^2 instead of (100 - P) P
};
constexpr std::array<Cut, 3> kCutsInPassOrder = {{
    /* cut 2, C5+ */ {10, true, false},
    /* cut 3, C6+ */ {14, false, false},
    /* cut 1, C3+ */ {5, false, true},
}};

constexpr auto kAromatics = membersOf<AR>();
constexpr auto kOlefins = membersOf<OL>();
static_assert(kAromatics.back() <= kBlended && kOlefins.back() <= kBlended);

constexpr bool isC8Aromatic(int i) {
  for (int a : kC8Aromatics)
    if (a == i) return true;
  return false;
}

// Coefficients: single-precision values widened, and two double products of
// widened values.
constexpr double kPercent = 100.0f;
// D = 2.3 - 0.0002 P^2 + 7e-7 P^3 + 1.0400000028312206 A
constexpr double kD0 = 2.3f;
constexpr double kD2 = 0.0002f;
constexpr double kD3 = 7e-7f;
constexpr double kDA = static_cast<double>(0.0104f) * 100.0;  // 0.0104 P, as a multiple of A
static_assert(kDA == 1.0400000028312206);
// Interaction rule.
constexpr double kRAromatics = 0.00074f;
constexpr double kROlefins = 0.00098f;
constexpr double kRSensitivity = 0.05411f;
constexpr double kMAromatics = static_cast<double>(0.00703f) * static_cast<double>(0.0001f);
static_assert(kMAromatics == 7.029999801247614e-07);
constexpr double kMSensitivity = 0.03908f;

// Blending rule by exact comparison of the selector with 0, 1 and 2.
enum class Rule { CorrectedWithBiases, LinearWithBiases, Interaction, CorrectedWithoutBiases };

Rule ruleOf(double selector) {
  if (selector == 0.0) return Rule::CorrectedWithBiases;
  if (selector == 1.0) return Rule::LinearWithBiases;
  if (selector == 2.0) return Rule::Interaction;
  return Rule::CorrectedWithoutBiases;  // any other value, not-a-number included
}

void residualStep(Vars x, Residuals f) {
  const Rule rule = ruleOf(x(kSelector));
  const auto R = [x](int i) { return x(kROctanes + i); };
  const auto M = [x](int i) { return x(kMOctanes + i); };

  // One value per component 1 to 61. The work tables live in the call: each
  // is rewritten in full before it is read.
  Table<kBlended> Rc;  // corrected R: starts as R, the passes correct the aromatics
  for (int i = 1; i <= kBlended; ++i) Rc(i) = R(i);

  for (std::size_t pass = 0; pass < kCutsInPassOrder.size(); ++pass) {
    const Cut& cut = kCutsInPassOrder[pass];
    const int64_t p = static_cast<int64_t>(pass) + 1;

    // 1. Cut fractions, renormalised; a cut of zero amounts gives NaN.
    Table<kBlended> w;
    for (int i = 1; i <= kBlended; ++i) w(i) = i >= cut.firstMember ? x(i) / kPercent : 0.0;
    double S = w(1);
    for (int i = 2; i <= kBlended; ++i) S = S + w(i);
    for (int i = 1; i <= kBlended; ++i) w(i) = w(i) / S;

    // 2. Aromatics content A, its percentage P, olefins percentage O.
    const double A = sumOver(w, kAromatics);
    const double P = kPercent * A;
    const double O = kPercent * sumOver(w, kOlefins);

    // 3. Cut sums over the uncorrected octanes.
    double RR = 0.0, MM = 0.0, SS = 0.0, RS = 0.0, MS = 0.0;
    for (int i = 1; i <= kBlended; ++i) {
      const double sensitivity = R(i) - M(i);
      const double rr = w(i) * R(i), mm = w(i) * M(i), ss = w(i) * sensitivity;
      const double rs = rr * sensitivity, ms = mm * sensitivity;
      if (i == 1) {
        RR = rr, MM = mm, SS = ss, RS = rs, MS = ms;
      } else {
        RR = RR + rr, MM = MM + mm, SS = SS + ss, RS = RS + rs, MS = MS + ms;
      }
    }

    // 4. The correction of this pass and the linear blend of the corrected R.
    //    P^2 is P * P and P^3 is (P * P) * P.
    const double P2 = P * P;
    const double D = kD0 - kD2 * P2 + kD3 * (P2 * P) + kDA * A;
    for (int a : kAromatics)
      if (cut.correctsC8Aromatics || !isC8Aromatic(a)) Rc(a) = R(a) + D;
    double RL = w(1) * Rc(1);
    for (int i = 2; i <= kBlended; ++i) RL = RL + w(i) * Rc(i);

    // 5. Blended values by the rule.
    double Rb = 0.0, Mb = 0.0;
    switch (rule) {
      case Rule::CorrectedWithBiases:
        Rb = RL + x(kRBiases + p);
        Mb = MM + x(kMBiases + p);
        break;
      case Rule::LinearWithBiases:
        Rb = RR + x(kRBiases + p);
        Mb = MM + x(kMBiases + p);
        break;
      case Rule::Interaction: {
        const double a = cut.contentTermsUnscaled ? P - P * P : (kPercent - P) * P;
        const double o = cut.contentTermsUnscaled ? O - O * O : (kPercent - O) * O;
        const double m = MS - MM * SS;
        Rb = (((-kRAromatics * a + x(kRBiases + p)) + kROlefins * o) + RR) +
             kRSensitivity * (RS - RR * SS);
        Mb = MM + ((-kMAromatics * (a * a) + x(kMBiases + p)) + kMSensitivity * m);
        break;
      }
      case Rule::CorrectedWithoutBiases:
        Rb = RL;
        Mb = MM;
        break;
    }

    // 6. Residuals.
    f(p) = x(kBlendedR + p) - Rb;
    f(3 + p) = x(kBlendedM + p) - Mb;
  }
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(OCTCALC, residualStep)
