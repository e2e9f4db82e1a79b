// Fuzzes the eight calculator models through their frame: a short plan of
// calls with any mode, a host that may rewrite the mode or the word of either
// handshake, and any values in x. Every input starts from the state the
// library has at load (see resetState). Checked on every input:
//   - each call does what the frame defines, given what the host did in its
//     handshakes: the handshakes made and what they receive (count, model
//     name, mode), the mode it returns, and f written exactly at the model's
//     residual positions in a residual step and untouched otherwise;
//   - x is never written, and nothing outside the model's vectors is touched
//     (both vectors are exactly as long as the model reads and writes);
//   - the same plan from the same state gives the same bits;
//   - a not-a-number input reaches every residual that a finite change of it
//     moves, except behind the guards the model names;
//   - ten initialisations from the state at load are accepted, the eleventh
//     is refused.
#include "fuzz_input.hpp"
#include "standin/standin.hpp"

#include <reformer/reformer.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace reformer::fuzz;

constexpr int64_t kLimit = 10;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct Model {
  reformer_calculator_fn* routine;
  int64_t variables;
  int64_t residuals;
  // Whether the residual step writes f(k).
  bool (*writes)(int64_t k);
  // Whether a guard of the model may keep a not-a-number x(input) out of f(residual).
  bool (*guarded)(int64_t input, int64_t residual);
  // A position that holds a code compared exactly (0: none), and its range.
  int64_t code, lastCode;
};

bool always(int64_t) { return true; }
bool reactionLogFactors(int64_t k) { return k <= 112 || k >= 139; }

bool unguarded(int64_t, int64_t) { return false; }
// LTENDC: position factors of 0 or less (NaN included: not "greater") are 1,
// and a two-member group is capped at 0.9999 (a NaN weight takes the cap).
bool splitGuards(int64_t input, int64_t residual) {
  if (input < 1 || input > 4) return false;
  for (int64_t k : {19, 20, 36, 37, 93, 94, 172, 173})
    if (k == residual) return true;
  return false;
}
// NETCALC: gravity overrides kept only when finite and above 0.02; volume
// basis and water density replaced unless positive.
bool yieldGuards(int64_t input, int64_t) {
  return (input >= 137 && input <= 140) || input == 142 || input == 143;
}
// OCTCALC: the rule selector, compared exactly.
bool octaneGuards(int64_t input, int64_t) { return input == 63; }

const Model kModels[] = {
    {LTENDC, 216, 206, always, splitGuards, 0, 0},
    {NETCALC, 450, 300, always, yieldGuards, 0, 0},
    {ISOMCALC, 35, 18, always, unguarded, 0, 0},
    {OCTCALC, 197, 6, always, octaneGuards, 63, 3},
    {REACT_AC, 425, 150, reactionLogFactors, unguarded, 0, 0},
    {REACT_BC, 295, 225, always, unguarded, 0, 0},
    {REACT_CC, 298, 114, always, unguarded, 0, 0},
    {TST, 42, 26, always, unguarded, 22, 5},
};
constexpr std::size_t kNetcalc = 1;
// NETCALC's default gravities of components 1 to 4, as at load.
constexpr double kDefaultGravities[] = {0.3413f, 0.8237f, 0.8649f, 0.8736f};

constexpr int64_t kModes[] = {1, 2, 5, 0, 3, 4, -1, 6};
constexpr int64_t kCounts[] = {0, kLimit - 1, kLimit, kLimit + 1, kMax};

// What the scripted host sees on entry to a handshake.
struct Seen {
  int64_t word;
  char name[7];
  int64_t mode;
  bool operator==(const Seen& o) const {
    return word == o.word && mode == o.mode && std::memcmp(name, o.name, 7) == 0;
  }
};

// What the host does in the handshakes of one call.
struct Host {
  int64_t rewriteOn = -1;  // handshake of the call to act on, from 0 (-1: none)
  int64_t newMode = 0;
  bool setWord = false;
  int64_t newWord = 0;
  bool zeroEverything = false;  // reset: zero the word, the name and words A, B, C; mode 0
  int64_t handshake = 0;        // handshakes so far in this call
  std::array<Seen, 4> seen{};
};
Host host;

void installHost() {
  reformer::standin::setModlinitScript([](int64_t, int64_t* word, char* name, int64_t* a,
                                          int64_t* b, int64_t* c, int64_t* mode) {
    if (host.handshake < static_cast<int64_t>(host.seen.size())) {
      Seen& s = host.seen[static_cast<std::size_t>(host.handshake)];
      s.word = *word;
      std::memcpy(s.name, name, 7);
      s.mode = *mode;
    }
    if (host.zeroEverything) {
      *word = *a = *b = *c = 0;
      std::memset(name, 0, 7);
      *mode = 0;
    } else if (host.handshake == host.rewriteOn) {
      *mode = host.newMode;
      if (host.setWord) *word = host.newWord;
    }
    ++host.handshake;
  });
}

// One call; returns the mode as the call leaves it.
int64_t call(const Model& model, const Host& behaviour, const std::vector<double>& x,
             std::vector<double>& f, int64_t mode) {
  host = behaviour;
  model.routine(nullptr, nullptr, x.data(), f.data(), &mode);
  return mode;
}

// Back to the state at load, through the host's handshakes alone: the
// registration handshake of an initialisation call zeroes the count, the
// model name and words A, B, C and ends the call; the every-call handshake of
// a call with mode 0 zeroes the call word and call name. NETCALC's working
// gravities get their defaults from an override. (The stored MDIR text differs
// from the zero bytes at load, but nothing ever reads it.)
void resetState(const Model& model, std::size_t index) {
  Host zero;
  zero.zeroEverything = true;
  std::vector<double> x(static_cast<std::size_t>(model.variables), 0.0);
  std::vector<double> f(static_cast<std::size_t>(model.residuals), 0.0);
  call(model, zero, x, f, 1);
  call(model, zero, x, f, 0);
  if (index == kNetcalc) {
    for (int j = 0; j < 4; ++j) x[static_cast<std::size_t>(136 + j)] = kDefaultGravities[j];
    call(model, Host{}, x, f, 2);
  }
}

struct Planned {
  int64_t mode;
  bool rewrite;
  int64_t handshake;  // 0: the first handshake of the call, 1: the second
  int64_t newMode;
  bool setWord;
  int64_t newWord;
};

// The frame's record as the host can observe it.
struct Record {
  int64_t count = 0;
  char modelName[7] = {};
  int64_t callWord = 0;
};

struct CallResult {
  int64_t mode;
  std::vector<double> f;
  std::array<Seen, 4> seen;
  int64_t handshakes;
};

void checkCanaries(const Model& model, const std::vector<double>& f, bool residualStep) {
  for (int64_t k = 1; k <= model.residuals; ++k)
    REFORMER_FUZZ_CHECK(isCanary(f[static_cast<size_t>(k - 1)]) !=
                        (residualStep && model.writes(k)));
}

// Runs the plan from the state at load and checks each call against what the
// frame defines.
std::vector<CallResult> runPlan(const Model& model, const Planned* plan, int64_t calls,
                                const std::vector<double>& x) {
  const std::vector<double> xBefore = x;
  Record r;
  std::vector<CallResult> results;
  for (int64_t i = 0; i < calls; ++i) {
    const Planned& p = plan[i];
    Host behaviour;
    if (p.rewrite) {
      behaviour.rewriteOn = p.handshake;
      behaviour.newMode = p.newMode;
      behaviour.setWord = p.setWord;
      behaviour.newWord = p.newWord;
    }
    std::vector<double> f(static_cast<size_t>(model.residuals), canary());
    const int64_t mode = call(model, behaviour, x, f, p.mode);

    // What the frame defines, with the host's rewrites applied as it makes them.
    std::vector<Seen> expected;
    int64_t m = p.mode;
    bool everyCall = true;
    if (m == 1) {
      r.count = r.count == kMax ? kMax : r.count + 1;
      Seen s{r.count, {}, m};
      std::memcpy(s.name, r.modelName, 7);
      expected.push_back(s);
      if (p.rewrite && p.handshake == 0) {
        m = p.newMode;
        if (p.setWord) r.count = p.newWord;
      }
      if (r.count > kLimit) {
        m = -1;
        everyCall = false;
      } else if (m != 1) {
        everyCall = false;
      }
    }
    if (everyCall) {
      expected.push_back(Seen{r.callWord, {}, m});
      if (p.rewrite && p.handshake == static_cast<int64_t>(expected.size()) - 1) {
        m = p.newMode;
        if (p.setWord) r.callWord = p.newWord;
      }
      if (m == 5) std::memcpy(r.modelName, "REFORME", 7);  // the stand-in's "MDL"
    }
    REFORMER_FUZZ_CHECK(mode == m);
    REFORMER_FUZZ_CHECK(host.handshake == static_cast<int64_t>(expected.size()));
    for (size_t h = 0; h < expected.size(); ++h) REFORMER_FUZZ_CHECK(host.seen[h] == expected[h]);
    checkCanaries(model, f, everyCall && m == 2);
    for (size_t k = 0; k < x.size(); ++k) REFORMER_FUZZ_CHECK(same(x[k], xBefore[k]));
    results.push_back({mode, f, host.seen, host.handshake});
  }
  return results;
}

bool sameResults(const std::vector<CallResult>& a, const std::vector<CallResult>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].mode != b[i].mode || a[i].handshakes != b[i].handshakes) return false;
    for (int64_t h = 0; h < a[i].handshakes; ++h)
      if (!(a[i].seen[static_cast<size_t>(h)] == b[i].seen[static_cast<size_t>(h)])) return false;
    for (size_t k = 0; k < a[i].f.size(); ++k)
      if (!same(a[i].f[k], b[i].f[k])) return false;
  }
  return true;
}

// x(k) at a, at another finite b, and at NaN: every residual that differs
// between a and b must be NaN at NaN, unless a guard of the model stands
// between x(k) and it.
void probeNotANumber(const Model& model, std::vector<double> x, int64_t k, double a) {
  if (!std::isfinite(a) || std::fabs(a) > 1.0e300) a = 1.5;
  const double b = a + (0.5 + 0.25 * std::fabs(a));
  std::vector<double> fa(static_cast<size_t>(model.residuals), canary());
  std::vector<double> fb = fa, fn = fa;
  double& v = x[static_cast<size_t>(k - 1)];
  v = a;
  REFORMER_FUZZ_CHECK(call(model, Host{}, x, fa, 2) == 2);
  v = b;
  REFORMER_FUZZ_CHECK(call(model, Host{}, x, fb, 2) == 2);
  v = std::numeric_limits<double>::quiet_NaN();
  REFORMER_FUZZ_CHECK(call(model, Host{}, x, fn, 2) == 2);
  checkCanaries(model, fn, true);
  for (int64_t j = 1; j <= model.residuals; ++j) {
    const size_t i = static_cast<size_t>(j - 1);
    if (model.writes(j) && !same(fa[i], fb[i]) && !model.guarded(k, j))
      REFORMER_FUZZ_CHECK(std::isnan(fn[i]));
  }
}

// From the state at load: ten initialisations accepted, the eleventh refused
// after its registration handshake.
void checkEleventhRefused(const Model& model) {
  std::vector<double> x(static_cast<size_t>(model.variables), 1.0);
  std::vector<double> f(static_cast<size_t>(model.residuals), canary());
  for (int64_t i = 1; i <= kLimit + 1; ++i) {
    const int64_t mode = call(model, Host{}, x, f, 1);
    REFORMER_FUZZ_CHECK(host.seen[0].word == i);
    REFORMER_FUZZ_CHECK(mode == (i <= kLimit ? 1 : -1));
    REFORMER_FUZZ_CHECK(host.handshake == (i <= kLimit ? 2 : 1));
  }
  checkCanaries(model, f, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (installHost(), true);
  (void)installed;
  Input in(data, size);
  const std::size_t index = static_cast<std::size_t>(in.integer(0, 7));
  const Model& model = kModels[index];
  // The plan of calls first, so that short inputs still vary it.
  Planned plan[4];
  const int64_t calls = in.integer(1, 4);
  for (int64_t i = 0; i < calls; ++i)
    plan[i] = {kModes[in.integer(0, 7)], in.boolean(), in.integer(0, 1), kModes[in.integer(0, 7)],
               in.boolean(), 0};
  const bool setCode = in.boolean();
  const int64_t code = setCode ? in.integer(0, model.lastCode) : 0;
  std::vector<double> x(static_cast<size_t>(model.variables));
  for (auto& v : x) v = in.real();
  if (setCode && model.code != 0) x[static_cast<size_t>(model.code - 1)] = static_cast<double>(code);
  for (int64_t i = 0; i < calls; ++i) plan[i].newWord = kCounts[in.integer(0, 4)];

  resetState(model, index);
  const std::vector<CallResult> first = runPlan(model, plan, calls, x);
  resetState(model, index);
  const std::vector<CallResult> second = runPlan(model, plan, calls, x);
  REFORMER_FUZZ_CHECK(sameResults(first, second));

  for (int probe = 0; probe < 2; ++probe) {
    const int64_t k = in.integer(1, model.variables);
    probeNotANumber(model, x, k, in.real());
  }

  resetState(model, index);
  checkEleventhRefused(model);
  return 0;
}
