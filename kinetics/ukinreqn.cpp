// QX_KIRNOX_UKINREQN: the ratio equation x(w11) = x(w3) / x(w12), written in
// product form so that the residual has no division:
//
//   residual = x(w11) * x(w12) - x(w3)
//
// One equation; its three structure entries, one per role, are the table
// below, walked by "S" and "J" alike. No host service is called.
#include "kinetics/protocol.hpp"

namespace {

using namespace reformer::kinetics;

constexpr int kNumerator = 3;  // descriptor word of the numerator
constexpr int kRatio = 11;     // descriptor word of the ratio, the variable this equation defines
constexpr int kDivisor = 12;   // descriptor word of the divisor

// One structure entry: the descriptor word naming its variable, and the
// derivative of the residual with respect to it, which is either the value of
// the variable named by `factorWord` or, where that is 0, the constant -1.
struct Entry {
  int word;
  int factorWord;
};

constexpr Entry kEntries[] = {
    {kRatio, kDivisor},  // 1: d/dx(w11) = x(w12)
    {kDivisor, kRatio},  // 2: d/dx(w12) = x(w11)
    {kNumerator, 0},     // 3: d/dx(w3)  = -1
};
constexpr int64_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

}  // namespace

extern "C" REFORMER_API void QX_KIRNOX_UKINREQN(const char* mode, const void*, const void*,
                                               const void*, const void*, const int64_t* descriptor,
                                               double* x, const void*, double* residual,
                                               double* jacobian, int64_t* entry_count,
                                               int64_t* equations, int64_t* positions, int64_t) {
  const Descriptor d{descriptor};
  switch (modeOf(mode)) {
    case Mode::Residual: {
      const Vars v{x};
      *residual = v(d(kRatio)) * v(d(kDivisor)) - v(d(kNumerator));
      *entry_count = 0;
      return;
    }
    case Mode::Initial: {
      // A zero divisor gives the IEEE quotient, written as it is.
      const MutableVars v{x};
      v.at(d(kRatio)) = v(d(kNumerator)) / v(d(kDivisor));
      *entry_count = 0;
      return;
    }
    case Mode::Structure:
      *entry_count = writeOneEquationStructure(kEntries, d, equations, positions);
      return;
    case Mode::Jacobian: {
      const Vars v{x};
      for (int64_t m = 0; m < kEntryCount; ++m) {
        const int factor = kEntries[m].factorWord;
        jacobian[m] = factor != 0 ? v(d(factor)) : -1.0;
      }
      *entry_count = kEntryCount;
      return;
    }
    case Mode::Other:
      *entry_count = 0;
      return;
  }
}
