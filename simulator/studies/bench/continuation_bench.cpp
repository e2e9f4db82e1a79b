// A sweep by continuation against solving each point cold, on the
// one-dimensional Bratu problem u'' + λ·exp(u) = 0, u(0) = u(1) = 0, by
// central differences on n interior points: a classic continuation test
// whose branch turns at λ ≈ 3.5138. Both sweep λ from 0.1 to 3.4 in 50
// steps; the cold one starts every point from u = 0 with a solver of its
// own, as a host that solves each case afresh would. Compare the two in
// one run: time per point, Newton iterations per point (counters).
#include "continuation.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace reformer::studies {
namespace {

class Bratu : public ParameterisedSystem {
 public:
  explicit Bratu(int64_t n) : h2_(1.0 / static_cast<double>((n + 1) * (n + 1))) {
    pattern_.rows = pattern_.columns = n;
    pattern_.columnStart.assign(1, 0);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = std::max<int64_t>(j - 1, 0); i <= std::min(j + 1, n - 1); ++i) pattern_.rowIndex.push_back(i);
      pattern_.columnStart.push_back(pattern_.nonZeros());
    }
  }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* u, double lambda, double* f) override {
    const int64_t n = pattern_.columns;
    for (int64_t i = 0; i < n; ++i)
      f[i] = (i > 0 ? u[i - 1] : 0.0) - 2 * u[i] + (i + 1 < n ? u[i + 1] : 0.0) + h2_ * lambda * std::exp(u[i]);
  }
  void jacobian(const double* u, double lambda, double* v) override {
    for (int64_t j = 0; j < pattern_.columns; ++j)
      for (int64_t k = pattern_.columnStart[static_cast<std::size_t>(j)];
           k < pattern_.columnStart[static_cast<std::size_t>(j + 1)]; ++k)
        v[k] = pattern_.rowIndex[static_cast<std::size_t>(k)] == j ? -2 + h2_ * lambda * std::exp(u[j]) : 1.0;
  }
  bool parameterDerivative(const double* u, double, double* dfdl) override {
    for (int64_t i = 0; i < pattern_.columns; ++i) dfdl[i] = h2_ * std::exp(u[i]);
    return true;
  }

 private:
  double h2_;
  sparse::Csc pattern_;
};

// The matrix's condition grows as n², and row scaling leaves the residual
// of a change in λ at h²·Δλ·exp(u): the tolerance shrinks with h² so that
// every point is solved to the same accuracy in u whatever n.
SweepOptions bratuSweep(int64_t n) {
  SweepOptions o;
  o.from = 0.1, o.to = 3.4, o.steps = 50;
  o.newton.tolerance = 1e-6 / static_cast<double>((n + 1) * (n + 1));
  return o;
}

template <bool continuation>
void sweepBratu(benchmark::State& state) {
  Bratu system(state.range(0));
  const std::vector<double> start(static_cast<std::size_t>(state.range(0)), 0.0);
  const SweepOptions o = bratuSweep(state.range(0));
  long iterations = 0, points = 0;
  bool complete = true;
  for (auto _ : state) {
    const SweepResult r = continuation ? sweep(system, start, o) : coldSweep(system, start, o);
    complete = complete && r.complete;
    iterations += r.iterations();
    points += static_cast<long>(r.points.size());
  }
  if (!complete) state.SkipWithError("a point did not converge");
  state.SetItemsProcessed(points);  // items/s = points per second
  state.counters["newton_per_point"] = static_cast<double>(iterations) / static_cast<double>(points);
}

constexpr int64_t smallGrid = 500, largeGrid = 4000;
BENCHMARK(sweepBratu<true>)->Name("continuation")->Arg(smallGrid)->Arg(largeGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(sweepBratu<false>)->Name("cold_each_point")->Arg(smallGrid)->Arg(largeGrid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reformer::studies

BENCHMARK_MAIN();
