// A deliberately broken model library, built only for the tests of
// reformer-check: it exports the twelve routines and forwards each to the real
// library (loaded by path), but
//   - with REFORMER_BREAK_COPY_JACOBIAN, value 1 of mode "J" of the copy
//     equation is wrong;
//   - with REFORMER_LEAVE_OUT_TST, the routine TST is not exported;
//   - with REFORMER_EXTRA_EXPORT, one routine too many is exported;
//   - with REFORMER_CRASH_IN_RESIDUALS, mode "R" of the reactor-wide
//     equations crashes the process with SIGSEGV.
#include <reformer/reformer.h>

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Handle of the real library, loaded on the first call and kept until the process ends, since
// nothing closes it. A static local is initialised once, even when threads race for it.
void* realLibrary() {
  static void* handle = [] {
    // RTLD_LOCAL keeps the real library's symbols, which bear the same names as the ones here, out
    // of the global scope. RTLD_NOW brings an unresolved symbol to light here and not in the
    // middle of a call.
    void* h = ::dlopen(REFORMER_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "broken library: cannot load %s: %s\n", REFORMER_REAL_LIBRARY, ::dlerror());
      // The forwarders return void and have no way to report a failed load.
      std::abort();
    }
    return h;
  }();
  return handle;
}

// Looks name up in the real library through its own handle, so the routine of the same name here
// is not found in its place. F has to be the type that goes with name: the cast accepts any
// pairing.
template <typename F>
F* real(const char* name) {
  return reinterpret_cast<F*>(::dlsym(realLibrary(), name));
}

}  // namespace

extern "C" {

REFORMER_API void QX_KIRNOX_UKINRATE(const char* mode, const void* a2, const void* a3, const void* a4,
                                     const int64_t* type, const int64_t* reversible, const int64_t* reverseRate,
                                     const int64_t* reactantCount, const int64_t* reactants, const void* a10,
                                     const int64_t* productCount, const int64_t* products,
                                     const double* exponents, const int64_t* descriptor, const double* x,
                                     double* rate, double* jacobian, int64_t* count, int64_t* structure,
                                     int64_t modeLength) {
  // Arguments go through in order and unchanged. Two pointers of one type swapped here would still
  // compile.
  real<reformer_ukinrate_fn>("QX_KIRNOX_UKINRATE")(mode, a2, a3, a4, type, reversible, reverseRate, reactantCount,
                                                    reactants, a10, productCount, products, exponents, descriptor,
                                                    x, rate, jacobian, count, structure, modeLength);
}

REFORMER_API void QX_KIRNOX_UKINGEQN(const char* mode, const void* a2, const void* a3, const int64_t* descriptor,
                                     double* x, const void* a6, double* residuals, double* jacobian, int64_t* count,
                                     int64_t* equations, int64_t* positions, int64_t modeLength) {
#ifdef REFORMER_CRASH_IN_RESIDUALS
  // Raised before forwarding, so the caller's outputs are untouched. The first letter decides; the
  // mode's length travels apart in modeLength.
  if (mode[0] == 'R') std::raise(SIGSEGV);
#endif
  real<reformer_ukingeqn_fn>("QX_KIRNOX_UKINGEQN")(mode, a2, a3, descriptor, x, a6, residuals, jacobian, count,
                                                    equations, positions, modeLength);
}

REFORMER_API void QX_KIRNOX_UKINCEQN(const char* mode, const void* a2, const void* a3, const void* a4,
                                     const int64_t* descriptor, double* x, const void* a7, double* residual,
                                     double* jacobian, int64_t* count, int64_t* equations, int64_t* positions,
                                     int64_t modeLength) {
  // The real routine has to run first: the change below works on the value and the count it wrote.
  real<reformer_ukinceqn_fn>("QX_KIRNOX_UKINCEQN")(mode, a2, a3, a4, descriptor, x, a7, residual, jacobian, count,
                                                    equations, positions, modeLength);
#ifdef REFORMER_BREAK_COPY_JACOBIAN
  // The correct 1 becomes 1 · 1.5 + 0.25 = 1.75. The added 0.25 makes a zero wrong too. Without an
  // entry there is no value 1 to change.
  if (mode[0] == 'J' && *count >= 1) jacobian[0] = jacobian[0] * 1.5 + 0.25;
#endif
}

REFORMER_API void QX_KIRNOX_UKINREQN(const char* mode, const void* a2, const void* a3, const void* a4,
                                     const void* a5, const int64_t* descriptor, double* x, const void* a8,
                                     double* residual, double* jacobian, int64_t* count, int64_t* equations,
                                     int64_t* positions, int64_t modeLength) {
  real<reformer_ukinreqn_fn>("QX_KIRNOX_UKINREQN")(mode, a2, a3, a4, a5, descriptor, x, a8, residual, jacobian,
                                                    count, equations, positions, modeLength);
}

// #NAME turns the exported name into the string looked up, so the two cannot drift apart:
// FORWARD_CALCULATOR(TST) defines TST and looks up "TST".
#define FORWARD_CALCULATOR(NAME)                                                                  \
  REFORMER_API void NAME(const void* a1, const void* a2, const double* x, double* f, int64_t* mode) { \
    real<reformer_calculator_fn>(#NAME)(a1, a2, x, f, mode);                                      \
  }

FORWARD_CALCULATOR(LTENDC)
FORWARD_CALCULATOR(NETCALC)
FORWARD_CALCULATOR(ISOMCALC)
FORWARD_CALCULATOR(OCTCALC)
FORWARD_CALCULATOR(REACT_AC)
FORWARD_CALCULATOR(REACT_BC)
FORWARD_CALCULATOR(REACT_CC)
#ifndef REFORMER_LEAVE_OUT_TST
FORWARD_CALCULATOR(TST)
#endif

#ifdef REFORMER_EXTRA_EXPORT
REFORMER_API void REFORMER_DEBUG_HOOK() {}
#endif

}  // extern "C"
