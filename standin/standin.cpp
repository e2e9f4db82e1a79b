/*
 * Implements the host services on one process-wide state, which the setters script and the
 * services read. Each service fills a Call from its arguments and records it before writing to the
 * caller's memory, so the log shows what was handed over. Calls are counted at all times but
 * stored only while recording is on. Only the counters, the log index and the recording switch are
 * atomic, so the rest must be set before threads call in.
 */
#include "standin/standin.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace reformer::standin {

namespace {

constexpr std::size_t kLogCapacity = 1 << 16;

struct State {
  double z = 1.0;
  std::map<std::string, std::string> texts{{"MDIR", "."}, {"MDL", "REFORMER"}};
  ModlinitScript script;
  bool leaveDerivativesUnwritten = false;
  int64_t charWritesAtMost = -1;
  std::atomic<bool> recording{false};
  std::atomic<int64_t> modlinitNumber{0};
  std::atomic<int64_t> counts[6] = {};
  // The log is part of the static state, so storing a call allocates nothing.
  Call log[kLogCapacity];
  std::atomic<std::size_t> logged{0};
};

// Built on first use, so it is ready even for a call made during another file's static
// initialisation.
State& state() {
  static State s;
  return s;
}

void record(const Call& c) {
  State& s = state();
  s.counts[static_cast<int>(c.service)].fetch_add(1, std::memory_order_relaxed);
  if (!s.recording.load(std::memory_order_relaxed)) return;
  // fetch_add gives each concurrent call its own slot. The index keeps growing past the capacity,
  // which is why calls() has to clamp it.
  const std::size_t n = s.logged.fetch_add(1, std::memory_order_relaxed);
  if (n < kLogCapacity) s.log[n] = c;
}

}  // namespace

const char* serviceName(Service s) {
  switch (s) {
    case Service::Char: return "HOST_CHAR";
    case Service::Modlinit: return "HOST_MODLINIT";
    case Service::Dsqrt: return "HOST_DSQRT";
    case Service::Dexp: return "HOST_DEXP";
    case Service::GetZ: return "HOST_GET_Z";
    case Service::Extpow: return "HOST_EXTPOW";
  }
  return "?";
}

PowerResult power(double base, double exponent, double tolerance) {
  // The extension can go negative: base 0, exponent 2 and tolerance 1e-4 give 1e-8 + 2e-4 *
  // (-1e-4) = -1e-8.
  if (base < tolerance) {
    const double atT = std::pow(tolerance, exponent);
    const double slope = exponent * std::pow(tolerance, exponent - 1.0);
    const double lnT = std::log(tolerance);
    const double offset = base - tolerance;
    // The last entry is the exponent derivative of atT + slope * offset. In slope, the factor e
    // contributes the 1 and the power t^(e-1) contributes e ln t.
    return {atT + slope * offset, slope,
            atT * lnT + std::pow(tolerance, exponent - 1.0) * offset * (1.0 + exponent * lnT)};
  }
  const double value = std::pow(base, exponent);
  return {value, exponent * std::pow(base, exponent - 1.0), value * std::log(base)};
}

void reset() {
  State& s = state();
  s.z = 1.0;
  s.texts = {{"MDIR", "."}, {"MDL", "REFORMER"}};
  s.script = nullptr;
  s.leaveDerivativesUnwritten = false;
  s.charWritesAtMost = -1;
  s.recording = false;
  s.modlinitNumber = 0;
  for (auto& c : s.counts) c = 0;
  // Old entries stay in the array; a zero index hides them until they are overwritten.
  s.logged = 0;
}

void setZ(double z) { state().z = z; }
void setText(const std::string& keyword, const std::string& text) { state().texts[keyword] = text; }
void setModlinitScript(ModlinitScript script) { state().script = std::move(script); }
void setLeaveDerivativesUnwrittenBelowTolerance(bool leave) {
  state().leaveDerivativesUnwritten = leave;
}
void setCharWritesAtMost(int64_t n) { state().charWritesAtMost = n; }
void setRecording(bool on) { state().recording = on; }
// The span views the log itself, so later recording after a clear changes its entries. Copy them
// to keep them, as recordedCalls does.
std::span<const Call> calls() {
  const State& s = state();
  return {s.log, std::min(s.logged.load(), kLogCapacity)};
}
void clearCalls() { state().logged = 0; }
int64_t callCount(Service s) { return state().counts[static_cast<int>(s)].load(); }

}  // namespace reformer::standin

using namespace reformer::standin;

extern "C" {

REFORMER_HOST_API void HOST_CHAR(char* result, int64_t result_length, const char* keyword,
                                 int64_t keyword_length) {
  Call c{Service::Char};
  // The log keeps at most 15 characters so that the last byte stays a terminator. The lookup below
  // uses the whole keyword.
  const int64_t kept = std::min<int64_t>(keyword_length, sizeof c.keyword - 1);
  std::memcpy(c.keyword, keyword, static_cast<std::size_t>(std::max<int64_t>(kept, 0)));
  c.keywordLength = keyword_length;
  c.resultLength = result_length;
  record(c);
  const auto& texts = state().texts;
  const auto it = texts.find(std::string(keyword, static_cast<std::size_t>(keyword_length)));
  // An unknown keyword gives an empty text, which the loop below turns into blanks.
  const std::string text = it == texts.end() ? std::string() : it->second;
  const int64_t most = state().charWritesAtMost;
  // "REFORMER" in a buffer of 12 is followed by four blanks and no terminator. With a limit of 3
  // only "REF" is written.
  const int64_t written = most < 0 ? result_length : std::min(most, result_length);
  for (int64_t i = 0; i < written; ++i)
    result[i] = i < static_cast<int64_t>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
}

REFORMER_HOST_API void HOST_MODLINIT(int64_t* word, char* name, int64_t* word_a, int64_t* word_b,
                                     int64_t* word_c, int64_t* mode, int64_t name_length) {
  Call c{Service::Modlinit};
  c.word = *word;
  // Seven bytes are read whatever name_length says, so name must point to at least that many. The
  // copy has no terminator.
  std::memcpy(c.name, name, 7);
  c.mode = *mode;
  c.nameLength = name_length;
  c.wordAt = word;
  c.modeAt = mode;
  c.nameAt = name;
  c.wordA = *word_a;
  c.wordB = *word_b;
  c.wordC = *word_c;
  c.wordAAt = word_a;
  c.wordBAt = word_b;
  c.wordCAt = word_c;
  record(c);
  const int64_t number = ++state().modlinitNumber;
  if (state().script) state().script(number, word, name, word_a, word_b, word_c, mode);
}

REFORMER_HOST_API double HOST_DSQRT(const double* x) {
  Call c{Service::Dsqrt};
  c.base = *x;
  c.result = std::sqrt(*x);
  record(c);
  return c.result;
}

REFORMER_HOST_API double HOST_DEXP(const double* x) {
  Call c{Service::Dexp};
  c.base = *x;
  c.result = std::exp(*x);
  record(c);
  return c.result;
}

REFORMER_HOST_API void HOST_GET_Z(double* z) {
  Call c{Service::GetZ};
  c.result = state().z;
  record(c);
  *z = c.result;
}

REFORMER_HOST_API void HOST_EXTPOW(const double* base, const double* exponent, double* value,
                                   double* d_base, double* d_exponent, const double* tolerance,
                                   const int64_t* want_derivatives) {
  Call c{Service::Extpow};
  c.base = *base;
  c.exponent = *exponent;
  c.tolerance = *tolerance;
  c.flag = *want_derivatives;
  // The outputs are read here, so the caller must give all three a value beforehand, even for a
  // value-only call.
  c.valueOnEntry = *value;
  c.dBaseOnEntry = *d_base;
  c.dExponentOnEntry = *d_exponent;
  c.valueAt = value;
  c.dBaseAt = d_base;
  c.dExponentAt = d_exponent;
  record(c);
  const PowerResult p = power(*base, *exponent, *tolerance);
  *value = p.value;
  // Only the lowest bit decides: 1 and -1 ask for derivatives, 0 and 2 do not.
  if ((*want_derivatives & 1) == 0) return;
  if (state().leaveDerivativesUnwritten && *base < *tolerance) return;
  *d_base = p.dBase;
  *d_exponent = p.dExponent;
}

}  // extern "C"
