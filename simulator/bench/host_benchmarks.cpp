// The reference host's Jacobian and Newton solve with the library's "J"
// against hosts without it, on the built-in case at 10 tanks per reactor.
// Peers: the host's rows analytic and the library's rows by grouped forward
// differences (the hybrid host), every row differenced, and column by column.
// Printed at the end: the ratios of this one run.
#include "plant/flowsheet.hpp"
#include "host/model_library.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"
#include "sparse/klu.hpp"

#include <reformer_host_data/case.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace reformer::host {
namespace {

struct Bench {
  std::unique_ptr<Flowsheet> sheet;
  std::vector<double> start, solution;
  std::vector<Block*> tankBlocks;
};

Bench& bench() {
  static Bench b = [] {
    Bench b;
    b.sheet = std::make_unique<Flowsheet>(data::builtinCase(), 10, modelLibrary());
    RunOptions o;
    RunContext::instance().setTimeOnStream(b.sheet->caseData().timeOnStream);
    startAlongFlow(*b.sheet, o);
    startAlongFlow(*b.sheet, o);
    b.start = b.sheet->model().x();
    o.start = Start::AlongFlow;
    solveFlowsheet(*b.sheet, o);
    b.solution = b.sheet->model().x();
    for (const Unit& u : b.sheet->units())
      if (u.name.find(".tank") != std::string::npos)
        b.tankBlocks.insert(b.tankBlocks.end(), u.blocks.begin(), u.blocks.end());
    return b;
  }();
  return b;
}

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
  System system(b.sheet->model(), b.sheet->model().allBlocks());
  std::vector<double> f(static_cast<std::size_t>(system.size()));
  for (auto _ : state) {
    system.residuals(f.data());
    benchmark::DoNotOptimize(f.data());
  }
}

// The Jacobian of the whole flowsheet (range 0: 0 whole flowsheet, 1 the
// tanks alone, their inlets held) by one method (range 1).
void Jacobian(benchmark::State& state) {
  Bench& b = bench();
  b.sheet->model().x() = b.solution;
  System system(b.sheet->model(), state.range(0) == 0 ? b.sheet->model().allBlocks() : b.tankBlocks);
  system.setJacobianMethod(static_cast<JacobianMethod>(state.range(1)));
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  for (auto _ : state) {
    system.jacobian(values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["groups"] = static_cast<double>(system.colours());
  state.SetLabel(methodName(static_cast<JacobianMethod>(state.range(1))));
}

// One sparse LU of the flowsheet's Jacobian with KLU (analysis once).
void Factor(benchmark::State& state) {
  Bench& b = bench();
  b.sheet->model().x() = b.solution;
  System system(b.sheet->model(), b.sheet->model().allBlocks());
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  system.jacobian(values.data());
  sparse::KluOptions options;
  options.ordering = static_cast<sparse::KluOptions::Ordering>(state.range(0));
  sparse::Klu klu(system.pattern(), options);
  klu.analyse();
  for (auto _ : state) klu.factorAfresh(values.data());
  state.counters["L+U entries"] = static_cast<double>(klu.factorEntries());
  state.counters["nnz"] = static_cast<double>(system.nonZeros());
  state.counters["blocks"] = static_cast<double>(klu.blocks());
}
BENCHMARK(Factor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The whole Newton solve from the start built along the flow.
void Solve(benchmark::State& state) {
  Bench& b = bench();
  SolveOptions o;
  o.jacobian = static_cast<JacobianMethod>(state.range(0));
  SolveResult last;
  double total = 0, model = 0;
  for (auto _ : state) {
    b.sheet->model().x() = b.start;
    System system(b.sheet->model(), b.sheet->model().allBlocks());
    last = solve(system, o);
    total += last.seconds;
    model += last.modelSeconds;
  }
  state.counters["iterations"] = static_cast<double>(last.iterations);
  state.counters["converged"] = last.converged ? 1 : 0;
  state.counters["LU share"] = 1.0 - model / total;
  state.counters["s without LU"] = model / static_cast<double>(state.iterations());
  state.SetLabel(methodName(o.jacobian));
}

BENCHMARK(Residual)->Unit(benchmark::kMicrosecond);
BENCHMARK(Jacobian)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
// Column by column takes seconds: one repetition of one evaluation.
BENCHMARK(Jacobian)->ArgsProduct({{0, 1}, {3}})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(Solve)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Collects each row's median over its repetitions (time per iteration), for
// the ratios; a row run once counts as it stands.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> time;
  std::map<std::string, std::map<std::string, double>> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "median") continue;
        name = name.substr(0, name.size() - std::string("_median").size());
      } else if (r.repetitions > 1) {
        continue;
      }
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
  std::printf("  Newton solve: hybrid %.1fx, every row differenced %.1fx (iterations %g, %g, %g)\n",
              t("Solve/1/iterations:3") / t("Solve/0/iterations:3"),
              t("Solve/2/iterations:3") / t("Solve/0/iterations:3"),
              collector.counters["Solve/0/iterations:3"]["iterations"],
              collector.counters["Solve/1/iterations:3"]["iterations"],
              collector.counters["Solve/2/iterations:3"]["iterations"]);
  benchmark::Shutdown();
  return 0;
}
