#include "tools/calculator_checks.hpp"

#include "standin/standin.hpp"
#include "tools/kinetics_calls.hpp"
#include "tools/newton.hpp"

#include <cmath>
#include <cstring>

namespace reformer::check {

namespace {

// Residuals f(first) .. f(last) define x(variable) .. in step.
struct Definitions {
  int64_t first, last, variable;
};

struct CalculatorMap {
  const char* name;
  std::array<Definitions, 26> rows;  // unused rows are {0, 0, 0}
};

// f(k) -> x(j): the variable that each residual of each model defines.
constexpr CalculatorMap kMaps[] = {
    {"LTENDC", {{{1, 206, 11}}}},
    {"NETCALC", {{{1, 300, 151}}}},
    {"ISOMCALC", {{{1, 4, 18}, {5, 17, 22}, {18, 18, 35}}}},
    {"OCTCALC", {{{1, 6, 192}}}},
    {"REACT_AC", {{{1, 112, 255}, {139, 150, 414}}}},  // f(113) .. f(138) are never written
    {"REACT_BC", {{{1, 112, 61}, {113, 224, 183}, {225, 225, 295}}}},
    {"REACT_CC", {{{1, 112, 185}, {113, 114, 297}}}},
    {"TST", {{{1, 1, 5},    {2, 2, 6},    {3, 3, 7},    {4, 4, 12},   {5, 5, 13},   {6, 6, 14},
              {7, 7, 15},   {8, 8, 16},   {9, 9, 17},   {10, 10, 18}, {11, 11, 20}, {12, 12, 21},
              {13, 13, 23}, {14, 14, 26}, {15, 15, 27}, {16, 16, 28}, {17, 17, 29}, {18, 18, 32},
              {19, 19, 33}, {20, 20, 35}, {21, 21, 36}, {22, 22, 37}, {23, 23, 38}, {24, 24, 39},
              {25, 25, 41}, {26, 26, 42}}}},
};

// Host calls of the models besides their handshakes and texts: TST's one square root.
int64_t squareRootsPerResidualCall(const std::string& name) { return name == "TST" ? 1 : 0; }

constexpr const char* kModelText = "RFCHECK-MODEL";  // "MDL" text during the frame check
constexpr const char* kModelName = "RFCHECK";        // its first 7 characters
constexpr std::size_t kGuard = 4;                    // canaries past the last residual

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::string num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string summary(std::span<const standin::Call> calls) {
  std::string s;
  for (const standin::Call& c : calls) {
    if (!s.empty()) s += ", ";
    s += standin::serviceName(c.service);
    if (c.service == standin::Service::Char) s += std::string("(\"") + c.keyword + "\")";
    if (c.service == standin::Service::Modlinit)
      s += "(word " + std::to_string(c.word) + ", mode " + std::to_string(c.mode) + ", name \"" +
           std::string(c.name, strnlen(c.name, 7)) + "\")";
  }
  return s.empty() ? "none" : s;
}

class FrameCheck {
 public:
  FrameCheck(const support::Library& fresh, const CalculatorShape& shape, const std::vector<double>& x,
             Report& report, Trace& trace)
      : fresh_(fresh), shape_(shape), x_(x), report_(report), trace_(trace) {}

  void run() {
    const std::string name = shape_.name;
    standin::setText("MDL", kModelText);
    // The host's order: the name call, the initialisation, residual calls.
    step("name call (mode 5)", 5, 5, "HOST_MODLINIT(word 0, mode 5), HOST_CHAR(\"MDL\")", [&](std::span<const standin::Call> calls) {
      return calls.size() == 2 && isEveryCall(calls[0], 5) && isText(calls[1], "MDL");
    });
    for (int64_t n = 1; n <= 10; ++n) {
      step("initialisation " + std::to_string(n) + " (mode 1)", 1, 1,
           "HOST_CHAR(\"MDIR\"), HOST_MODLINIT(word " + std::to_string(n) + ", mode 1, name \"" + kModelName +
               "\"), HOST_MODLINIT(word 0, mode 1)",
           [&](std::span<const standin::Call> calls) {
        return calls.size() == 3 && isText(calls[0], "MDIR") && isRegistration(calls[1], n) &&
               isEveryCall(calls[2], 1);
      });
      if (n == 1)
        step("residual call (mode 2)", 2, 2,
             std::string("HOST_MODLINIT(word 0, mode 2)") + (squareRootsPerResidualCall(name) ? ", HOST_DSQRT" : ""),
             [&](std::span<const standin::Call> calls) {
          if (calls.empty() || !isEveryCall(calls[0], 2)) return false;
          int64_t roots = 0;
          for (std::size_t i = 1; i < calls.size(); ++i) {
            if (calls[i].service != standin::Service::Dsqrt) return false;
            ++roots;
          }
          return roots == squareRootsPerResidualCall(name);
        }, true);
    }
    for (int64_t n = 11; n <= 12; ++n)
      step("initialisation " + std::to_string(n) + " (mode 1, refused)", 1, -1,
           "HOST_CHAR(\"MDIR\"), HOST_MODLINIT(word " + std::to_string(n) + ", mode 1, name \"" + kModelName + "\")",
           [&](std::span<const standin::Call> calls) {
             return calls.size() == 2 && isText(calls[0], "MDIR") && isRegistration(calls[1], n);
           });
    step("call with mode 0", 0, 0, "HOST_MODLINIT(word 0, mode 0)", [&](std::span<const standin::Call> calls) {
      return calls.size() == 1 && isEveryCall(calls[0], 0);
    });
    standin::setText("MDL", "REFORMER");
  }

 private:
  bool isText(const standin::Call& c, const char* keyword) const {
    return c.service == standin::Service::Char && std::strcmp(c.keyword, keyword) == 0 &&
           c.keywordLength == static_cast<int64_t>(std::strlen(keyword)) && c.resultLength == 80;
  }
  bool isRegistration(const standin::Call& c, int64_t count) const {
    return c.service == standin::Service::Modlinit && c.word == count && c.mode == 1 && c.nameLength == 7 &&
           std::memcmp(c.name, kModelName, 7) == 0;
  }
  // The every-call handshake hands over the call word and call name, which
  // the model never writes: both still zero with this host.
  bool isEveryCall(const standin::Call& c, int64_t mode) const {
    static constexpr char zeros[7] = {};
    return c.service == standin::Service::Modlinit && c.word == 0 && c.mode == mode && c.nameLength == 7 &&
           std::memcmp(c.name, zeros, 7) == 0;
  }

  template <typename Expect>
  void step(const std::string& what, int64_t mode, int64_t modeAfter, const std::string& expected, Expect expect,
            bool writes = false) {
    trace_.begin(std::string(shape_.name) + " frame: " + what);
    std::vector<double> f(static_cast<std::size_t>(shape_.residuals) + kGuard, kCanary);
    int64_t m = mode;
    fresh_.calculator(shape_.name)(nullptr, nullptr, x_.data(), f.data(), &m);
    const std::vector<standin::Call> calls(standin::calls().begin(), standin::calls().end());
    trace_.end();
    if (failed_) return;  // report the first departure only: later steps follow from it
    if (m != modeAfter) fail(what + " leaves mode " + std::to_string(m) + ", expected " + std::to_string(modeAfter));
    else if (!expect(std::span<const standin::Call>(calls)))
      fail(what + ": host calls " + summary(calls) + "; expected " + expected);
    else if (!writes) {
      for (std::size_t k = 0; k < f.size(); ++k)
        if (!sameBits(f[k], kCanary)) {
          fail(what + " wrote f(" + std::to_string(k + 1) + ")");
          break;
        }
    }
  }
  void fail(const std::string& message) {
    failed_ = true;
    report_.error(shape_.name, "frame", message);
  }

  const support::Library& fresh_;
  const CalculatorShape& shape_;
  std::vector<double> x_;
  Report& report_;
  Trace& trace_;
  bool failed_ = false;
};

class ResidualCheck {
 public:
  ResidualCheck(const support::Library& library, const CalculatorShape& shape, const Case& c, Report& report,
                Trace& trace)
      : routine_(library.calculator(shape.name)),
        shape_(shape),
        x_(c.calculators.at(shape.name).x),
        perturbation_(c.perturbation),
        map_(definedVariables(shape.name)),
        report_(report),
        trace_(trace) {}

  void run(const CheckOptions& options) {
    Row& row = report_.row(shape_.name, "2");
    trace_.begin(std::string(shape_.name) + " 2: residual positions");
    const bool written = checkWrittenPositions();
    trace_.end();
    trace_.begin(std::string(shape_.name) + " 2: Newton solve");
    SolveResult result;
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
          int64_t mode = 2;
          routine_(nullptr, nullptr, x_.data(), f.data(), &mode);
        },
        1, options.timingSeconds);
  }

 private:
  void error(const std::string& message) { report_.error(shape_.name, "2", message); }

  std::vector<double> residualCall(const std::vector<double>& x, int64_t& modeAfter) const {
    std::vector<double> f(static_cast<std::size_t>(shape_.residuals) + kGuard, kCanary);
    modeAfter = 2;
    routine_(nullptr, nullptr, x.data(), f.data(), &modeAfter);
    return f;
  }

  bool checkWrittenPositions() {
    int64_t mode = 0;
    const std::vector<double> f = residualCall(x_, mode);
    if (mode != 2) error("the residual call leaves mode " + std::to_string(mode));
    std::vector<bool> owned(f.size(), false);
    std::string missing;
    std::size_t unwritten = 0;
    for (const auto& [k, j] : map_) {
      owned[static_cast<std::size_t>(k - 1)] = true;
      if (sameBits(f[static_cast<std::size_t>(k - 1)], kCanary) && unwritten++ < 3)
        missing += (missing.empty() ? "f(" : ", f(") + std::to_string(k) + ")";
    }
    if (unwritten > 0)
      error("the residual call leaves " + std::to_string(unwritten) + " of its " + std::to_string(map_.size()) +
            " residuals unwritten: " + missing + (unwritten > 3 ? ", ..." : ""));
    for (std::size_t k = 0; k < f.size(); ++k)
      if (!owned[k] && !sameBits(f[k], kCanary)) {
        error("the residual call wrote f(" + std::to_string(k + 1) + "), which it does not own");
        break;
      }
    return unwritten == 0;
  }

  SolveResult solve() {
    const std::size_t n = map_.size();
    std::vector<double> x = x_;
    double scale = 1.0;
    for (double v : x_) scale = std::max(scale, std::fabs(v));
    const auto place = [&](const std::vector<double>& u) {
      for (std::size_t i = 0; i < n; ++i) x[static_cast<std::size_t>(map_[i].second - 1)] = u[i];
    };
    const auto residuals = [&](const std::vector<double>& u, std::vector<double>& r, std::string& why) {
      place(u);
      int64_t mode = 0;
      const std::vector<double> f = residualCall(x, mode);
      for (std::size_t i = 0; i < n; ++i) {
        r[i] = f[static_cast<std::size_t>(map_[i].first - 1)];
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
        const double h = 1e-5 * std::max(std::fabs(u[i]), 1e-8);
        shifted[i] = u[i] + h;
        if (!residuals(shifted, up, why)) return false;
        shifted[i] = u[i] - h;
        if (!residuals(shifted, down, why)) return false;
        shifted[i] = u[i];
        for (std::size_t e = 0; e < n; ++e) J[e * n + i] = (up[e] - down[e]) / (2 * h);
      }
      return true;
    };
    problem.name = [&](std::size_t i) { return "x(" + std::to_string(map_[i].second) + ")"; };
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = x_[static_cast<std::size_t>(map_[i].second - 1)];
    perturb(u, perturbation_);
    return newton(problem, u, 1e-12 * scale);
  }

  reformer_calculator_fn* routine_;
  const CalculatorShape& shape_;
  std::vector<double> x_;
  double perturbation_;
  std::vector<std::pair<int64_t, int64_t>> map_;
  Report& report_;
  Trace& trace_;
};

}  // namespace

std::vector<std::pair<int64_t, int64_t>> definedVariables(const std::string& calculator) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const CalculatorMap& m : kMaps) {
    if (calculator != m.name) continue;
    for (const Definitions& d : m.rows)
      for (int64_t k = d.first; d.first > 0 && k <= d.last; ++k) pairs.push_back({k, d.variable + (k - d.first)});
  }
  return pairs;
}

void checkCalculators(const support::Library& library, const Case& c, Report& report, Trace& trace,
                      const CheckOptions& options) {
  for (const CalculatorShape& shape : kCalculatorShapes) {
    report.row(shape.name, "frame");
    report.row(shape.name, "2");
  }
  // The frame's state lives in the library's module storage: check it in a
  // private copy, so the library under check is left as it was loaded.
  try {
    const support::Library fresh(library.path(), true);
    for (const CalculatorShape& shape : kCalculatorShapes)
      FrameCheck(fresh, shape, c.calculators.at(shape.name).x, report, trace).run();
  } catch (const std::exception& e) {
    for (const CalculatorShape& shape : kCalculatorShapes)
      report.error(shape.name, "frame", std::string("cannot load a fresh copy: ") + e.what());
  }
  for (const CalculatorShape& shape : kCalculatorShapes) ResidualCheck(library, shape, c, report, trace).run(options);
}

}  // namespace reformer::check
