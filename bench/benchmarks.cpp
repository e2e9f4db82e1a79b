// Speed per call of every entry point and mode, beside its peers over the
// same inputs:
//   FD     central finite differences of "R" over the structure's variables,
//          two evaluations of "R" per variable (what a host does without "J");
//   AD     forward-mode automatic differentiation of the same formulas;
//   floor  the host service calls that the entry point makes, recorded from
//          one call of the library and replayed alone.
//
// The peers differentiate by the variables of the library's own "S", in its
// order (bench/structure.hpp). Names are ENTRY/CASE/MODE[/m:N];
// bench/report.py turns one run into the table of ratios.
#include "autodiff.hpp"
#include "cases.hpp"
#include "structure.hpp"
#include "timed.hpp"

#include "standin/standin.hpp"
#include "support/library.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace reformer::bench {
namespace {

using benchmark::State;
using standin::Call;
using standin::Service;

const support::Library& library() { return support::Library::shared(); }

// --- the host-call floor ---------------------------------------------------------

// The same calls again, with fresh scratch outputs, as the library would make them.
void replay(const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    switch (c.service) {
      case Service::Extpow: {
        double value = 0.0, dBase = 0.0, dExponent = 0.0;
        HOST_EXTPOW(&c.base, &c.exponent, &value, &dBase, &dExponent, &c.tolerance, &c.flag);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(dBase);
        break;
      }
      case Service::Dexp: benchmark::DoNotOptimize(HOST_DEXP(&c.base)); break;
      case Service::Dsqrt: benchmark::DoNotOptimize(HOST_DSQRT(&c.base)); break;
      case Service::GetZ: {
        double z = 0.0;
        HOST_GET_Z(&z);
        benchmark::DoNotOptimize(z);
        break;
      }
      case Service::Modlinit: {
        int64_t word = c.word, a = 0, b = 0, w = 0, mode = c.mode;
        char name[7];
        std::copy(c.name, c.name + 7, name);
        HOST_MODLINIT(&word, name, &a, &b, &w, &mode, c.nameLength);
        benchmark::DoNotOptimize(mode);
        break;
      }
      case Service::Char: {
        char text[80];
        HOST_CHAR(text, c.resultLength, c.keyword, c.keywordLength);
        benchmark::DoNotOptimize(text);
        break;
      }
    }
  }
}

void floorBenchmark(State& st, const std::vector<Call>& calls) {
  for (auto _ : st) replay(calls);
  st.counters["host_calls"] = static_cast<double>(calls.size());
}

// --- checks that the peers compute what the library computes -------------------

// Stops the benchmark when `peer` disagrees with the library's values.
bool agrees(State& st, const char* peer, const double* values, const double* expected, int count,
            double rtol, double atol) {
  for (int m = 0; m < count; ++m) {
    const double a = values[m], b = expected[m];
    const double scale = std::max({std::fabs(a), std::fabs(b), atol / rtol});
    if (!(std::fabs(a - b) <= rtol * scale)) {
      const std::string why = std::string(peer) + " differs from the library's J at entry " +
                              std::to_string(m + 1) + ": " + std::to_string(a) + " vs " +
                              std::to_string(b);
      st.SkipWithError(why.c_str());
      return false;
    }
  }
  return true;
}

// Stops the benchmark when the library's "S" lists no entries to differentiate by.
bool hasEntries(State& st, std::size_t count) {
  if (count == 0) st.SkipWithError("the library's S lists no entries");
  return count != 0;
}

// Stops the benchmark when the library's "J" writes another number of entries
// than `peer` computes.
bool sameCount(State& st, const char* peer, int64_t library, int64_t ours) {
  if (library != ours) {
    const std::string why = std::string(peer) + ": the library's J writes " +
                            std::to_string(library) + " entries, the peer " +
                            std::to_string(ours);
    st.SkipWithError(why.c_str());
  }
  return library == ours;
}

constexpr double kFdRtol = 1.0e-5, kFdAtol = 1.0e-8;    // as the tests' checker
constexpr double kAdRtol = 1.0e-10, kAdAtol = 1.0e-13;  // rounding only
constexpr double kRelativeStep = 6.0e-6;

// --- the rate routine -------------------------------------------------------------

void rateMode(State& st, const RateCase& c, const char* mode) {
  const Variables x = variables();
  Outputs out;
  timeRate(st, library(), c, mode, out);
  st.counters["host_calls"] = static_cast<double>(
      standin::recordedCalls([&] { callRate(library(), mode, c, x.data(), out); }).size());
}

// Central differences of "R" over the variables of the structure list, two
// "R" calls per variable. `x` is restored before returning.
void rateByDifferences(const RateCase& c, const RateStructure& s, Variables& x, Outputs& out,
                       double* jacobian) {
  for (int j = 0; j < s.count; ++j) {
    double& xk = x[static_cast<std::size_t>(s.positions[static_cast<std::size_t>(j)] - 1)];
    const double saved = xk;
    const double step = kRelativeStep * std::max(std::fabs(saved), 1.0);
    const double above = saved + step, below = saved - step;
    xk = above;
    callRate(library(), "R", c, x.data(), out);
    const double up = out.rate;
    xk = below;
    callRate(library(), "R", c, x.data(), out);
    xk = saved;
    jacobian[j] = (up - out.rate) / (above - below);
  }
}

void rateFiniteDifferences(State& st, const RateCase& c) {
  const RateStructure s = rateStructure(library(), c);
  if (!hasEntries(st, static_cast<std::size_t>(s.count))) return;
  Variables x = variables();
  Outputs out, values;
  std::array<double, 32> jacobian{};
  for (auto _ : st) {
    rateByDifferences(c, s, x, out, jacobian.data());
    benchmark::DoNotOptimize(jacobian);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = s.count;
  callRate(library(), "J", c, x.data(), values);
  if (sameCount(st, "FD", values.count, s.count))
    agrees(st, "FD", jacobian.data(), values.jacobian.data(), s.count, kFdRtol, kFdAtol);
}

using RateAutodiff = int (*)(const double*, const RateCase&, double*);

// AD is checked against the library's "J" and against central differences of
// the library's "R".
void rateAutodiff(State& st, const RateCase& c, RateAutodiff differentiate) {
  Variables x = variables();
  std::array<double, 32> jacobian{};
  int count = 0;
  for (auto _ : st) {
    count = differentiate(x.data(), c, jacobian.data());
    benchmark::DoNotOptimize(jacobian);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = count;
  Outputs values;
  callRate(library(), "J", c, x.data(), values);
  if (!sameCount(st, "AD", values.count, count) ||
      !agrees(st, "AD", jacobian.data(), values.jacobian.data(), count, kAdRtol, kAdAtol))
    return;
  std::array<double, 32> differences{};
  rateByDifferences(c, rateStructure(library(), c), x, values, differences.data());
  agrees(st, "AD (against FD of R)", jacobian.data(), differences.data(), count, kFdRtol, kFdAtol);
}

void rateFloor(State& st, const RateCase& c, const char* mode) {
  const Variables x = variables();
  Outputs out;
  floorBenchmark(st, standin::recordedCalls([&] { callRate(library(), mode, c, x.data(), out); }));
}

template <std::size_t... M>
constexpr std::array<RateAutodiff, sizeof...(M)> reverseAutodiffs(std::index_sequence<M...>) {
  return {&autodiff::rateOfType1Reverse<static_cast<int>(M)>...};
}
constexpr auto kType1ReverseAutodiff =
    reverseAutodiffs(std::make_index_sequence<kMaxProducts + 1>{});

RateAutodiff rateAutodiffOf(const RateCase& c) {
  switch (c.type) {
    case 5: return &autodiff::rateOfType5;
    case 8: return &autodiff::rateOfType8;
    default: return nullptr;
  }
}

void registerRate(const RateCase& c) {
  const std::string prefix = std::string("UKINRATE/") + c.label + "/";
  for (const char* mode : {"R", "S", "J", "I"})
    benchmark::RegisterBenchmark((prefix + mode).c_str(), rateMode, c, mode);
  benchmark::RegisterBenchmark((prefix + "FD").c_str(), rateFiniteDifferences, c);
  if (RateAutodiff ad = rateAutodiffOf(c))
    benchmark::RegisterBenchmark((prefix + "AD").c_str(), rateAutodiff, c, ad);
  benchmark::RegisterBenchmark((prefix + "floor-R").c_str(), rateFloor, c, "R");
  benchmark::RegisterBenchmark((prefix + "floor-J").c_str(), rateFloor, c, "J");
}

// Type 1 in the reverse layout for product counts 0 to kMaxProducts: the
// growth of "J" (m + m * m power evaluations for the products) beside FD and AD.
void registerReverseSweep() {
  const auto sweep = [](const std::string& name, auto body) {
    benchmark::RegisterBenchmark(("UKINRATE/type1-reverse/" + name).c_str(),
                                 [body](State& st) { body(st, reverseSweepCase(st.range(0))); })
        ->DenseRange(0, kMaxProducts)
        ->ArgName("m");
  };
  for (const char* mode : {"R", "S", "J"})
    sweep(mode, [mode](State& st, const RateCase& c) { rateMode(st, c, mode); });
  sweep("FD", [](State& st, const RateCase& c) { rateFiniteDifferences(st, c); });
  sweep("AD", [](State& st, const RateCase& c) {
    rateAutodiff(st, c, kType1ReverseAutodiff[static_cast<std::size_t>(c.productCount)]);
  });
  sweep("floor-R", [](State& st, const RateCase& c) { rateFloor(st, c, "R"); });
  sweep("floor-J", [](State& st, const RateCase& c) { rateFloor(st, c, "J"); });
}

// --- the equation entry points ------------------------------------------------------

void equationMode(State& st, EquationCall call, const char* mode) {
  Variables x = variables();
  Outputs out;
  timeEquation(st, library(), call, mode, x, out);
  st.counters["host_calls"] =
      static_cast<double>(standin::recordedCalls([&] { call(library(), mode, x.data(), out); }).size());
}

void equationFloor(State& st, EquationCall call, const char* mode) {
  Variables x = variables();
  Outputs out;
  floorBenchmark(st, standin::recordedCalls([&] { call(library(), mode, x.data(), out); }));
}

// Central differences of "R": one column of residuals per distinct variable,
// two "R" calls each, then the values gathered in the order of the structure.
struct EquationDifferences {
  EquationCall call;
  int residuals;
  EquationStructure structure;
  std::vector<double> dense;

  void operator()(Variables& x, Outputs& out, double* jacobian) {
    const std::size_t columns = structure.variables.size();
    dense.resize(columns * 8);
    for (std::size_t v = 0; v < columns; ++v) {
      double& xk = x[static_cast<std::size_t>(structure.variables[v] - 1)];
      const double saved = xk;
      const double step = kRelativeStep * std::max(std::fabs(saved), 1.0);
      const double above = saved + step, below = saved - step;
      xk = above;
      call(library(), "R", x.data(), out);
      const std::array<double, 8> up = out.residuals;
      xk = below;
      call(library(), "R", x.data(), out);
      xk = saved;
      for (std::size_t e = 0; e < static_cast<std::size_t>(residuals); ++e)
        dense[v * 8 + e] = (up[e] - out.residuals[e]) / (above - below);
    }
    for (std::size_t m = 0; m < structure.entries.size(); ++m)
      jacobian[m] = dense[static_cast<std::size_t>(structure.entries[m].variable) * 8 +
                          static_cast<std::size_t>(structure.entries[m].equation - 1)];
  }
};

void equationFiniteDifferences(State& st, EquationCall call, int residuals) {
  const EquationStructure s = equationStructure(library(), call);
  if (!hasEntries(st, s.entries.size())) return;
  Variables x = variables();
  Outputs out, values;
  EquationDifferences differences{call, residuals, s, {}};
  std::vector<double> jacobian(s.entries.size());
  for (auto _ : st) {
    differences(x, out, jacobian.data());
    benchmark::DoNotOptimize(jacobian.data());
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = static_cast<double>(s.entries.size());
  call(library(), "J", x.data(), values);
  if (sameCount(st, "FD", values.count, static_cast<int64_t>(s.entries.size())))
    agrees(st, "FD", jacobian.data(), values.jacobian.data(), static_cast<int>(values.count),
           kFdRtol, kFdAtol);
}

// AD is checked against the library's "J" and against central differences of
// the library's "R".
void reactorWideAutodiff(State& st) {
  Variables x = variables();
  const EquationStructure s = equationStructure(library(), &callReactorWide);
  if (!autodiff::readsTheReactorWideVariables(s)) {
    st.SkipWithError("the library's S does not list the 77 variables the AD peer seeds");
    return;
  }
  const int count = static_cast<int>(s.entries.size());
  std::vector<double> jacobian(s.entries.size());
  for (auto _ : st) {
    autodiff::reactorWide(x.data(), s, jacobian.data());
    benchmark::DoNotOptimize(jacobian.data());
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = count;
  Outputs values;
  callReactorWide(library(), "J", x.data(), values);
  if (!sameCount(st, "AD", values.count, count) ||
      !agrees(st, "AD", jacobian.data(), values.jacobian.data(), count, kAdRtol, kAdAtol))
    return;
  EquationDifferences differences{&callReactorWide, 8, s, {}};
  std::vector<double> numeric(s.entries.size());
  differences(x, values, numeric.data());
  agrees(st, "AD (against FD of R)", jacobian.data(), numeric.data(), count, kFdRtol, kFdAtol);
}

struct EquationEntryPoint {
  const char* name;
  EquationCall call;
  int residuals;
  bool callsHost;  //!< only the reactor-wide equations call host services
};

void registerEquations() {
  const EquationEntryPoint entryPoints[] = {
      {"UKINGEQN", &callReactorWide, 8, true},
      {"UKINCEQN", &callCopy, 1, false},
      {"UKINREQN", &callRatio, 1, false},
  };
  for (const EquationEntryPoint& e : entryPoints) {
    const std::string prefix = std::string(e.name) + "/equations/";
    for (const char* mode : {"R", "S", "J", "I"})
      benchmark::RegisterBenchmark((prefix + mode).c_str(), equationMode, e.call, mode);
    benchmark::RegisterBenchmark((prefix + "FD").c_str(), equationFiniteDifferences, e.call,
                                 e.residuals);
    if (!e.callsHost) continue;
    benchmark::RegisterBenchmark((prefix + "AD").c_str(), reactorWideAutodiff);
    for (const char* mode : {"R", "J", "I"})
      benchmark::RegisterBenchmark((prefix + "floor-" + mode).c_str(), equationFloor, e.call,
                                   mode);
  }
}

// --- the calculators ------------------------------------------------------------------

void calculatorResidual(State& st, reformer_calculator_fn* model) {
  CalculatorVectors v;
  for (auto _ : st) {
    callCalculator(model, v, 2);
    benchmark::DoNotOptimize(v.f);
    benchmark::ClobberMemory();
  }
  st.counters["host_calls"] =
      static_cast<double>(standin::recordedCalls([&] { callCalculator(model, v, 2); }).size());
}

void calculatorFloor(State& st, reformer_calculator_fn* model) {
  CalculatorVectors v;
  floorBenchmark(st, standin::recordedCalls([&] { callCalculator(model, v, 2); }));
}

void registerCalculators() {
  for (std::string_view name : support::kCalculators) {
    reformer_calculator_fn* model = library().calculator(name);
    const std::string prefix = std::string(name) + "/residual/";
    benchmark::RegisterBenchmark((prefix + "2").c_str(), calculatorResidual, model);
    benchmark::RegisterBenchmark((prefix + "floor-2").c_str(), calculatorFloor, model);
  }
}

}  // namespace
}  // namespace reformer::bench

int main(int argc, char** argv) {
  using namespace reformer::bench;
  try {
    reformer::standin::reset();
    benchmark::AddCustomContext("library", library().path());
    for (const RateCase& c : kRateCases) registerRate(c);
    registerReverseSweep();
    registerEquations();
    registerCalculators();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer_bench: %s\n", e.what());
    return 1;
  }
  return runBenchmarks(argc, argv);
}
