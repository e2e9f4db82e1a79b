#include "calculators/frame.hpp"

#include <cstring>
#include <limits>

namespace reformer::calculators {

namespace {

// The buffer is blank before the host writes into it, so a host that writes
// fewer characters than its length leaves blanks, never stack garbage.
void fetchText(const char* keyword, int64_t keywordLength, char (&text)[kTextLength]) {
  std::memset(text, ' ', kTextLength);
  HOST_CHAR(text, kTextLength, keyword, keywordLength);
}

void registrationHandshake(ModelState& s, int64_t* mode) {
  HOST_MODLINIT(&s.initialisationCount, s.modelName, &s.wordA, &s.wordB, &s.wordC, mode,
                kNameLength);
}

void everyCallHandshake(ModelState& s, int64_t* mode) {
  HOST_MODLINIT(&s.callWord, s.callName, &s.wordA, &s.wordB, &s.wordC, mode, kNameLength);
}

// The count plus 1, without overflow: a host that leaves the count at the
// largest integer gets that back, still above the limit.
int64_t countedOnce(int64_t count) {
  return count == std::numeric_limits<int64_t>::max() ? count : count + 1;
}

}  // namespace

void runFrame(ModelState& state, ResidualStep residualStep, const double* x, double* f,
              int64_t* mode) {
  if (*mode == kModeInitialise) {
    char text[kTextLength];
    fetchText("MDIR", 4, text);
    std::memcpy(state.mdirText, text, kTextLength);
    state.initialisationCount = countedOnce(state.initialisationCount);
    registrationHandshake(state, mode);
    if (state.initialisationCount > kInitialisationLimit) {
      *mode = kModeRefused;
      return;
    }
    if (*mode != kModeInitialise) return;  // the host ended the call
  }

  everyCallHandshake(state, mode);

  switch (*mode) {  // as the host left it
    case kModeResidual:
      residualStep(Vars{x}, Residuals{f});
      return;
    case kModeName: {
      char text[kTextLength];
      fetchText("MDL", 3, text);
      std::memcpy(state.modelName, text, kNameLength);
      return;
    }
    default:
      return;
  }
}

}  // namespace reformer::calculators
