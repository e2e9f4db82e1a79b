// Studies on the reformer flowsheet at the case's tank count, in one run:
// a point of a sweep by continuation against the host's own cold solve of a
// point from its "I" start; and a transient's time per step with the share
// of it in Jacobian evaluations (counters), with the library's "J" (argument
// 0) and with the library's rows by coloured differences (argument 1, the
// hybrid host of the reference host's benchmark).
#include "continuation.hpp"
#include "dynamics.hpp"
#include "flowsheet_system.hpp"

#include <host/model_library.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace reformer::studies {
namespace {

constexpr double firstOutlet = 763.0, lastOutlet = 773.0;  // K, the heaters' outlets
constexpr int sweepSteps = 10;

struct Solved {
  std::unique_ptr<host::Flowsheet> sheet;
  std::vector<double> constructed;
  std::vector<int64_t> heaters;
};

Solved solvedAt(double outlet) {
  Solved s;
  const host::data::Case c = host::data::builtinCase();
  s.sheet = std::make_unique<host::Flowsheet>(c, c.bed, host::modelLibrary());
  s.constructed = s.sheet->model().x();
  s.heaters = parameterVariables(*s.sheet, "*.T out");
  for (int64_t v : s.heaters) s.sheet->model()[v] = outlet;
  host::solveFlowsheet(*s.sheet, host::RunOptions{});
  return s;
}

void sweepPoint(benchmark::State& state) {
  Solved s = solvedAt(firstOutlet);
  FlowsheetSystem system(*s.sheet, s.heaters, FlowsheetSystem::Mode::Value);
  const std::vector<double> start = system.unknowns();
  SweepOptions o;
  o.from = firstOutlet, o.to = lastOutlet, o.steps = sweepSteps, o.newton.tolerance = 1e-9;
  long points = 0, iterations = 0;
  for (auto _ : state) {
    const SweepResult r = sweep(system, start, o);
    if (!r.complete) state.SkipWithError("a point did not converge");
    points += sweepSteps;  // the first point is the start itself
    iterations += r.iterations();
  }
  state.SetItemsProcessed(points);
  state.counters["newton_per_point"] = static_cast<double>(iterations) / static_cast<double>(points);
}

void coldPoint(benchmark::State& state) {
  Solved s = solvedAt(firstOutlet);
  long iterations = 0, points = 0;
  for (auto _ : state) {
    s.sheet->model().x() = s.constructed;
    for (int64_t v : s.heaters) s.sheet->model()[v] = 0.5 * (firstOutlet + lastOutlet);
    const host::RunResult run = host::solveFlowsheet(*s.sheet, host::RunOptions{});
    if (!run.solve.converged) state.SkipWithError("the cold solve did not converge");
    iterations += run.solve.iterations + run.startIterations;
    ++points;
  }
  state.SetItemsProcessed(points);
  state.counters["newton_per_point"] = static_cast<double>(iterations) / static_cast<double>(points);
}

void transientStep(benchmark::State& state) {
  Solved s = solvedAt(firstOutlet);
  FlowsheetSystem system(*s.sheet, s.heaters, FlowsheetSystem::Mode::Offset);
  if (state.range(0) == 1) system.system().setJacobianMethod(host::JacobianMethod::LibraryRowsDifferenced);
  DaeForm dae(system, system.bedInertia(1.0));
  const std::vector<double> steady = system.unknowns();
  TransientOptions o;
  o.after = 5.0, o.until = 0.2, o.outputs = 10;
  long steps = 0;
  double jacobian = 0, total = 0;
  for (auto _ : state) {
    const TransientResult r = transient(dae, steady, o);
    if (!r.completed) state.SkipWithError("the transient stopped");
    steps += r.statistics.steps;
    jacobian += r.statistics.jacobianSeconds;
    total += r.statistics.seconds;
  }
  state.SetItemsProcessed(steps);  // items/s = steps per second
  state.counters["jacobian_share"] = jacobian / total;
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "library J" : "library rows differenced");
}

BENCHMARK(sweepPoint)->Name("flowsheet_sweep_point")->Unit(benchmark::kMillisecond);
BENCHMARK(coldPoint)->Name("flowsheet_cold_point")->Unit(benchmark::kMillisecond);
BENCHMARK(transientStep)->Name("flowsheet_transient")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reformer::studies

BENCHMARK_MAIN();
