#include "kinsol_solve.hpp"

#include "sparse/klu_linear_solver.hpp"
#include "support/sundials_handles.hpp"

#include <kinsol/kinsol.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

namespace reformer::host {

namespace {

// A progress line: the steps taken, KINSOL's scaled residual 2-norm after
// them, and the scaled length of the last.
void printStep(const NewtonStep& s) {
  if (s.iteration == 0)
    std::printf("  %4ld  ||F||_2 %.3e\n", s.iteration, s.residualNorm);
  else
    std::printf("  %4ld  ||F||_2 %.3e  step %.3e\n", s.iteration, s.residualNorm, s.stepLength);
}

namespace sun = support::sundials;

// The system KINSOL sees is D_r F(D_c v) = 0, with D_r the row scales and
// D_c the unknowns' typical sizes (u = D_c v): Newton's steps are the same
// to rounding, and KLU factors D_r J D_c, whose rows and columns are each of
// one size. With the rows alone scaled, kmol/h next to mole fractions next
// to kelvin left the pivots of U some 1e14 apart, and a refactorisation was
// never trusted. (With the Natural setting D_c is 1 and KINSOL's u-scale
// carries the typical sizes instead.)
struct Problem {
  System& system;
  const SolveOptions& options;
  const std::vector<double>& rowScale;
  const std::vector<double>& columnScale;
  std::vector<double> x;  // the system's unknowns, D_c v
  long jacobians = 0, residuals = 0;
  std::vector<NewtonStep> history;
  void* kinsol = nullptr;
  double modelSeconds = 0;
  sun::CallbackGuard guard;

  void scatter(N_Vector v) {
    const double* scaled = N_VGetArrayPointer(v);
    for (std::size_t c = 0; c < x.size(); ++c) x[c] = columnScale[c] * scaled[c];
    system.scatter(x.data());
  }
};

struct Stopwatch {
  double& total;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~Stopwatch() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

int residualFn(N_Vector u, N_Vector f, void* data) {
  auto* p = static_cast<Problem*>(data);
  return p->guard([&] {
    Stopwatch watch{p->modelSeconds};
    ++p->residuals;
    p->scatter(u);
    double* out = N_VGetArrayPointer(f);
    p->system.residuals(out);
    for (int64_t i = 0; i < p->system.size(); ++i) {
      out[i] *= p->rowScale[static_cast<std::size_t>(i)];
      if (!std::isfinite(out[i])) return 1;
    }
    return 0;
  });
}

int jacobianFn(N_Vector u, N_Vector, SUNMatrix J, void* data, N_Vector, N_Vector) {
  auto* p = static_cast<Problem*>(data);
  return p->guard([&] {
    {
      // KINSOL counts the step this setup is for: the state is after one fewer.
      NewtonStep s;
      sun::check(KINGetNumNonlinSolvIters(p->kinsol, &s.iteration), "KINGetNumNonlinSolvIters", KINGetReturnFlagName);
      s.iteration = std::max(0L, s.iteration - 1);
      sun::check(KINGetFuncNorm(p->kinsol, &s.residualNorm), "KINGetFuncNorm", KINGetReturnFlagName);
      if (s.iteration > 0)
        sun::check(KINGetStepLength(p->kinsol, &s.stepLength), "KINGetStepLength", KINGetReturnFlagName);
      p->history.push_back(s);
      if (p->options.progress) {
        printStep(s);
        std::fflush(stdout);
      }
    }
    Stopwatch watch{p->modelSeconds};
    ++p->jacobians;
    p->scatter(u);
    const auto& start = p->system.columnStart();
    const auto& rows = p->system.rowIndex();
    std::copy(start.begin(), start.end(), SUNSparseMatrix_IndexPointers(J));
    std::copy(rows.begin(), rows.end(), SUNSparseMatrix_IndexValues(J));
    double* values = SUNSparseMatrix_Data(J);
    p->system.jacobian(values);
    for (int64_t c = 0; c < p->system.size(); ++c)
      for (int64_t k = start[c]; k < start[c + 1]; ++k) values[k] *= p->rowScale[rows[k]] * p->columnScale[c];
    return 0;
  });
}

void quiet(int, const char*, const char*, char*, void*) {}

// Temperatures, pressures and total flows stay positive. Species flows and
// fractions are not held at zero or above: next to zero the guarded power
// extends smoothly, and a bound there cuts Newton's first steps from a tank
// at its inlet's composition to nothing.
double constraintOf(Bound b) { return b == Bound::Positive ? 2.0 : 0.0; }

// KINSol's failures are the solve's outcome (reported in the result), but
// for these, which say that KINSOL itself could not run.
bool kinsolCouldNotRun(int flag) {
  return flag == KIN_MEM_NULL || flag == KIN_NO_MALLOC || flag == KIN_MEM_FAIL || flag == KIN_LINIT_FAIL ||
         flag == KIN_VECTOROP_ERR || flag == KIN_CONTEXT_ERR;
}

void checkKin(int flag, const char* function) { sun::check(flag, function, KINGetReturnFlagName); }

std::vector<double> rowScales(System& system, const std::vector<double>& columnTypical) {
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  system.jacobian(values.data());
  std::vector<double> largest(static_cast<std::size_t>(system.size()), 0.0);
  const auto& start = system.columnStart();
  const auto& rows = system.rowIndex();
  for (int64_t c = 0; c < system.size(); ++c)
    for (int64_t k = start[c]; k < start[c + 1]; ++k) {
      const double m = std::abs(values[k]) * columnTypical[c];
      if (std::isfinite(m)) largest[rows[k]] = std::max(largest[rows[k]], m);
    }
  for (double& l : largest) l = l > 0 ? 1.0 / l : 1.0;
  return largest;
}

std::vector<double> columnTypical(System& system) {
  std::vector<double> typical(static_cast<std::size_t>(system.size()));
  for (int64_t c = 0; c < system.size(); ++c) {
    const int64_t v = system.unknowns()[c];
    typical[c] = std::max(std::abs(system.model()[v]), system.model().info(v).typical);
  }
  return typical;
}

std::vector<ResidualReport> largest(System& system, const std::vector<double>& scales,
                                    std::size_t count) {
  std::vector<double> f(static_cast<std::size_t>(system.size()));
  system.residuals(f.data());
  std::vector<int64_t> order(f.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int64_t i) {
    const double s = std::abs(f[i] * scales[i]);
    return std::isfinite(s) ? s : INFINITY;
  };
  count = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [&](int64_t a, int64_t b) { return key(a) > key(b); });
  std::vector<ResidualReport> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({system.rowName(order[i]), f[order[i]], key(order[i])});
  return out;
}

}  // namespace

Scaling scalingAt(System& system) {
  Scaling s;
  s.columns = columnTypical(system);
  s.rows = rowScales(system, s.columns);
  return s;
}

std::vector<ResidualReport> worstResiduals(System& system, std::size_t count) {
  return largest(system, rowScales(system, columnTypical(system)), count);
}

SolveResult solve(System& system, const SolveOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const int64_t n = system.size();
  SolveResult result;
  if (n == 0) {
    result.converged = true;
    return result;
  }
  const bool scaled = options.linear == SolveOptions::Linear::Scaled;
  // AMD on each block of the block triangular form, by measurement on the
  // built-in case's D_r J D_c (9966 unknowns, 71k entries; KLU with BTF; the
  // host benchmark's Factor, Refactor and Analyse): AMD leaves 210k entries
  // in L and U where COLAMD (SUNDIALS' choice) leaves 361k, and factorises
  // 1.8 times and refactorises 1.7 times as fast, for an analysis of about
  // the same cost. The recycle makes the three reactors one block, and its
  // fill is nearly all of a factorisation's cost. (Nested dissection fills
  // a little less than AMD here but takes some 40 ms to analyse.)
  sparse::KluOptions kluOptions;
  kluOptions.ordering = sparse::KluOptions::Ordering::Amd;
  kluOptions.shareAnalysis = true;
  sparse::Klu lu(system.pattern(), kluOptions);  // outlives the solver that uses it
  const sun::Context context = sun::newContext();
  const sun::Vector u = sun::newSerialVector(n, context);
  const sun::Vector uScale = sun::newSerialVector(n, context);
  const sun::Vector fScale = sun::newSerialVector(n, context);
  const sun::Vector constraints = sun::newSerialVector(n, context);
  const std::vector<double> typical = columnTypical(system);
  const std::vector<double> scales = rowScales(system, typical);
  const std::vector<double> columnScale = scaled ? typical : std::vector<double>(typical.size(), 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  system.gather(x.data());
  for (int64_t c = 0; c < n; ++c) {
    NV_Ith_S(u.get(), c) = x[c] / columnScale[c];
    NV_Ith_S(uScale.get(), c) = scaled ? 1.0 : 1.0 / typical[c];
    NV_Ith_S(fScale.get(), c) = 1.0;  // the rows come scaled
    NV_Ith_S(constraints.get(), c) = constraintOf(system.model().info(system.unknowns()[c]).bound);
  }

  system.setJacobianMethod(options.jacobian);
  Problem problem{system, options, scales, columnScale, x, 0, 0, {}, nullptr, 0.0, {}};
  const sun::Matrix J = sun::own<sun::Matrix>(
      SUNSparseMatrix(n, n, std::max<int64_t>(system.nonZeros(), 1), CSC_MAT, context.get()), "SUNSparseMatrix");
  std::optional<sparse::KluLinearSolver> ownKlu;
  sun::LinearSolver sundialsKlu;
  if (scaled)
    ownKlu.emplace(lu, problem.guard, context.get());
  else
    sundialsKlu = sun::own<sun::LinearSolver>(SUNLinSol_KLU(u.get(), J.get(), context.get()), "SUNLinSol_KLU");
  SUNLinearSolver ls = scaled ? ownKlu->get() : sundialsKlu.get();
  const sun::Memory<KINFree> memory = sun::own<sun::Memory<KINFree>>(KINCreate(context.get()), "KINCreate");
  void* kinsol = memory.get();
  problem.kinsol = kinsol;
  checkKin(KINSetErrHandlerFn(kinsol, quiet, nullptr), "KINSetErrHandlerFn");
  checkKin(KINInit(kinsol, residualFn, u.get()), "KINInit");
  checkKin(KINSetUserData(kinsol, &problem), "KINSetUserData");
  sun::check(KINSetLinearSolver(kinsol, ls, J.get()), "KINSetLinearSolver", KINGetLinReturnFlagName);
  sun::check(KINSetJacFn(kinsol, jacobianFn), "KINSetJacFn", KINGetLinReturnFlagName);
  if (options.bounds) checkKin(KINSetConstraints(kinsol, constraints.get()), "KINSetConstraints");
  checkKin(KINSetFuncNormTol(kinsol, options.tolerance), "KINSetFuncNormTol");
  checkKin(KINSetScaledStepTol(kinsol, 1e-14), "KINSetScaledStepTol");
  checkKin(KINSetNumMaxIters(kinsol, options.maxIterations), "KINSetNumMaxIters");
  checkKin(KINSetMaxSetupCalls(kinsol, 1), "KINSetMaxSetupCalls");  // a fresh Jacobian on every step: Newton's method
  checkKin(KINSetMaxBetaFails(kinsol, 50), "KINSetMaxBetaFails");
  checkKin(KINSetMaxNewtonStep(kinsol, 1e12), "KINSetMaxNewtonStep");  // the line search and the bounds limit the step
  if (options.progress && !options.label.empty()) std::printf("%s\n", options.label.c_str());
  result.flag = KINSol(kinsol, u.get(), KIN_LINESEARCH, uScale.get(), fScale.get());
  problem.guard.rethrow();
  if (kinsolCouldNotRun(result.flag)) checkKin(result.flag, "KINSol");
  long iterations = 0;
  checkKin(KINGetNumNonlinSolvIters(kinsol, &iterations), "KINGetNumNonlinSolvIters");
  result.iterations = iterations;
  problem.scatter(u.get());
  const std::vector<ResidualReport> worst = largest(system, scales, 10);
  result.scaledNorm = worst.empty() ? 0.0 : worst.front().scaled;
  result.converged = result.flag >= 0 && result.scaledNorm <= options.tolerance * 10;
  result.outcome = result.converged ? "converged" : sun::flagName(KINGetReturnFlagName, result.flag);
  NewtonStep last{iterations, 0, 0};
  checkKin(KINGetFuncNorm(kinsol, &last.residualNorm), "KINGetFuncNorm");
  if (iterations > 0) checkKin(KINGetStepLength(kinsol, &last.stepLength), "KINGetStepLength");
  // The setups recorded the states before each step; the end is a row of its own.
  if (problem.history.empty() || problem.history.back().iteration != iterations) problem.history.push_back(last);
  if (options.progress) {
    printStep(last);
    std::printf("  %s after %ld steps, largest scaled residual %.3e\n", result.outcome.c_str(), iterations,
                result.scaledNorm);
  }
  result.history = std::move(problem.history);
  if (!result.converged) result.worst = worst;
  result.residualEvaluations = problem.residuals;
  result.jacobianEvaluations = problem.jacobians;
  result.modelSeconds = problem.modelSeconds;
  if (scaled) {
    result.linearSeconds = ownKlu->seconds();
    result.refactorSeconds = ownKlu->refactorSeconds();
    result.linear = {lu.analyses(), lu.factorisations(), lu.refactorisations(), lu.conditionEstimates(), lu.solves()};
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace reformer::host
