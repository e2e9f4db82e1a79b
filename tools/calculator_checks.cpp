#include "tools/calculator_checks.hpp"

#include "standin/standin.hpp"
#include "tools/calculator_models.hpp"
#include "tools/kinetics_calls.hpp"
#include "tools/newton.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace reformer::check {

namespace {

constexpr const char* kModelText = "RFCHECK-MODEL";  // "MDL" text during the frame check
constexpr const char* kModelName = "RFCHECK";        // its first 7 characters
// Every f is allocated with these extra entries, so a write just past the block lands in memory
// the check owns and is seen. TST with 26 residuals gets 30 entries, and f(27) to f(30) must keep
// the canary.
constexpr std::size_t kGuard = 4;                    // canaries past the last residual

// --- the frame's host calls as text ---------------------------------------------

std::string nameText(const char* name) {
  // Seven bytes are read whatever they hold, so the argument must have at least seven; a zero byte
  // does not end the name but shows as \0.
  std::string s = "\"";
  for (int i = 0; i < 7; ++i) s += name[i] == '\0' ? std::string("\\0") : std::string(1, name[i]);
  return s + "\"";
}

// One call: "HOST_CHAR(MDIR)", "HOST_MODLINIT(word 3, mode 1, name \"RFCHECK\")",
// "HOST_DSQRT"; lengths only when they are not 80, the keyword's and 7.
std::string callText(const standin::Call& c) {
  std::string s = standin::serviceName(c.service);
  if (c.service == standin::Service::Char) {
    const std::string keyword(c.keyword);
    s += "(" + keyword;
    // The usual lengths stay out of the text, so the expected lines need not mention them, and a
    // departure makes the comparison fail with the odd length in view.
    if (c.resultLength != 80 || c.keywordLength != static_cast<int64_t>(keyword.size()))
      s += ", result length " + std::to_string(c.resultLength) + ", keyword length " + std::to_string(c.keywordLength);
    s += ")";
  }
  if (c.service == standin::Service::Modlinit) {
    s += "(word " + std::to_string(c.word) + ", mode " + std::to_string(c.mode) + ", name " + nameText(c.name);
    if (c.nameLength != 7) s += ", name length " + std::to_string(c.nameLength);
    s += ")";
  }
  return s;
}

std::string callsText(std::span<const standin::Call> calls) {
  std::string s;
  for (const standin::Call& c : calls) s += (s.empty() ? "" : ", ") + callText(c);
  return s.empty() ? "no host calls" : s;
}

std::string everyCall(int64_t mode) {
  // The seven zeros are written out because nameText reads seven bytes; an empty literal would
  // hold only its terminator.
  return "HOST_MODLINIT(word 0, mode " + std::to_string(mode) + ", name " + nameText("\0\0\0\0\0\0\0") + ")";
}
std::string registration(int64_t count) {
  // The count is expected as the word of the call: registration(3) gives "HOST_CHAR(MDIR),
  // HOST_MODLINIT(word 3, mode 1, name "RFCHECK")".
  return "HOST_CHAR(MDIR), HOST_MODLINIT(word " + std::to_string(count) + ", mode 1, name \"" + kModelName + "\")";
}

// One step of the frame in the host's order, and the line it should give:
// "<step> -> mode <after>: <host calls>".
struct FrameStep {
  std::string what;
  int64_t mode;
  std::string expected;
  // When false, FrameCheck::run adds any change to f to the line, which then no longer equals the
  // expected one.
  bool writesResiduals = false;
};

std::string stepLine(const std::string& what, int64_t modeAfter, const std::string& calls) {
  return what + " -> mode " + std::to_string(modeAfter) + ": " + calls;
}

// The host's order: the name call, initialisation 1, a residual call,
// initialisations 2 to 10, 11 and 12 refused, a call with mode 0.
std::vector<FrameStep> frameSteps(const CalculatorModel& model) {
  // The list comes to 15 steps: one name call, ten initialisations, one residual call after the
  // first of them, two refusals and the mode 0 call. The step text appears both in `what` and
  // inside `expected`, so the two must be built from the same string.
  std::vector<FrameStep> steps;
  steps.push_back({"name call (mode 5)", 5, stepLine("name call (mode 5)", 5, everyCall(5) + ", HOST_CHAR(MDL)")});
  for (int64_t n = 1; n <= 10; ++n) {
    const std::string what = "initialisation " + std::to_string(n) + " (mode 1)";
    steps.push_back({what, 1, stepLine(what, 1, registration(n) + ", " + everyCall(1))});
    if (n == 1) {
      std::string calls = everyCall(2);
      // For TST, with one square root, the expected text ends in a single ", HOST_DSQRT"; models
      // with none expect the handshake alone.
      for (int64_t r = 0; r < model.squareRoots; ++r) calls += ", HOST_DSQRT";
      steps.push_back({"residual call (mode 2)", 2, stepLine("residual call (mode 2)", 2, calls), true});
    }
  }
  for (int64_t n = 11; n <= 12; ++n) {
    const std::string what = "initialisation " + std::to_string(n) + " (mode 1, refused)";
    // A refusal is recognised by two things: the mode comes back as -1, and the registration is
    // not followed by the every-call handshake.
    steps.push_back({what, 1, stepLine(what, -1, registration(n))});
  }
  steps.push_back({"call with mode 0", 0, stepLine("call with mode 0", 0, everyCall(0))});
  return steps;
}

// Holds no state of its own between steps: the count of initialisations that turns the eleventh
// into a refusal is kept by the library. Running a model a second time in the same copy would
// therefore not meet the expected lines.
class FrameCheck {
 public:
  FrameCheck(const support::Library& fresh, const CalculatorModel& model, const std::vector<double>& x,
             Report& report, Trace& trace)
      : fresh_(fresh), model_(model), x_(x), report_(report), trace_(trace) {}

  // Runs every step and compares its line with the expected one; the first
  // departure is reported (later steps follow from it).
  void run() {
    // The registrations are expected to carry the first seven characters of this text, so it must
    // be set before the name call. The other text is put back after the loop, which a mismatch
    // leaves by break and not by return.
    setHostText("MDL", kModelText);
    for (const FrameStep& step : frameSteps(model_)) {
      const std::string got = run(step);
      // One comparison covers the mode left behind, the host calls with their order and arguments,
      // and stray writes, since all of them are part of the line.
      if (got != step.expected) {
        report_.error(model_.name, "frame", "host calls differ: expected \"" + step.expected + "\", got \"" + got + "\"");
        break;
      }
    }
    setHostText("MDL", "REFORMER");
  }

 private:
  std::string run(const FrameStep& step) {
    trace_.begin(model_.name, "frame", std::string(model_.name) + " frame: " + step.what);
    std::vector<double> f(static_cast<std::size_t>(model_.residuals) + kGuard, kCanary);
    // The routine takes the mode by address and may change it, so a copy is passed and its value
    // afterwards goes into the line.
    int64_t m = step.mode;
    {
      const InLibrary call;
      fresh_.calculator(model_.name)(nullptr, nullptr, x_.data(), f.data(), &m);
    }
    std::string line = stepLine(step.what, m, callsText(standin::calls()));
    trace_.end();
    if (!step.writesResiduals)
      for (std::size_t k = 0; k < f.size(); ++k)
        if (!sameBits(f[k], kCanary)) {
          // Only the first changed entry is named, counted from 1 as in the model: a change at
          // index 2 adds ", and wrote f(3)".
          line += ", and wrote f(" + std::to_string(k + 1) + ")";
          break;
        }
    return line;
  }

  const support::Library& fresh_;
  const CalculatorModel& model_;
  std::vector<double> x_;
  Report& report_;
  Trace& trace_;
};

class ResidualCheck {
 public:
  ResidualCheck(const support::Library& library, const CalculatorModel& model, const Case& c, Report& report,
                Trace& trace)
      : routine_(library.calculator(model.name)),
        shape_(model),
        x_(c.calculators.at(model.name).x),
        perturbation_(c.perturbation),
        map_(model.definedVariables()),
        report_(report),
        trace_(trace) {
    // A type code outside the model's codes selects no form of its residual:
    // the model leaves it unwritten or writes NaN, and the solve goes without it.
    const TypeCode& code = model.typeCode;
    // Position 0 means the model reads no type code, and there is then nothing to test.
    if (code.position > 0) {
      const double v = x_[static_cast<std::size_t>(code.position - 1)];
      // The test is a negated conjunction so that NaN, for which each comparison is false, also
      // counts as no code. With TST's codes 1 to 4, 5 fails the range and 2.5 the floor
      // comparison.
      if (!(v >= 1 && v <= static_cast<double>(code.codes) && v == std::floor(v))) {
        untyped_ = code.residual;
        // Dropping the pair removes an equation and its unknown together, so the system stays
        // square: TST goes from 26 to 25 pairs, and x(23) keeps the case's value during the solve.
        std::erase_if(map_, [&](const auto& pair) { return pair.first == code.residual; });
      }
    }
  }

  void run(const CheckOptions& options) {
    Row& row = report_.row(shape_.name, "2");
    trace_.begin(shape_.name, "2", std::string(shape_.name) + " 2: residual positions");
    const bool written = checkWrittenPositions();
    trace_.end();
    trace_.begin(shape_.name, "2", std::string(shape_.name) + " 2: Newton solve");
    SolveResult result;
    // An unwritten residual would put the canary into the equations, so the solve is skipped. The
    // error for that is already reported by checkWrittenPositions, hence the `written` in the
    // condition further down.
    if (written) result = solve();
    else result.failure = "the residual call does not write its residuals";
    trace_.end();
    row.solve = result;
    if (!result.converged && written)
      error("Newton solve from a perturbed start: " + result.failure + " (" + std::to_string(result.iterations) +
            " iterations, |f| = " + num(result.residualNorm) + ")");
    std::vector<double> f(static_cast<std::size_t>(shape_.residuals) + kGuard);
    row.callsPerSecond = callsPerSecond(
        [&] {
          // Set anew for each timed call, because the routine can change it through the pointer.
          // The vector f is allocated outside, so the timing does not include an allocation.
          int64_t mode = 2;
          const InLibrary call;
          routine_(nullptr, nullptr, x_.data(), f.data(), &mode);
        },
        1, options.timingSeconds);
  }

 private:
  void error(const std::string& message) { report_.error(shape_.name, "2", message); }

  std::vector<double> residualCall(const std::vector<double>& x, int64_t& modeAfter) const {
    // A new canary-filled vector for each call keeps a value from an earlier point from passing as
    // written at this one.
    std::vector<double> f(static_cast<std::size_t>(shape_.residuals) + kGuard, kCanary);
    modeAfter = 2;
    const InLibrary call;
    routine_(nullptr, nullptr, x.data(), f.data(), &modeAfter);
    return f;
  }

  bool checkWrittenPositions() {
    int64_t mode = 0;
    const std::vector<double> f = residualCall(x_, mode);
    if (mode != 2) error("the residual call leaves mode " + std::to_string(mode));
    // As long as f, guard entries included; those are never marked, so a write to them is reported
    // like one to a foreign residual. The same holds for f(113) to f(138) of REACT_AC, which no
    // definition covers.
    std::vector<bool> owned(f.size(), false);
    if (untyped_ > 0) checkUntypedResidual(f);
    std::string missing;
    std::size_t unwritten = 0;
    for (const auto& [k, j] : map_) {
      owned[static_cast<std::size_t>(k - 1)] = true;
      // The counter advances only for a canary, so all are counted but three are named: five
      // unwritten entries give a list of three and ", ...".
      if (sameBits(f[static_cast<std::size_t>(k - 1)], kCanary) && unwritten++ < 3)
        missing += (missing.empty() ? "f(" : ", f(") + std::to_string(k) + ")";
    }
    if (unwritten > 0)
      error("the residual call leaves " + std::to_string(unwritten) + " of its " + std::to_string(map_.size()) +
            " residuals unwritten: " + missing + (unwritten > 3 ? ", ..." : ""));
    // This residual is no longer in map_, so without the mark a NaN that earned only a warning
    // would be reported again as a foreign write.
    if (untyped_ > 0) owned[static_cast<std::size_t>(untyped_ - 1)] = true;
    for (std::size_t k = 0; k < f.size(); ++k)
      if (!owned[k] && !sameBits(f[k], kCanary)) {
        error("the residual call wrote f(" + std::to_string(k + 1) + "), which it does not own");
        break;
      }
    // A wrong mode or a foreign write is reported but does not prevent the solve; only missing
    // residuals do.
    return unwritten == 0;
  }

  void checkUntypedResidual(const std::vector<double>& f) {
    const TypeCode& code = shape_.typeCode;
    const std::string residual = "f(" + std::to_string(code.residual) + ")";
    const double v = f[static_cast<std::size_t>(code.residual - 1)];
    const std::string what = "x(" + std::to_string(code.position) + ") = " +
                             num(x_[static_cast<std::size_t>(code.position - 1)]) + " is no type code 1 to " +
                             std::to_string(code.codes) + ": ";
    if (sameBits(v, kCanary)) report_.warning(shape_.name, "2", what + residual + " is left unwritten");
    else if (std::isnan(v)) report_.warning(shape_.name, "2", what + residual + " is NaN");
    else error(what + residual + " is " + num(v) + ", neither left unwritten nor NaN");
  }

  SolveResult solve() {
    const std::size_t n = map_.size();
    std::vector<double> x = x_;
    double scale = 1.0;
    // Never below 1, so the last argument to newton is at least 1e-12; a largest entry of 500
    // raises it to 5e-10.
    for (double v : x_) scale = std::max(scale, std::fabs(v));
    const auto place = [&](const std::vector<double>& u) {
      // Only the variables in map_ are overwritten; the rest of x, the model's inputs, keep the
      // case's values throughout.
      for (std::size_t i = 0; i < n; ++i) x[static_cast<std::size_t>(map_[i].second - 1)] = u[i];
    };
    const auto residuals = [&](const std::vector<double>& u, std::vector<double>& r, std::string& why) {
      place(u);
      int64_t mode = 0;
      const std::vector<double> f = residualCall(x, mode);
      for (std::size_t i = 0; i < n; ++i) {
        r[i] = f[static_cast<std::size_t>(map_[i].first - 1)];
        // Checked at every point, since a form chosen at another x might leave out a residual that
        // was written at the start.
        if (sameBits(r[i], kCanary)) {
          why = "f(" + std::to_string(map_[i].first) + ") is not written";
          return false;
        }
      }
      return true;
    };
    NewtonProblem problem;
    problem.unknowns = n;
    problem.residuals = residuals;
    problem.jacobian = [&](const std::vector<double>& u, std::vector<double>& J, std::string& why) {
      std::vector<double> shifted = u, up(n), down(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The step follows the size of the unknown, with a floor that keeps it from being zero:
        // 200 gives 2e-3, and 0 gives 1e-13.
        const double h = 1e-5 * std::max(std::fabs(u[i]), 1e-8);
        shifted[i] = u[i] + h;
        if (!residuals(shifted, up, why)) return false;
        shifted[i] = u[i] - h;
        if (!residuals(shifted, down, why)) return false;
        // Assigned back from u instead of adding h again, so no rounding error stays behind for
        // the next column.
        shifted[i] = u[i];
        // Row e is the residual and column i the unknown, stored by rows: with n = 3, e = 2 and i
        // = 1 the entry is J[7]. Central differences cost 2n residual calls, 600 for NETCALC.
        for (std::size_t e = 0; e < n; ++e) J[e * n + i] = (up[e] - down[e]) / (2 * h);
      }
      return true;
    };
    problem.name = [&](std::size_t i) { return "x(" + std::to_string(map_[i].second) + ")"; };
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = x_[static_cast<std::size_t>(map_[i].second - 1)];
    perturb(u, perturbation_);
    // The callbacks hold references to x, map_ and each other's locals, so the problem may only be
    // used before this function returns.
    return newton(problem, u, 1e-12 * scale);
  }

  reformer_calculator_fn* routine_;
  const CalculatorModel& shape_;
  std::vector<double> x_;
  double perturbation_;
  std::vector<std::pair<int64_t, int64_t>> map_;
  int64_t untyped_ = 0;  // the residual whose type code selects no form, if any
  Report& report_;
  Trace& trace_;
};

}  // namespace

void checkCalculators(const support::Library& library, const Case& c, Report& report, Trace& trace,
                      const CheckOptions& options) {
  // Both rows of every model are asked for before any check runs, so they are there even when the
  // copy cannot be loaded.
  for (const CalculatorModel& model : kCalculatorModels) {
    report.row(model.name, "frame");
    report.row(model.name, "2");
  }
  // The frame's state lives in the library's module storage: check it in a
  // private copy, so the library under check is left as it was loaded.
  try {
    // An optional lets the copy be opened and closed at chosen points, each under its own
    // InLibrary label, and after the last FrameCheck that refers to it is gone.
    std::optional<support::Library> fresh;
    {
      const InLibrary loading("loading a fresh copy of the library");
      fresh.emplace(library.path(), true);
    }
    for (const CalculatorModel& model : kCalculatorModels)
      FrameCheck(*fresh, model, c.calculators.at(model.name).x, report, trace).run();
    const InLibrary closing("closing the fresh copy of the library");
    fresh.reset();
  } catch (const std::exception& e) {
    // One failure is entered for all the models, since they share the copy; the residual stage
    // below still runs.
    for (const CalculatorModel& model : kCalculatorModels)
      report.error(model.name, "frame", std::string("cannot load a fresh copy: ") + e.what());
  }
  for (const CalculatorModel& model : kCalculatorModels) ResidualCheck(library, model, c, report, trace).run(options);
}

}  // namespace reformer::check
