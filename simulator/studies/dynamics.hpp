// Dynamics of a ParameterisedSystem as a semi-explicit index-1 DAE: some
// rows get an accumulation term, m·dy_c/dt = F_r(y, λ) (a bed's heat
// capacity W·cp on its temperature, say); every other row stays algebraic,
// 0 = F_r(y, λ). Integrated by IDA with KLU from a steady state, after a step
// change of λ at t = 0.
#pragma once

#include "parameterised_system.hpp"
#include "report/table.hpp"

#include <functional>
#include <string>
#include <vector>

namespace reformer::studies {

// m·dy_column/dt = F_row: `mass` is negative where the row is written as
// out - in rather than in - out.
struct DifferentialRow {
  int64_t row = 0, column = 0;
  double mass = 1.0;
};

// G(t, y, y') = F(y, λ) - M·y', with M zero on the algebraic rows, and its
// iteration matrix dG/dy + cj·dG/dy' on one CSC pattern: the system's, with
// the (row, column) entries of the differential rows added where missing.
class DaeForm {
 public:
  // Throws std::invalid_argument for a row or column out of range, a row or
  // a column named twice, or a zero mass.
  DaeForm(ParameterisedSystem& system, std::vector<DifferentialRow> differential);

  ParameterisedSystem& system() { return system_; }
  const sparse::Csc& pattern() const { return pattern_; }
  const std::vector<DifferentialRow>& differential() const { return differential_; }
  // 1 for a differential unknown, 0 for an algebraic one.
  const std::vector<double>& isDifferential() const { return isDifferential_; }

  void residuals(const double* y, const double* yp, double lambda, double* g);
  void iterationMatrix(const double* y, double lambda, double cj, double* values);

 private:
  ParameterisedSystem& system_;
  std::vector<DifferentialRow> differential_;
  sparse::Csc pattern_;
  std::vector<int64_t> systemSlot_;  // system pattern slot -> slot here
  std::vector<int64_t> massSlot_;    // per differential row: slot of (row, column)
  std::vector<double> isDifferential_, values_;
};

struct TransientOptions {
  double before = 0;  // λ of the steady state, before t = 0
  double after = 0;   // λ from t = 0 on
  double until = 1;   // end time, in the system's time unit
  int outputs = 100;  // output times until·k/outputs, k = 0..outputs
  double relativeTolerance = 1e-6;
  double absoluteTolerance = 1e-8;  // times each unknown's typical value
  // Consistent values by IDACalcIC even without a step (with a step they
  // are always computed: the algebraic unknowns jump, the states do not).
  bool computeInitial = false;
  long maxSteps = 100000;
  // Called at each output time with the unknowns there.
  std::function<void(double t, const double* y)> observer;
};

struct TransientStatistics {
  long steps = 0, residualEvaluations = 0, jacobianEvaluations = 0;
  long nonlinearIterations = 0, nonlinearFailures = 0, errorTestFailures = 0, linearSetups = 0;
  long analyses = 0, factorisations = 0, refactorisations = 0;  // of KLU
  int minOrder = 0, maxOrder = 0, lastOrder = 0;
  double initialStep = 0, minStep = 0, maxStep = 0, lastStep = 0;
  double seconds = 0, residualSeconds = 0, jacobianSeconds = 0;
  double observerSeconds = 0;  // in the caller's observer, part of seconds
};

struct TransientResult {
  bool completed = false;
  std::string failure;  // IDA's message when it stopped early
  std::vector<double> times;
  std::vector<std::vector<double>> states;  // unknowns at each output time
  std::vector<double> initialRate;          // y' at t = 0, consistent
  TransientStatistics statistics;
};

// From the steady state y(0-) = steady (solved at options.before), with λ
// stepped to options.after at t = 0. IDA failing to integrate is reported in
// the result; an exception of the system's or the observer's reaches the
// caller as thrown, and IDA failing to run at all throws std::runtime_error
// naming the IDA function and its return code.
TransientResult transient(DaeForm& dae, const std::vector<double>& steady, const TransientOptions& options);

// Time, then the named unknowns at each output time.
Table transientTable(const TransientResult& result, const Column& time,
                     const std::vector<std::pair<Column, int64_t>>& unknowns);
// The integrator's statistics, one row per figure.
Table statisticsTable(const TransientStatistics& s, const std::string& timeUnit);

}  // namespace reformer::studies
