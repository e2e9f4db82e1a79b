#include "tools/kinetics_checks.hpp"

#include "support/finite_difference.hpp"
#include "tools/kinetics_calls.hpp"
#include "tools/newton.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace reformer::check {

double callsPerSecond(const std::function<void()>& round, std::size_t callsPerRound, double seconds) {
  using clock = std::chrono::steady_clock;
  std::size_t rounds = 1, done = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (std::size_t i = 0; i < rounds; ++i) round();
    done += rounds;
    rounds *= 2;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(done * callsPerRound) / elapsed;
}

namespace {

using Entry = std::pair<int64_t, int64_t>;  // (equation, position)

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::string num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The structure an entry point reported in mode "S", when it is usable.
struct Structure {
  bool usable = false;
  std::vector<Entry> entries;
};

class TargetCheck {
 public:
  TargetCheck(const KineticsTarget& t, const Case& c, Report& report, Trace& trace)
      : t_(t), c_(c), report_(report), trace_(trace) {}

  void run() {
    for (char m : t_.modes) report_.row(t_.entry, std::string(1, m));
    report_.row(t_.entry, "I");
    report_.row(t_.entry, "other");
    begin("S");
    structure_ = checkStructure();
    trace_.end();
    begin("J");
    checkJacobian();
    trace_.end();
    begin("R");
    checkResidualCall();
    trace_.end();
    if (structure_.usable) {
      begin("S: dependencies");
      checkDependencies();
      trace_.end();
    }
    if (!t_.unknowns.empty()) {
      begin("I");
      checkInitialValues();
      trace_.end();
      begin("R: Newton solve");
      solve();
      trace_.end();
    } else {
      begin("I");
      checkIgnoredMode("I");
      trace_.end();
    }
    begin("other");
    checkIgnoredMode("X");
    checkIgnoredMode("r");
    trace_.end();
  }

  // The worst relative error of a Jacobian value, when any was compared.
  std::optional<double> worstJacobianError() const {
    return compared_ ? std::optional<double>(worstError_) : std::nullopt;
  }

 private:
  void begin(const std::string& what) { trace_.begin(t_.label + " " + what); }

  std::string prefix() const {
    return t_.reaction ? "reaction " + std::to_string(t_.reaction) + " (" + c_.reactions[t_.reaction - 1].name + "): "
                       : "";
  }
  void error(const std::string& mode, const std::string& message) {
    report_.error(t_.entry, mode, prefix() + message);
  }
  void warning(const std::string& mode, const std::string& message) {
    report_.warning(t_.entry, mode, prefix() + message);
  }

  KineticsOutputs call(const std::string& mode, std::vector<double>& x) {
    KineticsOutputs out;
    t_.call(mode, x, out);
    return out;
  }

  // Entry m, named as the host pairs it: its equation and its variable.
  std::string entryName(std::size_t m) const {
    const Entry& e = structure_.entries[m];
    return "entry " + std::to_string(m + 1) + " (equation " + std::to_string(e.first) + ", " +
           c_.describe(e.second) + ")";
  }
  std::string entriesAt(const Entry& key) const {
    std::vector<std::size_t> at;
    for (std::size_t m = 0; m < structure_.entries.size(); ++m)
      if (structure_.entries[m] == key) at.push_back(m + 1);
    std::string s = at.size() > 1 ? "entries " : "entry ";
    for (std::size_t i = 0; i < at.size(); ++i) s += (i ? "+" : "") + std::to_string(at[i]);
    return s + " (equation " + std::to_string(key.first) + ", " + c_.describe(key.second) + ")";
  }

  // Counts the outputs of `out` that are no longer canaries, from `first` on.
  static std::size_t writtenDoubles(const std::vector<double>& v, std::size_t first = 0) {
    std::size_t n = 0;
    for (std::size_t i = first; i < v.size(); ++i) n += !sameBits(v[i], kCanary);
    return n;
  }
  static std::size_t writtenIntegers(const std::vector<int64_t>& v, std::size_t first = 0) {
    std::size_t n = 0;
    for (std::size_t i = first; i < v.size(); ++i) n += v[i] != kIntCanary;
    return n;
  }
  void expectXUnchanged(const std::string& mode, const std::vector<double>& x) {
    for (std::size_t k = 0; k < x.size(); ++k)
      if (!sameBits(x[k], c_.x[k])) {
        error(mode, "mode " + mode + " wrote into " + c_.describe(static_cast<int64_t>(k + 1)));
        return;
      }
  }
  // A sane entry count for mode `mode`; false (reported) otherwise.
  bool countInRange(const std::string& mode, int64_t count) {
    if (count >= 0 && count <= static_cast<int64_t>(KineticsOutputs::kCapacity)) return true;
    error(mode, "mode " + mode + " gives entry count " +
                    (count == kIntCanary ? std::string("(not written)") : std::to_string(count)));
    return false;
  }

  Structure checkStructure() {
    Structure s;
    std::vector<double> x = c_.x;
    const KineticsOutputs out = call("S", x);
    expectXUnchanged("S", x);
    if (!countInRange("S", out.count)) return s;
    const auto n = static_cast<std::size_t>(out.count);
    if (n == 0) {
      error("S", "mode S gives entry count 0: no structure");
      return s;
    }
    if (writtenDoubles(out.jacobian) || writtenDoubles(out.residuals))
      error("S", "mode S wrote a Jacobian value or a residual");
    if (writtenIntegers(out.positions, n) || (out.hasEquationList && writtenIntegers(out.equations, n)))
      error("S", "mode S wrote past its entry count " + std::to_string(n));
    bool usable = true;
    for (std::size_t m = 0; m < n; ++m) {
      const int64_t e = out.equation(m), k = out.positions[m];
      if (e < 1 || e > t_.equations) {
        error("S", "entry " + std::to_string(m + 1) + " names equation " + std::to_string(e) + " of 1.." +
                       std::to_string(t_.equations));
        usable = false;
      }
      if (k < 1 || k > c_.size()) {
        error("S", "entry " + std::to_string(m + 1) + " names position " + std::to_string(k) + ", outside x(1.." +
                       std::to_string(c_.size()) + ")");
        usable = false;
      }
      s.entries.push_back({e, k});
    }
    // The structure may not depend on x: ask again with every value changed.
    std::vector<double> other = c_.x;
    for (double& v : other) v = v * 1.37 + 0.5;
    const KineticsOutputs again = call("S", other);
    if (again.count != out.count) {
      error("S", "mode S gives " + std::to_string(again.count) + " entries for another x, " + std::to_string(n) +
                     " for the case's");
    } else {
      for (std::size_t m = 0; m < n; ++m)
        if (again.positions[m] != out.positions[m] || again.equation(m) != out.equation(m)) {
          error("S", "entry " + std::to_string(m + 1) + " differs for another x: (" +
                         std::to_string(again.equation(m)) + ", " + std::to_string(again.positions[m]) +
                         ") against (" + std::to_string(out.equation(m)) + ", " +
                         std::to_string(out.positions[m]) + ")");
          break;
        }
    }
    s.usable = usable;
    return s;
  }

  void checkJacobian() {
    std::vector<double> x = c_.x;
    const KineticsOutputs out = call("J", x);
    expectXUnchanged("J", x);
    if (!countInRange("J", out.count)) return;
    const auto n = static_cast<std::size_t>(out.count);
    if (n != structure_.entries.size())
      error("J", "mode J gives " + std::to_string(n) + " entries, mode S " +
                     std::to_string(structure_.entries.size()));
    if (writtenDoubles(out.jacobian, n)) error("J", "mode J wrote past its entry count " + std::to_string(n));
    if (writtenIntegers(out.positions) || writtenIntegers(out.equations) || writtenDoubles(out.residuals))
      error("J", "mode J wrote a structure entry or a residual");
    if (!structure_.usable || n != structure_.entries.size()) return;

    std::vector<support::JacobianEntry> entries;
    for (std::size_t m = 0; m < n; ++m)
      entries.push_back({structure_.entries[m].first, structure_.entries[m].second, out.jacobian[m]});
    const auto evaluate = [this](const std::vector<double>& at, std::vector<double>& values) {
      std::vector<double> x = at;
      const KineticsOutputs r = call("R", x);
      for (std::size_t e = 0; e < values.size(); ++e) values[e] = r.residuals[e];
    };
    const support::FdReport fd = support::compareWithCentralDifferences(
        evaluate, c_.x, static_cast<std::size_t>(t_.equations), entries);
    if (fd.compared > 0) {
      compared_ = true;
      worstError_ = std::isnan(fd.worst.error) || std::isnan(worstError_) ? NAN : std::max(worstError_, fd.worst.error);
    }
    for (const support::FdComparison& f : fd.failures)
      error("J", entriesAt({f.equation, f.position}) + ": J gives " + num(f.analytic) +
                     ", a central difference of R " + num(f.numeric) + " (relative error " + num(f.error) + ")");
  }

  void checkResidualCall() {
    std::vector<double> x = c_.x;
    const KineticsOutputs out = call("R", x);
    expectXUnchanged("R", x);
    if (out.count != 0) error("R", "mode R gives entry count " + std::to_string(out.count) + ", not 0");
    const auto equations = static_cast<std::size_t>(t_.equations);
    for (std::size_t e = 0; e < equations; ++e)
      if (sameBits(out.residuals[e], kCanary)) {
        error("R", std::string(t_.reaction ? "the rate" : "residual " + std::to_string(e + 1)) + " is not written");
        break;
      }
    if (writtenDoubles(out.residuals, equations) || writtenDoubles(out.jacobian) ||
        writtenIntegers(out.positions) || writtenIntegers(out.equations))
      error("R", "mode R wrote outside its residuals");
  }

  // Modes that write nothing but the entry count 0.
  void checkIgnoredMode(const std::string& mode) {
    std::vector<double> x = c_.x;
    const KineticsOutputs out = call(mode, x);
    const std::string row = mode == "I" ? "I" : "other";
    const std::string what = "mode \"" + mode + "\"";
    if (out.count != 0) error(row, what + " gives entry count " + std::to_string(out.count) + ", not 0");
    if (writtenDoubles(out.residuals) || writtenDoubles(out.jacobian) || writtenIntegers(out.positions) ||
        writtenIntegers(out.equations))
      error(row, what + " wrote an output besides the entry count");
    expectXUnchanged(row, x);
  }

  // For every position of x and every equation: does perturbing the variable
  // change the value? Compared with the structure both ways.
  void checkDependencies() {
    const auto equations = static_cast<std::size_t>(t_.equations);
    std::set<Entry> moves;
    std::mt19937_64 rng(20240917 + t_.reaction);
    std::uniform_real_distribution<double> factor(0.85, 1.15);
    for (int sample = 0; sample < 3; ++sample) {
      std::vector<double> x = c_.x;
      if (sample > 0)
        for (double& v : x) v *= factor(rng);
      const KineticsOutputs base = call("R", x);
      for (std::size_t k = 0; k < x.size(); ++k) {
        const double saved = x[k];
        const double step = 1e-3 * std::max(std::fabs(saved), 1.0);
        for (double at : {saved + step, saved - step}) {
          x[k] = at;
          const KineticsOutputs moved = call("R", x);
          for (std::size_t e = 0; e < equations; ++e)
            if (!sameBits(moved.residuals[e], base.residuals[e]))
              moves.insert({static_cast<int64_t>(e + 1), static_cast<int64_t>(k + 1)});
        }
        x[k] = saved;
      }
    }
    const std::set<Entry> listed(structure_.entries.begin(), structure_.entries.end());
    for (const Entry& m : moves)
      if (!listed.count(m))
        error("S", c_.describe(m.second) + " moves " +
                       (t_.reaction ? std::string("the rate") : "residual " + std::to_string(m.first)) +
                       " but has no structure entry");
    for (const Entry& e : listed)
      if (!moves.count(e)) warning("S", entriesAt(e) + ": derivative zero at every sampled point");
  }

  void checkInitialValues() {
    std::vector<double> x = c_.x;
    const KineticsOutputs out = call("I", x);
    if (out.count != 0) error("I", "mode I gives entry count " + std::to_string(out.count) + ", not 0");
    if (writtenDoubles(out.residuals) || writtenDoubles(out.jacobian) || writtenIntegers(out.positions) ||
        writtenIntegers(out.equations))
      error("I", "mode I wrote an output besides the entry count and x");
    const std::set<int64_t> defined(t_.unknowns.begin(), t_.unknowns.end());
    for (std::size_t k = 0; k < x.size(); ++k) {
      const auto position = static_cast<int64_t>(k + 1);
      const bool changed = !sameBits(x[k], c_.x[k]);
      if (changed && !defined.count(position))
        error("I", "mode I wrote into " + c_.describe(position) + ", which its equations do not define");
    }
    std::string kept;
    for (int64_t u : t_.unknowns)
      if (sameBits(x[static_cast<std::size_t>(u - 1)], c_.x[static_cast<std::size_t>(u - 1)]))
        kept += (kept.empty() ? "" : ", ") + c_.describe(u);
    if (!kept.empty()) warning("I", "mode I left as they were: " + kept);
    const KineticsOutputs r = call("R", x);
    double scale = 1.0;
    for (const Entry& e : structure_.entries)
      if (e.second >= 1 && e.second <= c_.size()) scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(e.second - 1)]));
    for (std::size_t e = 0; e < static_cast<std::size_t>(t_.equations); ++e) {
      const double v = r.residuals[e];
      if (sameBits(v, kCanary)) {
        error("I", "R after I: mode R writes no residual " + std::to_string(e + 1));
        break;
      }
      if (!(std::fabs(v) <= 1e-12 * scale))
        error("I", "R after I: residual " + std::to_string(e + 1) + " is " + num(v) + ", not 0 within rounding");
    }
  }

  void solve() {
    Row& row = report_.row(t_.entry, "R");
    SolveResult result;
    const std::size_t n = t_.unknowns.size();
    if (!structure_.usable || static_cast<std::size_t>(t_.equations) != n) {
      result.failure = "no usable structure from mode S";
      row.solve = result;
      error("R", "Newton solve from a perturbed start: " + result.failure);
      return;
    }
    std::map<int64_t, std::size_t> column;
    for (std::size_t i = 0; i < n; ++i) column[t_.unknowns[i]] = i;
    std::vector<double> x = c_.x;
    double scale = 1.0;
    for (const Entry& e : structure_.entries) scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(e.second - 1)]));
    auto place = [&](const std::vector<double>& u) {
      for (std::size_t i = 0; i < n; ++i) x[static_cast<std::size_t>(t_.unknowns[i] - 1)] = u[i];
    };
    NewtonProblem problem;
    problem.unknowns = n;
    problem.residuals = [&](const std::vector<double>& u, std::vector<double>& r, std::string&) {
      place(u);
      const KineticsOutputs out = call("R", x);
      for (std::size_t e = 0; e < n; ++e) r[e] = out.residuals[e];
      return true;
    };
    problem.jacobian = [&](const std::vector<double>& u, std::vector<double>& J, std::string& why) {
      place(u);
      const KineticsOutputs out = call("J", x);
      if (out.count != static_cast<int64_t>(structure_.entries.size())) {
        why = "mode J gives " + std::to_string(out.count) + " entries during the solve";
        return false;
      }
      std::fill(J.begin(), J.end(), 0.0);
      for (std::size_t m = 0; m < structure_.entries.size(); ++m) {
        const auto [e, k] = structure_.entries[m];
        const auto it = column.find(k);
        if (it != column.end()) J[static_cast<std::size_t>(e - 1) * n + it->second] += out.jacobian[m];
      }
      return true;
    };
    problem.name = [&](std::size_t i) { return c_.describe(t_.unknowns[i]); };
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = c_.x[static_cast<std::size_t>(t_.unknowns[i] - 1)];
    perturb(u, c_.perturbation);
    result = newton(problem, u, 1e-12 * scale);
    row.solve = result;
    if (!result.converged)
      error("R", "Newton solve from a perturbed start: " + result.failure + " (" +
                     std::to_string(result.iterations) + " iterations, |r| = " + num(result.residualNorm) + ")");
  }

  const KineticsTarget& t_;
  const Case& c_;
  Report& report_;
  Trace& trace_;
  Structure structure_;
  double worstError_ = 0;
  bool compared_ = false;
};

}  // namespace

void checkKinetics(const support::Library& library, const Case& c, Report& report, Trace& trace,
                   const CheckOptions& options) {
  const std::vector<KineticsTarget> targets = kineticsTargets(library, c);
  for (const KineticsTarget& t : targets) {
    TargetCheck check(t, c, report, trace);
    check.run();
    const std::optional<double> error = check.worstJacobianError();
    if (!error) continue;
    std::optional<double>& worst = report.row(t.entry, "J").worstJacobianError;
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
      KineticsOutputs out;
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
