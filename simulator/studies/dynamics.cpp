/*
 * Turns a steady system into a differential-algebraic one by giving chosen rows an accumulation
 * term, then integrates it in time with IDA. `DaeForm` fixes the merged sparsity pattern once and
 * afterwards only fills values. `transient` hands IDA callbacks that reach the `DaeForm`, the
 * statistics and an exception guard through one `Run` object, which has to outlive IDA's memory.
 * Initial values are made consistent when λ changes or the caller asks, after which IDA advances
 * one internal step at a time and the outputs each step has passed are recorded. The remaining
 * functions tabulate the results.
 */
#include "dynamics.hpp"

#include "sparse/klu_linear_solver.hpp"
#include "sparse/klu.hpp"
#include "support/sundials_handles.hpp"

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace reformer::studies {

DaeForm::DaeForm(ParameterisedSystem& system, std::vector<DifferentialRow> differential)
    : system_(system), differential_(std::move(differential)) {
  const sparse::Csc& p = system.pattern();
  const int64_t n = p.columns;
  isDifferential_.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<char> rowUsed(static_cast<std::size_t>(n), 0);
  std::vector<std::vector<int64_t>> extra(static_cast<std::size_t>(n));  // rows added per column
  for (const DifferentialRow& d : differential_) {
    // The range test comes first because the checks after it index by row and column. Allowing
    // each row and each column once leaves at most one mass entry in any row or column.
    if (d.row < 0 || d.row >= n || d.column < 0 || d.column >= n)
      throw std::invalid_argument("differential row out of range: row " + std::to_string(d.row) +
                                  ", column " + std::to_string(d.column));
    if (rowUsed[static_cast<std::size_t>(d.row)] || isDifferential_[static_cast<std::size_t>(d.column)] != 0)
      throw std::invalid_argument("differential row or state named twice: " + system.rowName(d.row) + ", " +
                                  system.columnName(d.column));
    // NaN compares unequal to zero and passes the first test; `isfinite` catches it. `transient`
    // divides by the mass, so zero cannot be allowed.
    if (!(d.mass != 0) || !std::isfinite(d.mass))
      throw std::invalid_argument("differential row with zero mass: " + system.rowName(d.row));
    rowUsed[static_cast<std::size_t>(d.row)] = 1;
    isDifferential_[static_cast<std::size_t>(d.column)] = 1.0;
    // A position the system already has is shared with the mass term; only missing ones are added.
    if (p.slot(d.row, d.column) < 0) extra[static_cast<std::size_t>(d.column)].push_back(d.row);
  }
  pattern_.rows = pattern_.columns = n;
  pattern_.columnStart.assign(1, 0);
  systemSlot_.resize(static_cast<std::size_t>(p.nonZeros()));
  for (int64_t j = 0; j < n; ++j) {
    std::vector<int64_t>& added = extra[static_cast<std::size_t>(j)];
    // Merges two ascending row lists, relying on the system's rows being sorted within each
    // column. System rows {0, 3} with added rows {1, 5} become {0, 1, 3, 5}, and the system's
    // slots 0 and 1 map to 0 and 2.
    std::sort(added.begin(), added.end());
    auto a = added.begin();
    for (int64_t k = p.columnStart[static_cast<std::size_t>(j)]; k < p.columnStart[static_cast<std::size_t>(j + 1)];
         ++k) {
      const int64_t r = p.rowIndex[static_cast<std::size_t>(k)];
      for (; a != added.end() && *a < r; ++a) pattern_.rowIndex.push_back(*a);
      systemSlot_[static_cast<std::size_t>(k)] = pattern_.nonZeros();
      pattern_.rowIndex.push_back(r);
    }
    for (; a != added.end(); ++a) pattern_.rowIndex.push_back(*a);
    pattern_.columnStart.push_back(pattern_.nonZeros());
  }
  // Looked up only now, since a slot's number is settled once all earlier columns have been
  // merged.
  for (const DifferentialRow& d : differential_) massSlot_.push_back(pattern_.slot(d.row, d.column));
  values_.resize(static_cast<std::size_t>(p.nonZeros()));
}

void DaeForm::residuals(const double* y, const double* yp, double lambda, double* g) {
  system_.residuals(y, lambda, g);
  // The minus sign makes G = 0 equivalent to m·y' = F on these rows; the others keep the system's
  // residual unchanged.
  for (const DifferentialRow& d : differential_)
    g[d.row] -= d.mass * yp[d.column];
}

void DaeForm::iterationMatrix(const double* y, double lambda, double cj, double* values) {
  system_.jacobian(y, lambda, values_.data());
  // Added positions receive nothing from the system's Jacobian, so they must start at zero. The
  // mass terms have to follow the copy, which assigns and would overwrite them. An entry of 3 with
  // mass 2 and cj = 10 ends as 3 - 20 = -17.
  std::fill(values, values + pattern_.nonZeros(), 0.0);
  for (std::size_t k = 0; k < values_.size(); ++k) values[systemSlot_[k]] = values_[k];
  for (std::size_t i = 0; i < differential_.size(); ++i)
    values[massSlot_[i]] -= cj * differential_[i].mass;
}

namespace {

namespace sun = support::sundials;

using Clock = std::chrono::steady_clock;

// What IDA's callbacks reach through their user data: every one of them, and
// the linear solver, runs its body through `guard`.
struct Run {
  DaeForm& dae;
  double lambda;
  TransientStatistics& stats;
  // The latest message from IDA; each new one replaces it.
  std::string message;
  sun::CallbackGuard guard;
};

int residualFn(realtype, N_Vector yy, N_Vector yp, N_Vector rr, void* user) {
  Run& run = *static_cast<Run*>(user);
  // An exception must not unwind through IDA's C code, so the guard holds it until
  // `afterCallbacks` rethrows it.
  return run.guard([&] {
    const auto t0 = Clock::now();
    double* r = N_VGetArrayPointer(rr);
    run.dae.residuals(N_VGetArrayPointer(yy), N_VGetArrayPointer(yp), run.lambda, r);
    run.stats.residualSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    // One NaN or infinity would spoil the norms IDA judges convergence by, so the entries are
    // tested before it sees them.
    const auto n = N_VGetLength(rr);
    for (sunindextype i = 0; i < n; ++i)
      if (!std::isfinite(r[i])) return 1;  // recoverable: IDA cuts the step
    return 0;
  });
}

int jacobianFn(realtype, realtype cj, N_Vector yy, N_Vector, N_Vector, SUNMatrix J, void* user, N_Vector,
               N_Vector, N_Vector) {
  Run& run = *static_cast<Run*>(user);
  return run.guard([&] {
    const auto t0 = Clock::now();
    const sparse::Csc& p = run.dae.pattern();
    // The indices are written on every call, not just the values: IDA zeroes the matrix
    // beforehand, and for a sparse matrix that clears the index arrays too.
    std::copy(p.columnStart.begin(), p.columnStart.end(), SUNSparseMatrix_IndexPointers(J));
    std::copy(p.rowIndex.begin(), p.rowIndex.end(), SUNSparseMatrix_IndexValues(J));
    run.dae.iterationMatrix(N_VGetArrayPointer(yy), run.lambda, cj, SUNSparseMatrix_Data(J));
    run.stats.jacobianSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return 0;
  });
}

void errorFn(int, const char* module, const char* function, char* msg, void* user) {
  Run& run = *static_cast<Run*>(user);
  run.guard([&] {
    // Building the string can throw, which is why even this handler runs inside the guard.
    run.message = std::string(module) + "." + function + ": " + msg;
    return 0;
  });
}

// "<function> failed: <code's name>", with IDA's last message.
void check(int flag, const char* function, const Run& run, sun::FlagNamer namer = IDAGetReturnFlagName) {
  // IDA's positive codes are warnings or notices, such as reaching the stop time, and pass. The
  // linear solver interface numbers its codes separately, hence the choice of `namer`.
  if (flag < 0)
    throw std::runtime_error(std::string(function) + " failed: " + sun::flagName(namer, flag) +
                             (run.message.empty() ? "" : ": " + run.message));
}

// IDACalcIC's and IDASolve's failures are the run's outcome (reported in the
// result), but for these, which say that IDA itself could not run.
bool idaCouldNotRun(int flag) {
  return flag == IDA_MEM_NULL || flag == IDA_NO_MALLOC || flag == IDA_MEM_FAIL || flag == IDA_LINIT_FAIL ||
         flag == IDA_VECTOROP_ERR || flag == IDA_CONTEXT_ERR;
}

// After a call that may run the callbacks: their exception first, then a
// failure of IDA itself.
void afterCallbacks(Run& run, int flag, const char* function) {
  // When a callback threw, IDA's flag is merely a consequence, and reporting it first would hide
  // the cause.
  run.guard.rethrow();
  if (idaCouldNotRun(flag)) check(flag, function, run);
}

}  // namespace

TransientResult transient(DaeForm& dae, const std::vector<double>& steady, const TransientOptions& options) {
  ParameterisedSystem& system = dae.system();
  const int64_t n = system.size();
  if (static_cast<int64_t>(steady.size()) != n) throw std::invalid_argument("steady state of the wrong size");
  if (!(options.until > 0) || options.outputs < 1) throw std::invalid_argument("transient needs until > 0 and outputs >= 1");
  const auto start = Clock::now();
  TransientResult result;
  TransientStatistics& stats = result.statistics;
  // Outlives the SUNDIALS objects that use it. The analysis of this pattern
  // comes from the process's store: a second transient of the same system
  // (a study of several steps, Python) analyses nothing.
  sparse::KluOptions luOptions;
  luOptions.shareAnalysis = true;
  sparse::Klu lu(dae.pattern(), luOptions);
  // IDA keeps the address of this object for its callbacks, so it is declared before IDA's memory
  // and destroyed after it.
  Run run{dae, options.after, stats, {}, {}};

  // Freed in the reverse order: IDA's memory first, the context last.
  const sun::Context context = sun::newContext();
  const sun::Vector yVec = sun::newSerialVector(n, context), ypVec = sun::newSerialVector(n, context),
                    id = sun::newSerialVector(n, context), atol = sun::newSerialVector(n, context),
                    out = sun::newSerialVector(n, context);
  double* y = N_VGetArrayPointer(yVec.get());
  double* yp = N_VGetArrayPointer(ypVec.get());
  std::copy(steady.begin(), steady.end(), y);
  std::copy(dae.isDifferential().begin(), dae.isDifferential().end(), N_VGetArrayPointer(id.get()));
  // Scaled per unknown: with the default 1e-8, an unknown of typical value 500 gets a tolerance of
  // 5e-6.
  for (int64_t j = 0; j < n; ++j) N_VGetArrayPointer(atol.get())[j] = options.absoluteTolerance * system.typical(j);
  // Rates from the differential rows at the steady state's y and the new λ:
  // zero without a step, and IDACalcIC's first guess with one.
  std::vector<double> f(static_cast<std::size_t>(n));
  system.residuals(y, options.after, f.data());
  N_VConst(0.0, ypVec.get());
  // On a differential row G = 0 gives y' = F/m directly. Algebraic unknowns keep the zero rate set
  // above.
  for (const DifferentialRow& d : dae.differential()) yp[d.column] = f[static_cast<std::size_t>(d.row)] / d.mass;

  const sparse::Csc& p = dae.pattern();
  // Allocated for exactly the entries of the merged pattern, which is what `jacobianFn` copies in.
  const sun::Matrix matrix =
      sun::own<sun::Matrix>(SUNSparseMatrix(n, n, p.nonZeros(), CSC_MAT, context.get()), "SUNSparseMatrix");
  // KLU through SparseLu on the DAE's pattern: one symbolic analysis for the
  // run, refactorisations on it while the pivots hold.
  const sparse::KluLinearSolver solver(lu, run.guard, context.get());
  const sun::Memory<IDAFree> memory = sun::own<sun::Memory<IDAFree>>(IDACreate(context.get()), "IDACreate");
  void* ida = memory.get();
  // Installed ahead of the other settings so that a failure in any of them already has its message
  // in `run`.
  check(IDASetErrHandlerFn(ida, errorFn, &run), "IDASetErrHandlerFn", run);
  check(IDAInit(ida, residualFn, 0.0, yVec.get(), ypVec.get()), "IDAInit", run);
  check(IDASetUserData(ida, &run), "IDASetUserData", run);
  check(IDASVtolerances(ida, options.relativeTolerance, atol.get()), "IDASVtolerances", run);
  // Has to come before IDASetJacFn, which needs the linear solver interface in place.
  check(IDASetLinearSolver(ida, solver.get(), matrix.get()), "IDASetLinearSolver", run, IDAGetLinReturnFlagName);
  check(IDASetJacFn(ida, jacobianFn), "IDASetJacFn", run, IDAGetLinReturnFlagName);
  // IDACalcIC needs this marking to tell the states it must hold from the algebraic unknowns it
  // may change.
  check(IDASetId(ida, id.get()), "IDASetId", run);
  check(IDASetMaxNumSteps(ida, options.maxSteps), "IDASetMaxNumSteps", run);
  // Keeps IDA from stepping beyond `until`, so the final output is a computed point and not an
  // interpolated one.
  check(IDASetStopTime(ida, options.until), "IDASetStopTime", run);

  if (options.after != options.before || options.computeInitial) {
    // Holds the differential unknowns and solves for their rates and the algebraic unknowns. The
    // last argument only tells IDA the direction and rough scale of time; the first output
    // interval serves, 0.1 for until = 10 and 100 outputs.
    const int flag = IDACalcIC(ida, IDA_YA_YDP_INIT, options.until / options.outputs);
    afterCallbacks(run, flag, "IDACalcIC");
    // Returns before anything is recorded: `times` and `states` are empty, and apart from the
    // timings the statistics keep their initial values.
    if (flag < 0) {
      result.failure = "no consistent initial values: " + run.message;
      stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      return result;
    }
    // IDA corrects its own copies, so they are fetched back into `y` and `yp` before either is
    // recorded.
    check(IDAGetConsistentIC(ida, yVec.get(), ypVec.get()), "IDAGetConsistentIC", run);
  }
  result.initialRate.assign(yp, yp + n);
  auto record = [&](double t, const double* values) {
    // Times and states grow together, so equal indices belong together even in a run that stops
    // early.
    result.times.push_back(t);
    result.states.emplace_back(values, values + n);
    if (!options.observer) return;
    const auto t0 = Clock::now();
    options.observer(t, values);
    stats.observerSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  record(0.0, y);

  int next = 1;
  double t = 0;
  // Starting values that any real step replaces: IDA's order is at most 5. They are reset after
  // the loop if no step succeeded.
  stats.minStep = INFINITY;
  stats.minOrder = 6;
  while (next <= options.outputs) {
    // One-step mode returns after every internal step, which lets the step size and order extremes
    // cover them all.
    const int flag = IDASolve(ida, options.until, &t, yVec.get(), ypVec.get(), IDA_ONE_STEP);
    afterCallbacks(run, flag, "IDASolve");
    // Leaves the loop rather than the function, so the outputs so far are kept and the counters
    // below are still read.
    if (flag < 0) {
      result.failure = run.message.empty() ? "IDASolve failed (" + std::to_string(flag) + ")" : run.message;
      break;
    }
    double h = 0;
    int order = 0;
    check(IDAGetLastStep(ida, &h), "IDAGetLastStep", run);
    check(IDAGetLastOrder(ida, &order), "IDAGetLastOrder", run);
    stats.minStep = std::min(stats.minStep, h);
    stats.maxStep = std::max(stats.maxStep, h);
    stats.minOrder = std::min(stats.minOrder, order);
    stats.maxOrder = std::max(stats.maxOrder, order);
    // One step may pass several outputs. With until = 10 and 100 outputs, a step from 0.25 to 0.47
    // records 0.3 and 0.4 and stops at 0.5. This has to happen before the next step, because
    // IDAGetDky interpolates only within the last one.
    for (; next <= options.outputs; ++next) {
      // The last output is `until` itself, so rounding in the product cannot put it beyond the
      // stop time and leave it unrecorded.
      const double tout = next == options.outputs ? options.until : options.until * next / options.outputs;
      if (tout > t) break;
      if (tout == t) {
        record(tout, y);
      } else {
        check(IDAGetDky(ida, tout, 0, out.get()), "IDAGetDky", run);
        record(tout, N_VGetArrayPointer(out.get()));
      }
    }
    if (flag == IDA_TSTOP_RETURN) break;
  }
  // `next` passes `outputs` only once the last output has been recorded.
  result.completed = next > options.outputs;
  // An order still at 6 means no step succeeded, so the placeholders become zeros instead of
  // reaching the statistics.
  if (stats.minOrder > 5) stats.minOrder = 0, stats.minStep = 0;

  check(IDAGetNumSteps(ida, &stats.steps), "IDAGetNumSteps", run);
  check(IDAGetNumResEvals(ida, &stats.residualEvaluations), "IDAGetNumResEvals", run);
  check(IDAGetNumJacEvals(ida, &stats.jacobianEvaluations), "IDAGetNumJacEvals", run, IDAGetLinReturnFlagName);
  check(IDAGetNumNonlinSolvIters(ida, &stats.nonlinearIterations), "IDAGetNumNonlinSolvIters", run);
  check(IDAGetNumNonlinSolvConvFails(ida, &stats.nonlinearFailures), "IDAGetNumNonlinSolvConvFails", run);
  check(IDAGetNumErrTestFails(ida, &stats.errorTestFailures), "IDAGetNumErrTestFails", run);
  check(IDAGetNumLinSolvSetups(ida, &stats.linearSetups), "IDAGetNumLinSolvSetups", run);
  check(IDAGetActualInitStep(ida, &stats.initialStep), "IDAGetActualInitStep", run);
  check(IDAGetLastStep(ida, &stats.lastStep), "IDAGetLastStep", run);
  check(IDAGetLastOrder(ida, &stats.lastOrder), "IDAGetLastOrder", run);
  // Counted by the KLU object, not by IDA. The analysis count can be zero when the shared store
  // already held this pattern.
  stats.analyses = lu.analyses();
  stats.factorisations = lu.factorisations();
  stats.refactorisations = lu.refactorisations();
  stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

Table transientTable(const TransientResult& result, const Column& time,
                     const std::vector<std::pair<Column, int64_t>>& unknowns) {
  std::vector<Column> columns{time};
  for (const auto& u : unknowns) columns.push_back(u.first);
  Table table(std::move(columns));
  // A run that failed part way gives rows up to its last recorded output. The unknowns' indices
  // are used unchecked.
  for (std::size_t i = 0; i < result.times.size(); ++i) {
    std::vector<Table::Cell> row{result.times[i]};
    for (const auto& u : unknowns) row.push_back(result.states[i][static_cast<std::size_t>(u.second)]);
    table.addRow(std::move(row));
  }
  return table;
}

Table statisticsTable(const TransientStatistics& s, const std::string& timeUnit) {
  Table table({{"quantity", ""}, {"value", ""}, {"unit", ""}});
  // Every figure is stored as a double, counts included, so the value column has one type. Step
  // sizes are in the system's time unit, while the timings are wall-clock seconds.
  auto add = [&](const char* name, double value, const std::string& unit) {
    table.addRow({std::string(name), value, unit});
  };
  add("steps", static_cast<double>(s.steps), "");
  add("residual_evaluations", static_cast<double>(s.residualEvaluations), "");
  add("jacobian_evaluations", static_cast<double>(s.jacobianEvaluations), "");
  add("nonlinear_iterations", static_cast<double>(s.nonlinearIterations), "");
  add("nonlinear_failures", static_cast<double>(s.nonlinearFailures), "");
  add("error_test_failures", static_cast<double>(s.errorTestFailures), "");
  add("linear_setups", static_cast<double>(s.linearSetups), "");
  add("symbolic_analyses", static_cast<double>(s.analyses), "");
  add("numeric_factorisations", static_cast<double>(s.factorisations), "");
  add("refactorisations", static_cast<double>(s.refactorisations), "");
  add("min_order", s.minOrder, "");
  add("max_order", s.maxOrder, "");
  add("last_order", s.lastOrder, "");
  add("initial_step", s.initialStep, timeUnit);
  add("min_step", s.minStep, timeUnit);
  add("max_step", s.maxStep, timeUnit);
  add("last_step", s.lastStep, timeUnit);
  add("seconds", s.seconds, "s");
  add("residual_seconds", s.residualSeconds, "s");
  add("jacobian_seconds", s.jacobianSeconds, "s");
  add("observer_seconds", s.observerSeconds, "s");
  return table;
}

}  // namespace reformer::studies
