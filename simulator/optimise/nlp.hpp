// A nonlinear programme over an equation-oriented model, solved by Ipopt:
//   minimise (or maximise) objective(x)
//   subject to F(x) = 0                (the model's equations)
//              lower_k <= g_k(x) <= upper_k   (named inequality constraints)
//              column bounds            (the model's, overridden per column)
// The Hessian is Ipopt's limited-memory approximation: the model gives first
// derivatives only.
#pragma once

#include "equation_model.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reformer::optimise {

struct Constraint {
  Function function;
  Range range;  // a one-sided constraint leaves the other side unbounded
};

struct Problem {
  EquationModel* model = nullptr;
  Function objective;
  bool maximise = false;
  std::vector<Constraint> constraints;
  // Bounds that replace the model's for some columns: the decisions' ranges,
  // and lower == upper to hold a column at a value.
  std::map<int64_t, Range> ranges;
  std::vector<double> start;  // one value per column
};

struct Iteration {
  int index = 0;
  bool restoration = false;
  double objective = 0;        // as stated (maximised objectives are not negated)
  double infeasibility = 0;    // largest constraint violation
  double dualInfeasibility = 0;
  double mu = 0;
  double stepNorm = 0;         // largest entry of the primal step
  double stepLength = 0;       // fraction of the step taken
};

struct Options {
  double tolerance = 1e-8;
  double acceptableTolerance = 1e-6;  // where Ipopt may stop at the acceptable level (Ipopt's default)
  int maxIterations = 500;
  bool progress = false;      // one line per iteration on stderr
  bool modelScaling = false;  // scale by the model's typical magnitudes (else gradient-based)
  double activeTolerance = 1e-6;  // relative distance to a limit that counts as active
  int printLevel = 0;         // Ipopt's own output
  // From a solved point: how far Ipopt pushes the start inside its bounds,
  // and its first barrier parameter (Ipopt's defaults 0.01 and 0.1); a
  // monotone barrier keeps it from rising again (Ipopt's default with the
  // limited-memory Hessian is adaptive).
  double boundPush = 0.01;
  double muInit = 0.1;
  bool monotoneBarrier = false;
  // Further Ipopt options by name, as text: "print_timing_statistics" "yes".
  std::vector<std::pair<std::string, std::string>> ipopt;
  // Called after every iteration with its row of the history and Ipopt's
  // current point (one value per column of the model; empty in Ipopt's
  // restoration phase); returning a reason stops Ipopt there as solved, and
  // the reason is the result's `stoppedBy`.
  std::function<std::string(const Iteration&, const std::vector<double>& x)> onIteration;
};

// A constraint, column bound or equation at its limit (or past it).
struct Limit {
  enum class Kind { Equation, Constraint, Bound };
  Kind kind = Kind::Constraint;
  std::string name;
  bool upper = false;     // the upper side of its range (or equation: residual > 0)
  bool equality = false;  // a constraint held at one value (reported once, as its upper side)
  double value = 0;       // the constraint's, column's or residual's value
  double limit = 0;       // the bound it sits at
  double violation = 0;   // how far past the limit (0 when active only)
  // Change of the objective per unit relaxation of the limit (raising an
  // upper bound, lowering a lower one), from the multiplier.
  double relaxationValue = 0;
};

struct Result {
  int status = 0;              // Ipopt's ApplicationReturnStatus
  std::string statusName;
  // Which test ended the run: Ipopt's tolerance, its acceptable level, its
  // iteration limit, ..., or the reason Options::onIteration gave.
  std::string stoppedBy;
  bool success = false;        // solved, to tolerance or to the acceptable level
  double objective = 0;        // as stated
  std::vector<double> x;
  // Ipopt's multipliers of the minimised form: its Lagrangian is
  // sign * objective + lambda . (F, g) - zLower . x + zUpper . x, with
  // sign = -1 for a maximised objective.
  std::vector<double> equationMultipliers, constraintMultipliers, zLower, zUpper;
  std::vector<double> constraintValues;
  std::vector<Limit> active;   // constraints and bounds at their limits at the end
  // When the problem failed: what stands in its way, worst first. For an
  // infeasible problem these are the constraints that would have to
  // be relaxed, and by how much, with the model's equations held exactly.
  std::vector<Limit> binding;
  std::vector<Iteration> history;
  int iterations = 0;
  double seconds = 0;
  long jacobianEvaluations = 0;
};

Result solve(const Problem& problem, const Options& options = {});

// Whether Ipopt knows an option of this name (the options Options::ipopt
// may carry).
bool isIpoptOption(const std::string& name);

// The KKT conditions of a result, evaluated from the model and the
// constraints directly (not from what Ipopt was given): the largest entry of
// the Lagrangian's gradient, the largest equation or constraint violation,
// and the largest product of a multiplier with its distance to its bound.
struct Kkt {
  double stationarity = 0, feasibility = 0, complementarity = 0;
  std::string worstStationarity;  // column with the largest gradient entry
};
// Scaled: each column's entry times its typical magnitude, each equation's
// residual over its row's typical magnitude (the terms Ipopt's tolerance is on
// with the model's scaling).
Kkt kkt(const Problem& problem, const Result& result, bool scaled = false);

// The constraint Jacobian exactly as Ipopt receives it, audited by the
// diagnostics engine against central differences of the constraints it
// receives at x (one-sided at a bound), each column in units of its size
// max(|x|, typical): the entries whose error, |given - differenced| over max(|given|,
// |differenced|, floor x the row's largest entry), exceeds tolerance, and
// the differenced entries missing from the structure, worst first, named by
// row and column.
struct JacobianMismatch {
  std::string row, column;
  double given = 0, differenced = 0, error = 0;
  bool inStructure = true;
};
struct JacobianAudit {
  long entries = 0;     // structure entries checked (repeated positions once)
  std::string failure;  // why the audit could not be done (empty when done)
  std::vector<JacobianMismatch> mismatches;
};
JacobianAudit auditJacobian(const Problem& problem, const std::vector<double>& x,
                            double tolerance = 1e-4, double floor = 1e-6);

}  // namespace reformer::optimise
