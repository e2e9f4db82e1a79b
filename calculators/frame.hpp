// The frame that every calculator model runs in: the per-model state record,
// the registration handshake with its limit of ten initialisations, the
// every-call handshake, and the dispatch on the mode as the host leaves it.
// A model supplies only its residual step.
#pragma once

#include <reformer/reformer.h>

#include <cstdint>

namespace reformer::calculators {

// x(k), read only, counted from 1.
struct Vars {
  const double* base;
  double operator()(int64_t k) const { return base[k - 1]; }
};

// f(k), the residual vector, counted from 1.
struct Residuals {
  double* base;
  double& operator()(int64_t k) const { return base[k - 1]; }
};

// Mode values of a calculator call.
inline constexpr int64_t kModeInitialise = 1;
inline constexpr int64_t kModeResidual = 2;
inline constexpr int64_t kModeName = 5;
inline constexpr int64_t kModeRefused = -1;
inline constexpr int64_t kInitialisationLimit = 10;

inline constexpr int64_t kTextLength = 80;  // host keyword texts
inline constexpr int64_t kNameLength = 7;   // model and call names

// One record per calculator routine, in static storage, all bytes zero at load.
// The model never reads the call word, the call name or words A, B, C: it only
// hands their addresses to the host.
struct ModelState {
  char mdirText[kTextLength];   //!< text of host keyword "MDIR"; stored, read by no model
  int64_t initialisationCount;  //!< +1 per initialisation call; the host may rewrite it
  char modelName[kNameLength];  //!< first 7 characters of "MDL"; starts as zero bytes
  int64_t callWord;
  char callName[kNameLength];
  int64_t wordA;
  int64_t wordB;
  int64_t wordC;
};

using ResidualStep = void (*)(Vars x, Residuals f);

// One call of a calculator routine: the whole frame around `residualStep`.
void runFrame(ModelState& state, ResidualStep residualStep, const double* x, double* f,
              int64_t* mode);

}  // namespace reformer::calculators

// Defines the exported routine `NAME` around a model's residual step.
#define REFORMER_DEFINE_CALCULATOR(NAME, RESIDUAL_STEP)                                   \
  namespace {                                                                             \
  constinit ::reformer::calculators::ModelState NAME##_state{};                           \
  }                                                                                       \
  extern "C" REFORMER_API void NAME(const void*, const void*, const double* x, double* f, \
                                    int64_t* mode) {                                      \
    ::reformer::calculators::runFrame(NAME##_state, RESIDUAL_STEP, x, f, mode);           \
  }
