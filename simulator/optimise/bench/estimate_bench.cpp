// Fitting parameters with the engine (Ipopt on the model's equations, one KLU
// factorisation for the covariance) against what a user without the model's
// parameter derivatives does: Levenberg-Marquardt on the weighted residuals
// with sensitivities by forward differences, one model solve at theta and one
// per perturbed parameter in every iteration, stopped on the same tolerance
// (the scaled gradient of the weighted squared residuals). Time per
// measurement set, on consecutive reactions in a stirred tank and on the
// reference host's flowsheet (built-in case, three tanks per reactor). The
// ratio of the two times is printed at the end of the run.
#include "optimise_commands.hpp"
#include "estimate.hpp"
#include "../tests/small_models.hpp"

#include <host/model_library.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace reformer::optimise;

// Mean wall time per measurement set, by benchmark, for the ratio at the end.
std::map<std::string, double>& secondsPerSet() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Times `fit` over the benchmark's iterations, `reset` (untimed) before each.
template <class Reset, class Fit>
void timed(benchmark::State& state, const std::string& key, Reset reset, Fit fit) {
  double total = 0;
  long sets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    fit();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++sets;
  }
  secondsPerSet()[key] = total / static_cast<double>(sets);
}

// The model's unknowns at parameters theta, from x (updated in place).
using ModelSolve = std::function<bool(const std::vector<double>& theta, std::vector<double>& x)>;

struct FiniteDifferenceFit {
  std::vector<double> theta;
  double chiSquare = 0;
  int iterations = 0;
  long solves = 0;
  bool converged = false;  // the scaled gradient fell below the tolerance
};

// Levenberg-Marquardt with forward-difference sensitivities: per iteration
// one solve at theta (carried over from the accepted trial) and one per
// parameter, step h_k = relativeStep * max(|theta_k|, typical_k); stops when
// max_k |d chi2 / d theta_k| * typical_k <= tolerance, or when no damping
// lowers chi2 (the differences' noise floor).
FiniteDifferenceFit finiteDifferenceFit(const EstimationProblem& problem, const ModelSolve& solveAt,
                                        const std::vector<double>& typical, double relativeStep, double tolerance,
                                        int maxIterations) {
  const std::vector<Function> measured = measuredQuantities(problem);
  const auto n = static_cast<Eigen::Index>(measured.size());
  const auto np = static_cast<Eigen::Index>(problem.parameters.size());
  FiniteDifferenceFit out;
  for (int64_t c : problem.parameters) out.theta.push_back(problem.start[static_cast<std::size_t>(c)]);
  std::vector<double> x = problem.start;
  auto weighted = [&](const std::vector<double>& at) {
    Eigen::VectorXd r(n);
    for (Eigen::Index i = 0; i < n; ++i) {
      const Measurement& m = problem.measurements[static_cast<std::size_t>(i)];
      r(i) = (m.value - measured[static_cast<std::size_t>(i)].value(at.data())) / m.sigma;
    }
    return r;
  };
  auto solve = [&](const std::vector<double>& theta, std::vector<double>& at) {
    ++out.solves;
    return solveAt(theta, at);
  };
  if (!solve(out.theta, x)) return out;
  Eigen::VectorXd r = weighted(x);
  double lambda = 1e-3;
  for (; out.iterations < maxIterations; ++out.iterations) {
    // a = d r / d theta (weighted residuals' sensitivities, by differences).
    Eigen::MatrixXd a(n, np);
    for (Eigen::Index k = 0; k < np; ++k) {
      std::vector<double> theta = out.theta, xk = x;
      const double h = relativeStep * std::max(std::abs(theta[static_cast<std::size_t>(k)]),
                                                typical[static_cast<std::size_t>(k)]);
      theta[static_cast<std::size_t>(k)] += h;
      if (!solve(theta, xk)) return out;
      a.col(k) = (weighted(xk) - r) / h;
    }
    const Eigen::VectorXd gradient = 2.0 * a.transpose() * r;  // of chi2 = r.r
    double scaled = 0;
    for (Eigen::Index k = 0; k < np; ++k)
      scaled = std::max(scaled, std::abs(gradient(k)) * typical[static_cast<std::size_t>(k)]);
    if (scaled <= tolerance) {
      out.converged = true;
      break;
    }
    const Eigen::MatrixXd h = a.transpose() * a;
    bool accepted = false;
    for (int tries = 0; tries < 12 && !accepted; ++tries, lambda *= 10) {
      Eigen::MatrixXd damped = h;
      damped.diagonal() *= 1.0 + lambda;
      const Eigen::VectorXd step = damped.ldlt().solve(-a.transpose() * r);
      std::vector<double> theta = out.theta, xt = x;
      for (Eigen::Index k = 0; k < np; ++k) theta[static_cast<std::size_t>(k)] += step(k);
      if (!solve(theta, xt)) continue;
      const Eigen::VectorXd rt = weighted(xt);
      if (rt.squaredNorm() < r.squaredNorm()) {
        out.theta = theta;
        x = xt;
        r = rt;
        accepted = true;
        lambda = std::max(lambda / 100, 1e-12);
      }
    }
    if (!accepted) break;
  }
  out.chiSquare = r.squaredNorm();
  return out;
}

void record(benchmark::State& state, const EstimationResult& engine, const FiniteDifferenceFit* fd) {
  state.counters["chi2"] = fd ? fd->chiSquare : engine.chiSquare;
  state.counters["iterations"] = fd ? fd->iterations : engine.nlp.iterations;
  if (!fd) return;
  state.counters["solves"] = static_cast<double>(fd->solves);
  state.counters["converged"] = fd->converged ? 1 : 0;
  // How far the differenced fit ends from the engine's, in standard errors.
  double apart = 0;
  for (std::size_t k = 0; k < fd->theta.size(); ++k)
    apart = std::max(apart, std::abs(fd->theta[k] - engine.parameters[k].value) / engine.parameters[k].standardError);
  state.counters["apart (SE)"] = apart;
}

// ---- consecutive reactions in a stirred tank --------------------------------

namespace chain = reformer::optimise::testing::chain;

struct ChainFit {
  chain::Model model;
  EstimationProblem problem;
  ChainFit() {
    // The unit tests' plant data: three runs, A and B measured, seeded noise.
    constexpr double sigma = 0.004;
    const std::vector<double> truth = chain::solved(0.8, 0.3);
    std::mt19937 random(1);
    std::normal_distribution<double> error(0.0, sigma);
    for (int e = 0; e < chain::experiments; ++e)
      for (int64_t column : {chain::a(e), chain::b(e)})
        problem.measurements.push_back({"AI-" + model.columnName(column),
                                        truth[static_cast<std::size_t>(column)] + error(random), sigma,
                                        model.columnName(column)});
    problem.model = &model;
    problem.parameters = {chain::k1, chain::k2};
    problem.start = chain::solved(1.3 * 0.8, 0.7 * 0.3);  // 30 % away
  }
};

// Newton's method on the model's unknowns (the simulator a user has: the
// state Jacobian, no parameter derivatives), dense: six unknowns.
bool chainSolve(chain::Model& model, const std::vector<double>& theta, std::vector<double>& x) {
  x[chain::k1] = theta[0];
  x[chain::k2] = theta[1];
  const reformer::sparse::Csc& pat = model.pattern();
  const Eigen::Index m = model.rows();
  std::vector<double> f(static_cast<std::size_t>(m)), values(static_cast<std::size_t>(pat.nonZeros()));
  for (int step = 0; step < 30; ++step) {
    model.residuals(x.data(), f.data());
    double largest = 0;
    for (double v : f) largest = std::max(largest, std::abs(v));
    if (largest <= 1e-14) return true;
    model.jacobian(x.data(), values.data());
    Eigen::MatrixXd j = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index c = 0; c < m; ++c)  // the unknowns are the first 2 * experiments columns
      for (int64_t s = pat.columnStart[static_cast<std::size_t>(c)]; s < pat.columnStart[static_cast<std::size_t>(c) + 1]; ++s)
        j(pat.rowIndex[static_cast<std::size_t>(s)], c) = values[static_cast<std::size_t>(s)];
    const Eigen::VectorXd dx = j.partialPivLu().solve(-Eigen::Map<Eigen::VectorXd>(f.data(), m));
    for (Eigen::Index c = 0; c < m; ++c) x[static_cast<std::size_t>(c)] += dx(c);
  }
  return false;
}

constexpr double kChainTolerance = 1e-8;  // the engine's default (Options::tolerance)

void BM_ChainEngine(benchmark::State& state) {
  ChainFit fit;
  EstimationResult r;
  timed(state, "chain engine", [] {}, [&] { benchmark::DoNotOptimize(r = estimate(fit.problem)); });
  if (!r.nlp.success) state.SkipWithError(r.nlp.statusName.c_str());
  record(state, r, nullptr);
}
BENCHMARK(BM_ChainEngine)->Unit(benchmark::kMillisecond);

void BM_ChainFiniteDifferences(benchmark::State& state) {
  ChainFit fit;
  const EstimationResult engine = estimate(fit.problem);
  const ModelSolve solve = [&](const std::vector<double>& theta, std::vector<double>& x) {
    return chainSolve(fit.model, theta, x);
  };
  FiniteDifferenceFit r;
  timed(state, "chain differences", [] {}, [&] {
    benchmark::DoNotOptimize(r = finiteDifferenceFit(fit.problem, solve, {1.0, 1.0}, 1.5e-8, kChainTolerance, 100));
  });
  record(state, engine, &r);
}
BENCHMARK(BM_ChainFiniteDifferences)->Unit(benchmark::kMillisecond);

// ---- the flowsheet, three tanks per reactor ---------------------------------

const std::vector<std::string> kFit{"dehydrogenation", "hydrocracking", "RON bias"};
const std::vector<double> kTruth{0.25, -0.4, 0.8};

// Plant data made by the flowsheet at known tuning inputs (seeded noise), the
// fit's start solved 30 % away from them: as the flowsheet estimation test.
struct SheetFit {
  std::unique_ptr<reformer::host::Flowsheet> sheet;
  TunedFlowsheet tuned;
  EstimationProblem problem;
  std::vector<double> startVector;  // the host's variables at the start
  bool ready = false;
  SheetFit() {
    static const reformer::host::data::Case c = reformer::host::data::builtinCase();
    sheet = std::make_unique<reformer::host::Flowsheet>(c, 3, reformer::host::modelLibrary());
    if (!reformer::host::solveFlowsheet(*sheet, {}).solve.converged) return;
    tuned = tunedFlowsheet(*sheet, kFit);
    if (!solveAtTuning(tuned, kTruth).converged) return;
    const std::vector<double> x = tuned.model->gather();
    struct Instrument {
      const char* quantity;
      double sigma;
    };
    const Instrument instruments[] = {{"R1 outlet T", 1.0}, {"R2 outlet T", 1.0},       {"R3 outlet T", 1.0},
                                      {"C5+ LV %", 0.3},    {"C5+ RON", 0.2},           {"recycle H2 purity", 0.3}};
    std::mt19937 random(11);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<Measurement> data;
    for (const Instrument& i : instruments)
      data.push_back({i.quantity, tuned.quantities.at(i.quantity).value(x.data()) + i.sigma * unit(random), i.sigma,
                      i.quantity});
    if (!solveAtTuning(tuned, {1.3 * kTruth[0], 0.7 * kTruth[1], 1.3 * kTruth[2]}).converged) return;
    problem = estimationProblem(tuned, data);
    startVector = sheet->model().x();
    ready = true;
  }
  void reset() { sheet->model().x() = startVector; }
  std::vector<double> typical() const {
    std::vector<double> t;
    for (int64_t c : tuned.parameters) t.push_back(tuned.model->columnTypical(c));
    return t;
  }
};

SheetFit& sheetFit() {
  static SheetFit fit;
  return fit;
}

const EstimateSettings kSheetSettings{};  // the estimate command's defaults

void BM_FlowsheetEngine(benchmark::State& state) {
  SheetFit& fit = sheetFit();
  if (!fit.ready) {
    state.SkipWithError("the flowsheet does not solve");
    return;
  }
  EstimationResult r;
  timed(state, "flowsheet engine", [&] { fit.reset(); },
        [&] { benchmark::DoNotOptimize(r = estimate(fit.problem, estimationOptions(kSheetSettings, true))); });
  if (!r.nlp.success) state.SkipWithError(r.nlp.statusName.c_str());
  record(state, r, nullptr);
}
BENCHMARK(BM_FlowsheetEngine)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FlowsheetFiniteDifferences(benchmark::State& state) {
  SheetFit& fit = sheetFit();
  if (!fit.ready) {
    state.SkipWithError("the flowsheet does not solve");
    return;
  }
  fit.reset();
  const EstimationResult engine = estimate(fit.problem, estimationOptions(kSheetSettings, true));
  BlockModel& model = *fit.tuned.model;
  // The host's own Newton solver (KINSOL, KLU) at each tuning, from x.
  const ModelSolve solve = [&](const std::vector<double>& theta, std::vector<double>& x) {
    model.scatter(x.data());
    const bool ok = solveAtTuning(fit.tuned, theta).converged;
    x = model.gather();
    return ok;
  };
  FiniteDifferenceFit r;
  timed(state, "flowsheet differences", [&] { fit.reset(); }, [&] {
    benchmark::DoNotOptimize(r = finiteDifferenceFit(fit.problem, solve, fit.typical(), 1e-4,
                                                     kSheetSettings.tolerance, kSheetSettings.maxIterations));
  });
  record(state, engine, &r);
}
BENCHMARK(BM_FlowsheetFiniteDifferences)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& s = secondsPerSet();
  for (const char* model : {"chain", "flowsheet"}) {
    const auto engine = s.find(std::string(model) + " engine"), fd = s.find(std::string(model) + " differences");
    if (engine == s.end() || fd == s.end()) continue;
    std::printf("%s: engine %.4g s, finite differences %.4g s per measurement set; differences / engine %.3g\n", model,
                engine->second, fd->second, fd->second / engine->second);
  }
  return 0;
}
