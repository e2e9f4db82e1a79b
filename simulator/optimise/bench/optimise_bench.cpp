// Ipopt on the one-bed model with the analytic constraint Jacobian against
// coloured forward differences of every row: time per solve, with Ipopt's
// iterations and the residual evaluations as counters.
#include "differences.hpp"
#include "nlp.hpp"
#include "../tests/small_models.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace reformer::optimise;
using namespace reformer::optimise::testing::bed;

// The problem stores a pointer to the model, so the model must outlive it. Both benchmarks take
// their objective, limits and start from here and differ in the model they pass.
Problem problemOn(EquationModel& model) {
  Problem p;
  p.model = &model;
  p.objective = columnValue("yield", y);
  p.maximise = true;
  p.constraints = {{columnValue("RON", q), {92.0, unbounded}}, {columnValue("tube wall", w), {-unbounded, 2.6}}};
  p.ranges = {{u, {0.5, 2.0}}, {Column::p, {1.0, 4.0}}};
  p.start = solved(1.5, 1.0);
  return p;
}

// Called after the timing loop, so the counters describe the last solve and are not means over the
// iterations.
void record(benchmark::State& state, const Result& r) {
  if (!r.success) state.SkipWithError(r.statusName.c_str());
  state.counters["iterations"] = r.iterations;
  state.counters["jacobians"] = static_cast<double>(r.jacobianEvaluations);
}

void BM_SolveAnalytic(benchmark::State& state) {
  auto model = reformer::optimise::testing::bed::model();
  const Problem p = problemOn(model);
  Result r;
  // DoNotOptimize keeps the compiler from dropping a solve whose result is overwritten in the next
  // iteration.
  for (auto _ : state) benchmark::DoNotOptimize(r = solve(p));
  record(state, r);
}
BENCHMARK(BM_SolveAnalytic);

void BM_SolveColouredDifferences(benchmark::State& state) {
  auto model = reformer::optimise::testing::bed::model();
  // Built outside the loop, so its construction is not part of the reported time. It is declared
  // after the model it wraps and is thus destroyed first.
  ColouredDifferences differenced(model);
  const Problem p = problemOn(differenced);
  Result r;
  for (auto _ : state) benchmark::DoNotOptimize(r = solve(p));
  record(state, r);
  state.counters["colours"] = differenced.colours();
}
BENCHMARK(BM_SolveColouredDifferences);

}  // namespace

BENCHMARK_MAIN();
