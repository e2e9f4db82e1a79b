// Fuzzes the eight calculator models through their frame: a short sequence of
// calls with any mode, a host that may rewrite the mode or the count in its
// handshakes, and any values in x. Checked on every call:
//   - x is never written, and nothing outside the model's vectors is touched
//     (both vectors are exactly as long as the model reads and writes);
//   - f is either untouched or written at exactly the model's residual
//     positions;
//   - the mode comes back as the host left it, or -1 after a refused
//     initialisation.
#include "fuzz_input.hpp"
#include "standin/standin.hpp"

#include <reformer/reformer.h>

#include <cstring>
#include <vector>

namespace {

using namespace reformer::fuzz;

struct Model {
  reformer_calculator_fn* routine;
  int64_t variables;
  int64_t residuals;
  // Whether the residual step writes f(k), given x.
  bool (*writes)(int64_t k, const std::vector<double>& x);
};

bool always(int64_t, const std::vector<double>&) { return true; }
bool reactionLogFactors(int64_t k, const std::vector<double>&) { return k <= 112 || k >= 139; }
bool tubeHeatTransfer(int64_t k, const std::vector<double>& x) {
  const double code = x[21];  // x(22)
  return k != 13 || code == 1.0 || code == 2.0 || code == 3.0 || code == 4.0;
}

const Model kModels[] = {
    {LTENDC, 216, 206, always},     {NETCALC, 450, 300, always},
    {ISOMCALC, 35, 18, always},     {OCTCALC, 197, 6, always},
    {REACT_AC, 425, 150, reactionLogFactors}, {REACT_BC, 295, 225, always},
    {REACT_CC, 298, 114, always},   {TST, 42, 26, tubeHeatTransfer},
};

constexpr int64_t kModes[] = {1, 2, 5, 0, 3, 4, -1, 6};

// What the scripted host does on the handshakes of one call.
struct Script {
  int64_t rewriteOn = 0;  // handshake number to act on (0: none)
  int64_t newMode = 0;
  bool resetCount = false;
};
Script script;
int64_t lastModeLeftByHost = 0;

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const Model& model = kModels[in.integer(0, 7)];
  // The plan of calls first, so that short inputs still vary it.
  struct Planned {
    int64_t mode;
    bool rewrite;
    int64_t handshake;  // 0: the first handshake of the call, 1: the second
    int64_t newMode;
    bool resetCount;
  };
  Planned plan[4];
  const int64_t calls = in.integer(1, 4);
  for (int64_t i = 0; i < calls; ++i)
    plan[i] = {kModes[in.integer(0, 7)], in.boolean(), in.integer(0, 1), kModes[in.integer(0, 7)],
               in.boolean()};
  std::vector<double> x(static_cast<size_t>(model.variables));
  if (in.boolean()) x[21 % x.size()] = static_cast<double>(in.integer(0, 5));  // TST's type code
  for (auto& v : x) v = in.real();
  const std::vector<double> xBefore = x;

  reformer::standin::setModlinitScript([](int64_t number, int64_t* word, char*, int64_t*,
                                          int64_t*, int64_t*, int64_t* mode) {
    if (number == script.rewriteOn) {
      *mode = script.newMode;
      if (script.resetCount) *word = 0;
    }
    lastModeLeftByHost = *mode;
  });

  for (int64_t call = 0; call < calls; ++call) {
    const Planned& p = plan[call];
    std::vector<double> f(static_cast<size_t>(model.residuals), canary());
    int64_t mode = p.mode;
    const int64_t next = reformer::standin::callCount(reformer::standin::Service::Modlinit) + 1;
    script = Script{p.rewrite ? next + p.handshake : 0, p.newMode, p.resetCount};
    model.routine(nullptr, nullptr, x.data(), f.data(), &mode);

    REFORMER_FUZZ_CHECK(mode == lastModeLeftByHost || mode == -1);
    for (size_t k = 0; k < x.size(); ++k) REFORMER_FUZZ_CHECK(same(x[k], xBefore[k]));
    bool anyWritten = false;
    for (int64_t k = 1; k <= model.residuals; ++k)
      anyWritten = anyWritten || !isCanary(f[static_cast<size_t>(k - 1)]);
    if (anyWritten)
      for (int64_t k = 1; k <= model.residuals; ++k)
        REFORMER_FUZZ_CHECK(isCanary(f[static_cast<size_t>(k - 1)]) != model.writes(k, x));
  }
  return 0;
}
