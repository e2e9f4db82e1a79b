/*
 * Runs the protocol and numeric checks on each kinetics target, then times each entry point in its
 * modes, with results kept in report rows by entry and mode. Within a target the order matters:
 * the structure from mode S is stored in the shared TargetContext first, because the Jacobian,
 * dependency and Newton checks read it. Timing follows once the targets are checked, on fresh
 * copies of the case's variables.
 */
#include "tools/kinetics_checks.hpp"

#include "tools/kinetics_calls.hpp"
#include "tools/kinetics_target_check.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace reformer::check {

double callsPerSecond(const std::function<void()>& round, std::size_t callsPerRound, double seconds) {
  using clock = std::chrono::steady_clock;
  std::size_t rounds = 1, done = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (std::size_t i = 0; i < rounds; ++i) round();
    done += rounds;
    // Batches of 1, 2, 4 and so on keep clock reads rare next to short rounds. Three batches make
    // 7 rounds, all counted over the time since the start. The loop body runs at least once, even
    // for a limit of 0 seconds.
    rounds *= 2;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(done * callsPerRound) / elapsed;
}

namespace {

// The checks of one target in their order: each mode's protocol, then the
// numbers that mode gives.
std::optional<double> checkTarget(const KineticsTarget& target, const Case& c, Report& report, Trace& trace) {
  TargetContext t(target, c, report, trace);
  ProtocolChecks protocol(t);
  NumericChecks numeric(t);
  for (char m : target.modes) report.row(target.entry, std::string(1, m));
  report.row(target.entry, "I");
  report.row(target.entry, "other");

  t.begin("S", "S");
  t.structure = protocol.structure();
  t.end();
  t.begin("J", "J");
  if (const std::optional<KineticsOutputs> jacobian = protocol.jacobianCall()) numeric.jacobianValues(*jacobian);
  t.end();
  t.begin("R", "R");
  protocol.residualCall();
  t.end();
  if (t.structure.usable) {
    t.begin("S", "S: dependencies");
    numeric.dependencies();
    t.end();
  }
  t.begin("I", "I");
  if (!target.unknowns.empty()) {
    numeric.residualsAfterInitialValues(protocol.initialValues());
    t.end();
    t.begin("R", "R: Newton solve");
    numeric.solve();
  } else {
    protocol.ignoredMode("I");
  }
  t.end();
  t.begin("other", "other");
  protocol.ignoredMode("X");
  protocol.ignoredMode("r");
  t.end();
  return numeric.worstJacobianError();
}

}  // namespace

void checkKinetics(const support::Library& library, const Case& c, Report& report, Trace& trace,
                   const CheckOptions& options) {
  const std::vector<KineticsTarget> targets = kineticsTargets(library, c);
  for (const KineticsTarget& t : targets) {
    const std::optional<double> error = checkTarget(t, c, report, trace);
    if (!error) continue;
    std::optional<double>& worst = report.row(t.entry, "J").worstJacobianError;
    // The rate targets share one row, so the largest error is kept. NaN needs its own case:
    // std::max(2.0, NAN) returns 2.0 and would hide it.
    worst = !worst ? *error : std::isnan(*error) || std::isnan(*worst) ? NAN : std::max(*worst, *error);
  }

  // Calls per second of each entry point and mode, host-call recording off.
  for (const char* entry : kKineticsEntries) {
    std::vector<const KineticsTarget*> of;
    for (const KineticsTarget& t : targets)
      if (t.entry == entry) of.push_back(&t);
    if (of.empty()) continue;
    for (char m : of.front()->modes) {
      const std::string mode(1, m);
      std::vector<std::vector<double>> xs;
      for (std::size_t i = 0; i < of.size(); ++i) xs.push_back(c.x);
      std::size_t capacity = 0;
      for (const KineticsTarget* t : of) capacity = std::max(capacity, t->capacity);
      // One buffer serves the whole group, so it takes the largest capacity among its targets.
      KineticsOutputs out(capacity);
      const auto round = [&] {
        for (std::size_t i = 0; i < of.size(); ++i) {
          if (m == 'I') xs[i] = c.x;
          of[i]->call(mode, xs[i], out);
        }
      };
      report.row(entry, mode).callsPerSecond = callsPerSecond(round, of.size(), options.timingSeconds);
    }
  }
}

}  // namespace reformer::check
