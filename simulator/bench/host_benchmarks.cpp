// The reference host's Jacobian and Newton solve with the library's "J"
// against hosts without it, on the built-in case at 10 tanks per reactor.
// Peers: the host's rows analytic and the library's rows by grouped forward
// differences (the hybrid host), every row differenced, and column by column.
// The solve also as the host did it before: unknowns in their own units and
// SUNDIALS' KLU module (COLAMD). Printed at the end: the ratios of this one
// run, KLU's counts per solve and the solve's floor, steps × (residual +
// Jacobian + one refactorisation + one solve), with the refactorisation's
// time alone beside its mean in the solve. The flowsheet is built with 10
// stirred tanks per reactor whatever the case says.
#include "plant/calculator_blocks.hpp"
#include "plant/flowsheet.hpp"
#include "host/model_library.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"
#include "sparse/klu.hpp"

#include <reformer_host_data/case.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reformer::host {
namespace {

// State shared by the benchmarks: one flowsheet, its vector before and after the solve, and the
// blocks of its tanks. tankBlocks holds plain pointers taken from the units of sheet, so sheet
// must stay alive while they are used.
struct Bench {
  std::unique_ptr<Flowsheet> sheet;
  std::vector<double> start, solution;
  std::vector<Block*> tankBlocks;
};

// Built on the first call and kept until the program ends. Each benchmark calls it ahead of its
// timed loop, so the set-up solve is not timed. They work on the same model vector, which is why
// each one sets x() itself instead of relying on what ran before, all the more as the order can be
// random.
Bench& bench() {
  static Bench b = [] {
    Bench b;
    b.sheet = std::make_unique<Flowsheet>(data::builtinCase(), 10, modelLibrary());
    RunOptions o;
    RunContext::instance().setTimeOnStream(b.sheet->caseData().timeOnStream);
    startAlongFlow(*b.sheet, o);
    startAlongFlow(*b.sheet, o);
    // Copied before solveFlowsheet changes the vector, so that Solve can return to this point in
    // every iteration.
    b.start = b.sheet->model().x();
    o.start = Start::AlongFlow;
    solveFlowsheet(*b.sheet, o);
    b.solution = b.sheet->model().x();
    // Tanks are recognised by ".tank" in the unit's name alone; renaming the units would leave
    // tankBlocks empty without an error.
    for (const Unit& u : b.sheet->units())
      if (u.name.find(".tank") != std::string::npos)
        b.tankBlocks.insert(b.tankBlocks.end(), u.blocks.begin(), u.blocks.end());
    return b;
  }();
  return b;
}

// The switch covers the whole enum; "?" is left for an integer argument cast to a value outside
// it.
const char* methodName(JacobianMethod m) {
  switch (m) {
    case JacobianMethod::Blocks: return "library J";
    case JacobianMethod::LibraryRowsDifferenced: return "hybrid (library rows differenced)";
    case JacobianMethod::AllRowsDifferenced: return "every row differenced";
    case JacobianMethod::ColumnByColumn: return "column by column";
  }
  return "?";
}

void Residual(benchmark::State& state) {
  Bench& b = bench();
  b.sheet->model().x() = b.solution;
  // The pattern is built here, outside the loop, so only the evaluations are timed. The system is
  // square, so size() is also the number of rows that f must hold.
  System system(b.sheet->model(), b.sheet->model().allBlocks());
  std::vector<double> f(static_cast<std::size_t>(system.size()));
  for (auto _ : state) {
    system.residuals(f.data());
    benchmark::DoNotOptimize(f.data());
  }
}

void differenceCalculators(Bench& b, bool forward) {
  for (CalculatorBlock* c : b.sheet->calculators.blocks)
    c->setDifferences(forward ? CalculatorBlock::Differences::Forward : CalculatorBlock::Differences::Central);
}

// The calculators' part of the flowsheet's Jacobian, by central (range 0)
// or forward (1) differences: their calls per Jacobian.
void CalculatorJacobian(benchmark::State& state) {
  Bench& b = bench();
  b.sheet->model().x() = b.solution;
  differenceCalculators(b, state.range(0) == 1);
  std::vector<std::vector<Entry>> structures;
  std::vector<std::vector<double>> values;
  for (CalculatorBlock* c : b.sheet->calculators.blocks) {
    structures.push_back(structureOf(*c));
    values.emplace_back(structures.back().size());
  }
  long calls = 0;
  for (auto _ : state)
    for (std::size_t k = 0; k < values.size(); ++k) {
      CalculatorBlock* c = b.sheet->calculators.blocks[k];
      calls -= c->evaluations();
      valuesOf(*c, b.sheet->model().x().data(), structures[k], values[k].data());
      calls += c->evaluations();
      benchmark::DoNotOptimize(values[k].data());
    }
  differenceCalculators(b, false);
  state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) == 1 ? "forward" : "central");
}
BENCHMARK(CalculatorJacobian)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The Jacobian of the whole flowsheet (range 0: 0 whole flowsheet, 1 the
// tanks alone, their inlets held) by one method (range 1).
void Jacobian(benchmark::State& state) {
  Bench& b = bench();
  b.sheet->model().x() = b.solution;
  // With the tank blocks alone, variables that only other blocks define become data and their
  // entries leave the pattern, so nonZeros() must be read from this system and not from the whole
  // one.
  System system(b.sheet->model(), state.range(0) == 0 ? b.sheet->model().allBlocks() : b.tankBlocks);
  // The argument is cast straight to the enum, so the numbers in the registrations below follow
  // its order: 0 Blocks, 1 LibraryRowsDifferenced, 2 AllRowsDifferenced, 3 ColumnByColumn.
  // Reordering the enum would change what the printed ratios compare.
  system.setJacobianMethod(static_cast<JacobianMethod>(state.range(1)));
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  for (auto _ : state) {
    system.jacobian(values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["groups"] = static_cast<double>(system.colours());
  state.SetLabel(methodName(static_cast<JacobianMethod>(state.range(1))));
}

// The flowsheet's Jacobian at the solution as the solve's KLU sees it,
// D_r J D_c (rows and unknowns scaled), and KLU on its pattern with the
// ordering of `range`: 0 AMD, 1 COLAMD.
struct ScaledJacobian {
  System system;
  std::vector<double> values;
  sparse::Klu klu;
  static Model& atSolution() {
    Bench& b = bench();
    b.sheet->model().x() = b.solution;
    return b.sheet->model();
  }
  explicit ScaledJacobian(std::int64_t ordering)
      : system(atSolution(), atSolution().allBlocks()),
        values(static_cast<std::size_t>(system.nonZeros())),
        klu(system.pattern(), options(ordering)) {
    system.jacobian(values.data());
    const Scaling scaling = scalingAt(system);
    const auto& start = system.columnStart();
    const auto& rows = system.rowIndex();
    for (std::int64_t c = 0; c < system.size(); ++c)
      for (std::int64_t k = start[c]; k < start[c + 1]; ++k)
        values[k] *= scaling.rows[rows[k]] * scaling.columns[c];
    klu.analyse();
    klu.factorAfresh(values.data());
  }
  static sparse::KluOptions options(std::int64_t ordering) {
    sparse::KluOptions o;
    o.ordering = static_cast<sparse::KluOptions::Ordering>(ordering);
    return o;
  }
  void count(benchmark::State& state) {
    state.counters["L+U entries"] = static_cast<double>(klu.factorEntries());
    state.counters["nnz"] = static_cast<double>(system.nonZeros());
    state.counters["blocks"] = static_cast<double>(klu.blocks());
  }
};

void Analyse(benchmark::State& state) {
  ScaledJacobian m(state.range(0));
  for (auto _ : state) sparse::Klu(m.system.pattern(), ScaledJacobian::options(state.range(0))).analyse();
}

void Factor(benchmark::State& state) {
  ScaledJacobian m(state.range(0));
  for (auto _ : state) m.klu.factorAfresh(m.values.data());
  m.count(state);
}

void Refactor(benchmark::State& state) {
  ScaledJacobian m(state.range(0));
  for (auto _ : state) m.klu.refactor(m.values.data());
  m.count(state);
}

void LuSolve(benchmark::State& state) {
  ScaledJacobian m(state.range(0));
  const std::vector<double> ones(static_cast<std::size_t>(m.system.size()), 1.0);
  std::vector<double> b;
  for (auto _ : state) {
    b = ones;  // a copy of 10k values, about 1 % of the solve
    m.klu.solve(b.data());
  }
}
BENCHMARK(Analyse)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Factor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Refactor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(LuSolve)->Arg(0)->Unit(benchmark::kMillisecond);

// The whole Newton solve from the start built along the flow, by the
// Jacobian method of range 0; range 1: 0 as the host solved before (unknowns
// in their own units, SUNDIALS' KLU module), 1 scaled with sparse::Klu and
// the process's store of analyses emptied first (a first solve), 2 scaled
// with the analysis from the store (a later solve on the same pattern), 3 as
// 2 with the calculators' forward differences.
void Solve(benchmark::State& state) {
  Bench& b = bench();
  SolveOptions o;
  o.jacobian = static_cast<JacobianMethod>(state.range(0));
  o.linear = state.range(1) == 0 ? SolveOptions::Linear::Natural : SolveOptions::Linear::Scaled;
  differenceCalculators(b, state.range(1) == 3);
  SolveResult last;
  double total = 0, model = 0, linear = 0, refactor = 0;
  long refactorisations = 0;
  for (auto _ : state) {
    if (state.range(1) == 1) sparse::forgetSharedAnalyses();
    b.sheet->model().x() = b.start;
    System system(b.sheet->model(), b.sheet->model().allBlocks());
    last = solve(system, o);
    total += last.seconds;
    model += last.modelSeconds;
    linear += last.linearSeconds;
    refactor += last.refactorSeconds;
    refactorisations += last.linear.refactorisations;
  }
  state.counters["iterations"] = static_cast<double>(last.iterations);
  state.counters["residuals"] = static_cast<double>(last.residualEvaluations);
  state.counters["converged"] = last.converged ? 1 : 0;
  state.counters["LU share"] = state.range(1) == 0 ? 1.0 - model / total : linear / total;
  state.counters["s without LU"] = model / static_cast<double>(state.iterations());
  state.counters["analyses"] = static_cast<double>(last.linear.analyses);
  state.counters["factorisations"] = static_cast<double>(last.linear.factorisations);
  state.counters["refactorisations"] = static_cast<double>(last.linear.refactorisations);
  state.counters["condition estimates"] = static_cast<double>(last.linear.conditionEstimates);
  state.counters["solves"] = static_cast<double>(last.linear.solves);
  state.counters["ms per refactorisation"] = refactorisations ? 1e3 * refactor / static_cast<double>(refactorisations) : 0;
  differenceCalculators(b, false);
  state.SetLabel(std::string(methodName(o.jacobian)) + (state.range(1) == 0 ? ", as before" : "") +
                 (state.range(1) == 3 ? ", calculators forward" : ""));
}

BENCHMARK(Residual)->Unit(benchmark::kMicrosecond);
BENCHMARK(Jacobian)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
// Column by column takes seconds: one repetition of one evaluation.
BENCHMARK(Jacobian)->ArgsProduct({{0, 1}, {3}})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(Solve)
    ->ArgsProduct({{0}, {0, 1, 2, 3}})
    ->ArgsProduct({{1, 2}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Collects each row's median over its repetitions (time per iteration), for
// the ratios; a row run once counts as it stands.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Both maps are keyed by the benchmark's name without an aggregate suffix; times are in seconds
  // whatever unit a benchmark displays.
  std::map<std::string, double> time;
  std::map<std::string, std::map<std::string, double>> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      if (r.run_type == Run::RT_Aggregate) {
        // Mean, deviation and other aggregates are passed over, so one value per name remains.
        if (r.aggregate_name != "median") continue;
        // "Residual_median" is stored as "Residual", the same key that a single run would have.
        name = name.substr(0, name.size() - std::string("_median").size());
      } else if (r.repetitions > 1) {
        // A single repetition among several must not overwrite the median.
        continue;
      }
      // The adjusted time is in the run's display unit: 250 ms divided by 1000 gives 0.25.
      time[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);  // s
      for (const auto& [k, c] : r.counters) counters[name][k] = c.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace reformer::host

int main(int argc, char** argv) {
  using reformer::host::Collector;
  // Five repetitions in random order by default; options given replace these.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true",
              quiet = "--benchmark_display_aggregates_only=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.push_back(quiet.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto t = [&](const std::string& name) {
    const auto it = collector.time.find(name);
    return it == collector.time.end() ? 0.0 : it->second;
  };
  std::printf("\nratios of this run (peer time / time with the library's \"J\"):\n");
  for (int part = 0; part < 2; ++part) {
    const std::string base = "Jacobian/" + std::to_string(part) + "/0";
    std::printf("  %s Jacobian: hybrid %.1fx, every row differenced %.1fx, column by column %.0fx\n",
                part == 0 ? "flowsheet" : "tanks (kinetic part)",
                t("Jacobian/" + std::to_string(part) + "/1") / t(base),
                t("Jacobian/" + std::to_string(part) + "/2") / t(base),
                t("Jacobian/" + std::to_string(part) + "/3/iterations:1/repeats:1") / t(base));
  }
  std::printf("  flowsheet Jacobian with the library's J = %.2f residual evaluations\n",
              t("Jacobian/0/0") / t("Residual"));
  auto solveName = [](int method, int linear) {
    return "Solve/" + std::to_string(method) + "/" + std::to_string(linear) + "/iterations:3";
  };
  const std::string now = solveName(0, 2), before = solveName(0, 0);
  std::printf("  Newton solve as before / now: %.2fx (first solve in the process %.2fx); hybrid as before %.2fx\n",
              t(before) / t(now), t(before) / t(solveName(0, 1)), t(solveName(1, 0)) / t(now));
  std::printf("  Newton solve, scaled: hybrid %.2fx, every row differenced %.2fx (iterations %g, %g, %g; before %g)\n",
              t(solveName(1, 2)) / t(now), t(solveName(2, 2)) / t(now), collector.counters[now]["iterations"],
              collector.counters[solveName(1, 2)]["iterations"], collector.counters[solveName(2, 2)]["iterations"],
              collector.counters[before]["iterations"]);
  auto& c = collector.counters[now];
  auto& first = collector.counters[solveName(0, 1)];
  std::printf("  KLU per solve: %g analyses (%g in a first solve), %g factorisations, %g refactorisations, "
              "%g condition estimates, %g solves; LU share %.0f %% (before %.0f %%)\n",
              c["analyses"], first["analyses"], c["factorisations"], c["refactorisations"],
              c["condition estimates"], c["solves"], 100 * c["LU share"], 100 * collector.counters[before]["LU share"]);
  std::printf("  calculators' forward differences: calls %g -> %g per Jacobian, %.2fx as fast; solve %.2fx as "
              "fast (iterations %g)\n",
              collector.counters["CalculatorJacobian/0"]["calls"], collector.counters["CalculatorJacobian/1"]["calls"],
              t("CalculatorJacobian/0") / t("CalculatorJacobian/1"), t(now) / t(solveName(0, 3)),
              collector.counters[solveName(0, 3)]["iterations"]);
  const double floor =
      c["iterations"] * (t("Residual") + t("Jacobian/0/0") + t("Refactor/0") + t("LuSolve/0"));
  std::printf("  floor %.1f ms = %g steps x (residual + Jacobian + refactorisation + solve); solve / floor %.2f\n",
              1e3 * floor, c["iterations"], t(now) / floor);
  // The refactorisation alone and in the solve read the same factors; on a
  // shared machine both slow down together when other processes take the
  // last-level cache, which the factors (2.5 MB) need.
  std::printf("  refactorisation alone %.2f ms, in the solve %.2f ms\n", 1e3 * t("Refactor/0"),
              c["ms per refactorisation"]);
  std::printf("  AMD against COLAMD: L+U entries %g / %g, factorisation %.2fx, refactorisation %.2fx, analysis %.2fx\n",
              collector.counters["Factor/0"]["L+U entries"], collector.counters["Factor/1"]["L+U entries"],
              t("Factor/1") / t("Factor/0"), t("Refactor/1") / t("Refactor/0"), t("Analyse/1") / t("Analyse/0"));
  benchmark::Shutdown();
  return 0;
}
