// QX_KIRNOX_UKINCEQN: the copy equation, x(w9) = x(w3).
//
//   residual = x(w9) - x(w3)
//
// One equation; its two structure entries, one per role, are the table below,
// walked by "S" and "J" alike. No host service is called.
#include "kinetics/protocol.hpp"

namespace {

using namespace reformer::kinetics;

constexpr int kSource = 3;  // descriptor word of the source variable
constexpr int kCopy = 9;    // descriptor word of the copy, the variable this equation defines

// One structure entry: the descriptor word naming its variable and the
// (constant) derivative of the residual with respect to it.
struct Entry {
  int word;
  double value;
};

constexpr Entry kEntries[] = {
    {kCopy, 1.0},     // 1: d/dx(w9)
    {kSource, -1.0},  // 2: d/dx(w3)
};
constexpr int64_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

}  // namespace

extern "C" REFORMER_API void QX_KIRNOX_UKINCEQN(const char* mode, const void*, const void*,
                                               const void*, const int64_t* descriptor, double* x,
                                               const void*, double* residual, double* jacobian,
                                               int64_t* entry_count, int64_t* equations,
                                               int64_t* positions, int64_t) {
  const Descriptor d{descriptor};
  switch (modeOf(mode)) {
    case Mode::Residual: {
      const Vars v{x};
      *residual = v(d(kCopy)) - v(d(kSource));
      *entry_count = 0;
      return;
    }
    case Mode::Initial: {
      const MutableVars v{x};
      v.at(d(kCopy)) = v(d(kSource));
      *entry_count = 0;
      return;
    }
    case Mode::Structure:
      *entry_count = writeOneEquationStructure(kEntries, d, equations, positions);
      return;
    case Mode::Jacobian:
      for (int64_t m = 0; m < kEntryCount; ++m) jacobian[m] = kEntries[m].value;
      *entry_count = kEntryCount;
      return;
    case Mode::Other:
      *entry_count = 0;
      return;
  }
}
