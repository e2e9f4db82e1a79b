/*
 * Solves an optimisation problem over an EquationModel with Ipopt and checks the outcome. solve()
 * validates the problem, wraps it in a ModelNlp, runs Ipopt, copies the final point into a Result
 * and lists the limits that are active; if the problem was found infeasible, a second ModelNlp
 * with slacks finds which constraints cannot be met. Ipopt minimises, so a maximised objective is
 * negated on the way in and turned back on the way out, while multipliers stay those of the
 * minimised form. Rows run equations first, then constraints; slack columns follow the model's.
 * kkt() and auditJacobian() check a result and the derivatives separately.
 */
#include "nlp.hpp"

#include "analysis/engine.hpp"

#include <IpIpoptApplication.hpp>
#include <IpIpoptCalculatedQuantities.hpp>
#include <IpIpoptData.hpp>
#include <IpOrigIpoptNLP.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>
#include <IpTNLPAdapter.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace reformer::optimise {

// The value reads x by column number, but the gradient is packed: entry k belongs to columns[k].
// With columns {4, 7}, coefficients {2, -1} and constant 3, x[4] = 5 and x[7] = 1 give 10 - 1 + 3
// = 12 and the gradient {2, -1}.
Function linearFunction(std::string name, std::vector<int64_t> columns,
                        std::vector<double> coefficients, double constant) {
  if (columns.size() != coefficients.size())
    throw std::invalid_argument(name + ": one coefficient per column");
  Function f;
  f.name = std::move(name);
  f.columns = columns;
  f.value = [columns, coefficients, constant](const double* x) {
    double sum = constant;
    for (std::size_t k = 0; k < columns.size(); ++k)
      sum += coefficients[k] * x[columns[k]];
    return sum;
  };
  f.gradient = [coefficients](const double*, double* g) {
    std::copy(coefficients.begin(), coefficients.end(), g);
  };
  return f;
}

// Searches the names in column order and gives the first match, or -1 when there is none, so
// callers must test the result before using it as an index.
int64_t findColumn(const EquationModel& model, const std::string& name) {
  for (int64_t j = 0; j < model.columns(); ++j)
    if (model.columnName(j) == name) return j;
  return -1;
}

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Ipopt's infinity.
constexpr double ipoptInfinity = 1e19;
// Ipopt takes a bound at or beyond 1e19 in size as absent. An infinite bound becomes 2e19, which
// is finite and still past that mark; ordinary bounds pass unchanged.
double toIpopt(double bound) {
  return std::clamp(bound, -2 * ipoptInfinity, 2 * ipoptInfinity);
}

// A status without a case of its own reads as Internal_Error.
const char* statusName(int status) {
  switch (status) {
    case Ipopt::Solve_Succeeded: return "Solve_Succeeded";
    case Ipopt::Solved_To_Acceptable_Level: return "Solved_To_Acceptable_Level";
    case Ipopt::Infeasible_Problem_Detected: return "Infeasible_Problem_Detected";
    case Ipopt::Search_Direction_Becomes_Too_Small: return "Search_Direction_Becomes_Too_Small";
    case Ipopt::Diverging_Iterates: return "Diverging_Iterates";
    case Ipopt::User_Requested_Stop: return "User_Requested_Stop";
    case Ipopt::Feasible_Point_Found: return "Feasible_Point_Found";
    case Ipopt::Maximum_Iterations_Exceeded: return "Maximum_Iterations_Exceeded";
    case Ipopt::Restoration_Failed: return "Restoration_Failed";
    case Ipopt::Error_In_Step_Computation: return "Error_In_Step_Computation";
    case Ipopt::Maximum_CpuTime_Exceeded: return "Maximum_CpuTime_Exceeded";
    case Ipopt::Not_Enough_Degrees_Of_Freedom: return "Not_Enough_Degrees_Of_Freedom";
    case Ipopt::Invalid_Problem_Definition: return "Invalid_Problem_Definition";
    case Ipopt::Invalid_Option: return "Invalid_Option";
    case Ipopt::Invalid_Number_Detected: return "Invalid_Number_Detected";
    case Ipopt::Unrecoverable_Exception: return "Unrecoverable_Exception";
    case Ipopt::NonIpopt_Exception_Thrown: return "NonIpopt_Exception_Thrown";
    case Ipopt::Insufficient_Memory: return "Insufficient_Memory";
    default: return "Internal_Error";
  }
}

// The test that ended a run Ipopt ended itself.
std::string stopReason(int status, const Options& o) {
  char text[160];
  switch (status) {
    case Ipopt::Solve_Succeeded:
      std::snprintf(text, sizeof text, "Ipopt's optimality test: the scaled KKT error within tol %g", o.tolerance);
      return text;
    case Ipopt::Solved_To_Acceptable_Level:
      std::snprintf(text, sizeof text,
                    "Ipopt's acceptable level: the scaled KKT error within acceptable_tol %g on consecutive iterations",
                    o.acceptableTolerance);
      return text;
    case Ipopt::Maximum_Iterations_Exceeded:
      std::snprintf(text, sizeof text, "the iteration limit (%d) before any convergence test was met", o.maxIterations);
      return text;
    // No limit or tolerance explains the other endings, so the status name alone is the reason.
    default: return statusName(status);
  }
}

// A range given in the problem replaces the model's own; the two are not intersected. With a model
// range of 0 to infinity and a problem range of -5 to 10, the column may go down to -5.
Range columnRange(const Problem& p, int64_t j) {
  const auto it = p.ranges.find(j);
  return it != p.ranges.end() ? it->second : p.model->columnRange(j);
}

// The size against which a limit's tolerance and scaling are measured: the larger finite limit in
// absolute value, but at least 1. A range of 0 to 50 gives 50, one from 0.1 to 0.2 gives 1, and
// one without finite limits gives 1, so dividing by it is always possible.
double limitScale(const Range& r) {
  double s = 1.0;
  if (std::isfinite(r.lower)) s = std::max(s, std::abs(r.lower));
  if (std::isfinite(r.upper)) s = std::max(s, std::abs(r.upper));
  return s;
}

// Throws std::invalid_argument before Ipopt or the model's evaluations see a malformed problem.
// The code after it indexes with these sizes and columns without testing them again.
void checkProblem(const Problem& p) {
  if (!p.model) throw std::invalid_argument("problem without a model");
  const int64_t n = p.model->columns();
  if (static_cast<int64_t>(p.start.size()) != n)
    throw std::invalid_argument("the start needs one value per column");
  const sparse::Csc& pat = p.model->pattern();
  if (pat.rows != p.model->rows() || pat.columns != n ||
      static_cast<int64_t>(pat.columnStart.size()) != n + 1)
    throw std::invalid_argument("the model's pattern does not match its rows and columns");
  auto checkFunction = [n](const Function& f) {
    if (!f.value || !f.gradient) throw std::invalid_argument(f.name + ": no value or gradient");
    // Sorted on a copy, since the order of f.columns is the order of the gradient's entries. A
    // repeated column is refused because eval_grad_f assigns each entry, so the second would
    // overwrite the first; distinct columns in range also mean that a gradient never has more than
    // n entries.
    std::vector<int64_t> sorted = f.columns;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      throw std::invalid_argument(f.name + ": a column appears twice");
    for (int64_t j : sorted)
      if (j < 0 || j >= n) throw std::invalid_argument(f.name + ": column out of range");
  };
  checkFunction(p.objective);
  for (const Constraint& c : p.constraints) checkFunction(c.function);
  for (const auto& [j, r] : p.ranges)
    if (j < 0 || j >= n) throw std::invalid_argument("range for a column out of range");
}

// The NLP Ipopt sees. In elastic form every finite side of every inequality
// constraint gets a non-negative slack, and the objective is their weighted
// sum: its optimum tells which constraints an infeasible problem
// cannot meet, with the model's equations held exactly.
class ModelNlp : public Ipopt::TNLP {
 public:
  // Keeps references to the problem and the options, which must therefore outlive the object.
  // `start` replaces the problem's start when given; its first columns_ values are used. The
  // elastic form minimises its slacks whatever the problem's sense, which is why its sign stays
  // +1.
  ModelNlp(const Problem& problem, const Options& options, bool elastic,
           const std::vector<double>* start = nullptr)
      : p_(problem), o_(options), elastic_(elastic), model_(*problem.model),
        columns_(model_.columns()), rows_(model_.rows()),
        constraints_(static_cast<int64_t>(problem.constraints.size())),
        sign_(problem.maximise && !elastic ? -1.0 : 1.0) {
    const std::vector<double>& x0 = start ? *start : problem.start;
    x0_.assign(x0.begin(), x0.begin() + columns_);
    if (elastic_) {
      for (int64_t k = 0; k < constraints_; ++k) {
        const Constraint& c = problem.constraints[static_cast<std::size_t>(k)];
        // Each slack starts at the amount by which its side is missed, so the relaxed constraints
        // hold at the start. With a lower limit of 90 and g = 85, the shortfall slack starts at 5
        // with weight 1/90, and an excess slack on an upper limit of 95 starts at 0.
        const double g = c.function.value(x0_.data());
        const double w = 1.0 / limitScale(c.range);
        if (std::isfinite(c.range.lower)) {
          slacks_.push_back({k, +1.0, w});
          x0_.push_back(std::max(0.0, c.range.lower - g));
        }
        if (std::isfinite(c.range.upper)) {
          slacks_.push_back({k, -1.0, w});
          x0_.push_back(std::max(0.0, g - c.range.upper));
        }
      }
    }
    // The structure, once: the model's compressed columns, then each
    // constraint's gradient, then the slacks.
    const sparse::Csc& pat = model_.pattern();
    for (int64_t j = 0; j < columns_; ++j)
      for (int64_t s = pat.columnStart[static_cast<std::size_t>(j)];
           s < pat.columnStart[static_cast<std::size_t>(j) + 1]; ++s) {
        iRow_.push_back(static_cast<Index>(pat.rowIndex[static_cast<std::size_t>(s)]));
        jCol_.push_back(static_cast<Index>(j));
      }
    for (int64_t k = 0; k < constraints_; ++k)
      for (int64_t j : problem.constraints[static_cast<std::size_t>(k)].function.columns) {
        iRow_.push_back(static_cast<Index>(rows_ + k));
        jCol_.push_back(static_cast<Index>(j));
      }
    for (std::size_t s = 0; s < slacks_.size(); ++s) {
      iRow_.push_back(static_cast<Index>(rows_ + slacks_[s].constraint));
      jCol_.push_back(static_cast<Index>(columns_ + static_cast<int64_t>(s)));
    }
    modelValues_.resize(static_cast<std::size_t>(pat.nonZeros()));
    // One buffer serves the objective and the constraints in turn; a size of columns_ is enough
    // for each because checkProblem refuses repeated columns.
    gradient_.resize(static_cast<std::size_t>(columns_));
  }

  Index variables() const { return static_cast<Index>(columns_ + static_cast<int64_t>(slacks_.size())); }
  Index constraintRows() const { return static_cast<Index>(rows_ + constraints_); }
  const std::vector<Index>& structureRows() const { return iRow_; }
  const std::vector<Index>& structureColumns() const { return jCol_; }
  std::string rowName(Index i) const {
    return i < rows_ ? model_.rowName(i) : p_.constraints[static_cast<std::size_t>(i - rows_)].function.name;
  }
  // A slack is named after its constraint and the side it relaxes, so that slack columns can be
  // told from the model's.
  std::string columnName(Index j) const {
    if (j < columns_) return model_.columnName(j);
    const Slack& s = slacks_[static_cast<std::size_t>(j - columns_)];
    return p_.constraints[static_cast<std::size_t>(s.constraint)].function.name +
           (s.direction > 0 ? ".shortfall" : ".excess");
  }
  const std::vector<double>& start() const { return x0_; }

  // No Hessian entries are declared, as the run uses Ipopt's limited-memory approximation and this
  // class has no second derivatives. C_STYLE makes the indices count from 0.
  bool get_nlp_info(Index& n, Index& m, Index& nnz_jac_g, Index& nnz_h_lag,
                    IndexStyleEnum& index_style) override {
    n = variables();
    m = constraintRows();
    nnz_jac_g = static_cast<Index>(iRow_.size());
    nnz_h_lag = 0;
    index_style = C_STYLE;
    return true;
  }

  // The model's equations are rows held between 0 and 0, the constraints carry their own ranges,
  // and a slack may take any value from 0 up. A column with equal bounds is held at that value.
  bool get_bounds_info(Index n, Number* x_l, Number* x_u, Index m, Number* g_l,
                       Number* g_u) override {
    for (Index j = 0; j < n; ++j) {
      const Range r = j < columns_ ? columnRange(p_, j) : Range{0.0, unbounded};
      x_l[j] = toIpopt(r.lower);
      x_u[j] = toIpopt(r.upper);
    }
    for (Index i = 0; i < m; ++i) {
      const Range r = i < rows_ ? Range{0.0, 0.0} : p_.constraints[static_cast<std::size_t>(i - rows_)].range;
      g_l[i] = toIpopt(r.lower);
      g_u[i] = toIpopt(r.upper);
    }
    return true;
  }

  // Ipopt asks for these factors only under user scaling, which runIpopt selects when modelScaling
  // is set. A column or row is divided by its typical size: a typical 800 gives the factor 1/800,
  // so values near 800 look like 1. The objective's factor stays 1 because eval_f already applies
  // the sign.
  bool get_scaling_parameters(Number& obj_scaling, bool& use_x_scaling, Index n, Number* x_scaling,
                              bool& use_g_scaling, Index m, Number* g_scaling) override {
    obj_scaling = 1.0;
    use_x_scaling = use_g_scaling = true;
    for (Index j = 0; j < n; ++j)
      x_scaling[j] = j < columns_ ? 1.0 / model_.columnTypical(j) : 1.0;
    for (Index i = 0; i < m; ++i)
      g_scaling[i] = i < rows_ ? 1.0 / model_.rowTypical(i)
                               : 1.0 / limitScale(p_.constraints[static_cast<std::size_t>(i - rows_)].range);
    return true;
  }

  // Supplies a primal start only; a request for starting multipliers is refused, so a warm start
  // set through the Ipopt options would fail here. n counts the slacks too, and x0_ holds values
  // for them.
  bool get_starting_point(Index n, bool init_x, Number* x, bool init_z, Number*, Number*, Index,
                          bool init_lambda, Number*) override {
    if (init_z || init_lambda) return false;
    if (init_x) std::copy(x0_.begin(), x0_.begin() + n, x);
    return true;
  }

  bool eval_f(Index, const Number* x, bool, Number& obj_value) override {
    if (elastic_) {
      obj_value = 0;
      for (std::size_t s = 0; s < slacks_.size(); ++s)
        obj_value += slacks_[s].weight * x[columns_ + static_cast<int64_t>(s)];
    } else {
      obj_value = sign_ * p_.objective.value(x);
    }
    // False tells Ipopt that the point could not be evaluated, so it can try a shorter step
    // instead of working with a NaN or infinity.
    return std::isfinite(obj_value);
  }

  bool eval_grad_f(Index n, const Number* x, bool, Number* grad_f) override {
    // Ipopt wants a dense gradient, whereas a Function fills only its own columns; the others must
    // read zero.
    std::fill(grad_f, grad_f + n, 0.0);
    if (elastic_) {
      for (std::size_t s = 0; s < slacks_.size(); ++s)
        grad_f[columns_ + static_cast<int64_t>(s)] = slacks_[s].weight;
      return true;
    }
    p_.objective.gradient(x, gradient_.data());
    for (std::size_t k = 0; k < p_.objective.columns.size(); ++k)
      grad_f[p_.objective.columns[k]] = sign_ * gradient_[k];
    return true;
  }

  // Fills the equation residuals first and the constraints from rows_ on, then lets the slacks
  // move their rows: with g = 85 and a shortfall of 5, the row reads 90. An equality in elastic
  // form has a slack on each side, and both act on the same row.
  bool eval_g(Index, const Number* x, bool, Index m, Number* g) override {
    model_.residuals(x, g);
    for (int64_t k = 0; k < constraints_; ++k)
      g[rows_ + k] = p_.constraints[static_cast<std::size_t>(k)].function.value(x);
    for (std::size_t s = 0; s < slacks_.size(); ++s)
      g[rows_ + slacks_[s].constraint] += slacks_[s].direction * x[columns_ + static_cast<int64_t>(s)];
    return std::all_of(g, g + m, [](double v) { return std::isfinite(v); });
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index nele_jac, Index* iRow, Index* jCol,
                  Number* values) override {
    // Ipopt asks for the structure with a null `values`, and x may be null in that call, so
    // nothing may be evaluated before this return.
    if (!values) {
      std::copy(iRow_.begin(), iRow_.end(), iRow);
      std::copy(jCol_.begin(), jCol_.end(), jCol);
      return true;
    }
    // Counts evaluations of values only, not the request for the structure.
    ++jacobianEvaluations_;
    model_.jacobian(x, modelValues_.data());
    // The values must come in the order of the structure built in the constructor: the model's
    // nonzeros column by column, each constraint's packed gradient, then the slacks. A change of
    // order in one place needs the same change in the other.
    Number* out = std::copy(modelValues_.begin(), modelValues_.end(), values);
    for (const Constraint& c : p_.constraints) {
      c.function.gradient(x, gradient_.data());
      out = std::copy(gradient_.begin(), gradient_.begin() + static_cast<std::ptrdiff_t>(c.function.columns.size()), out);
    }
    for (const Slack& s : slacks_) *out++ = s.direction;
    return std::all_of(values, values + nele_jac, [](double v) { return std::isfinite(v); });
  }

  bool intermediate_callback(Ipopt::AlgorithmMode mode, Index iter, Number obj_value, Number inf_pr,
                             Number inf_du, Number mu, Number d_norm, Number, Number,
                             Number alpha_pr, Index, const Ipopt::IpoptData* data,
                             Ipopt::IpoptCalculatedQuantities* quantities) override {
    Iteration it;
    it.index = iter;
    it.restoration = mode == Ipopt::RestorationPhaseMode;
    // Turned back to the caller's sense, so a maximised objective appears in the history with its
    // own sign.
    it.objective = sign_ * obj_value;
    it.infeasibility = inf_pr;
    it.dualInfeasibility = inf_du;
    it.mu = mu;
    it.stepNorm = d_norm;
    it.stepLength = alpha_pr;
    history.push_back(it);
    if (o_.progress) {
      if (history.size() == 1)
        std::fprintf(stderr, "%s %5s %16s %11s %11s %11s\n", elastic_ ? "feasibility" : "optimise",
                     "iter", elastic_ ? "shortfall" : "objective", "infeasible", "dual", "step");
      std::fprintf(stderr, "%s %4d%c %16.9e %11.3e %11.3e %11.3e\n", elastic_ ? "feasibility" : "optimise",
                   static_cast<int>(iter), it.restoration ? 'r' : ' ', it.objective, inf_pr, inf_du,
                   alpha_pr);
    }
    // The caller's hook is left out of the elastic run, whose objective is the weighted shortfall
    // and not the problem's own.
    if (!o_.onIteration || elastic_) return true;
    // During restoration Ipopt iterates on a different problem, so the hook gets an empty x; it
    // must be ready for that at other times too, as currentPoint can come back empty. A non-empty
    // text from the hook ends the run and is kept as the reason.
    const std::vector<double> x = it.restoration ? std::vector<double>() : currentPoint(data, quantities);
    stoppedBy = o_.onIteration(it, x);
    return stoppedBy.empty();
  }

  // Ipopt's current iterate over the model's columns (held columns at their
  // values): its own vector, unscaled and sorted back.
  std::vector<double> currentPoint(const Ipopt::IpoptData* data, Ipopt::IpoptCalculatedQuantities* quantities) const {
    // Each step down to the adapter may fail to find the expected kind of object; the result is
    // then an empty vector, not an exception.
    if (!data || !quantities) return {};
    auto* original = dynamic_cast<Ipopt::OrigIpoptNLP*>(Ipopt::GetRawPtr(quantities->GetIpoptNLP()));
    if (!original) return {};
    auto* adapter = dynamic_cast<Ipopt::TNLPAdapter*>(Ipopt::GetRawPtr(original->nlp()));
    if (!adapter) return {};
    const Ipopt::SmartPtr<const Ipopt::Vector> x = original->NLP_scaling()->unapply_vector_scaling_x(data->curr()->x());
    // ResortX writes a value for every variable of this NLP, slacks included, so the buffer is
    // made that long first and cut to the model's columns afterwards.
    std::vector<double> out(static_cast<std::size_t>(columns_ + static_cast<int64_t>(slacks_.size())));
    adapter->ResortX(*x, out.data());
    out.resize(static_cast<std::size_t>(columns_));
    return out;
  }

  // Copies everything, since Ipopt's arrays are only good during this call. If it is never called,
  // finalX stays empty, which is how fill() knows that there is no final point.
  void finalize_solution(Ipopt::SolverReturn, Index n, const Number* x, const Number* z_L,
                         const Number* z_U, Index m, const Number* g, const Number* lambda,
                         Number obj_value, const Ipopt::IpoptData*,
                         Ipopt::IpoptCalculatedQuantities*) override {
    finalX.assign(x, x + n);
    finalZLower.assign(z_L, z_L + n);
    finalZUpper.assign(z_U, z_U + n);
    finalG.assign(g, g + m);
    finalLambda.assign(lambda, lambda + m);
    finalObjective = sign_ * obj_value;
  }

  std::vector<Iteration> history;
  std::string stoppedBy;  // the reason Options::onIteration gave, if it stopped the run
  std::vector<double> finalX, finalZLower, finalZUpper, finalG, finalLambda;
  double finalObjective = 0;
  long jacobianEvaluations_ = 0;

 private:
  struct Slack {
    int64_t constraint;
    double direction;  // +1 raises the constraint's value, -1 lowers it
    double weight;
  };
  // Referred to, not copied: both must live as long as this object.
  const Problem& p_;
  const Options& o_;
  bool elastic_;
  EquationModel& model_;
  int64_t columns_, rows_, constraints_;
  double sign_;
  std::vector<Slack> slacks_;
  std::vector<double> x0_;
  std::vector<Index> iRow_, jCol_;
  std::vector<double> modelValues_, gradient_;
};

// Stopping at the acceptable level counts as success as well as meeting the full tolerance.
bool succeeded(int status) {
  return status == Ipopt::Solve_Succeeded || status == Ipopt::Solved_To_Acceptable_Level;
}

// Sets the options, runs the NLP and gives back Ipopt's status. The caller's smart pointer keeps
// the NLP alive, so its history and final vectors can be read after the application is gone.
// `iterations` is left as it was if the run ends before optimising.
int runIpopt(Ipopt::SmartPtr<ModelNlp>& nlp, const Options& o, int& iterations) {
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  app->Options()->SetStringValue("sb", "yes");
  app->Options()->SetIntegerValue("print_level", o.printLevel);
  app->Options()->SetStringValue("hessian_approximation", "limited-memory");
  app->Options()->SetNumericValue("tol", o.tolerance);
  app->Options()->SetNumericValue("acceptable_tol", o.acceptableTolerance);
  app->Options()->SetIntegerValue("max_iter", o.maxIterations);
  if (o.modelScaling) app->Options()->SetStringValue("nlp_scaling_method", "user-scaling");
  // Both settings govern how far Ipopt moves a start that lies on or near a bound into the
  // interior; they share one value, so a small boundPush keeps such a start close to where it was
  // given.
  app->Options()->SetNumericValue("bound_push", o.boundPush);
  app->Options()->SetNumericValue("bound_frac", o.boundPush);
  app->Options()->SetNumericValue("mu_init", o.muInit);
  if (o.monotoneBarrier) app->Options()->SetStringValue("mu_strategy", "monotone");
  // Applied after the settings above, so an option named here overrides them.
  for (const auto& [name, value] : o.ipopt) {
    // Ipopt types its options: try the value as an integer, a number, then text.
    char* end = nullptr;
    const long integer = std::strtol(value.c_str(), &end, 10);
    // A conversion counts only if it uses up the whole text and Ipopt accepts that type for the
    // name. "50" for max_iter is set as an integer; "50" for tol is refused as an integer and set
    // as a number; "1e-8" stops the integer reading at the e and goes on as a number; "yes" falls
    // through to text.
    if (!value.empty() && *end == '\0' && app->Options()->SetIntegerValue(name, static_cast<Index>(integer))) continue;
    const double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && *end == '\0' && app->Options()->SetNumericValue(name, number)) continue;
    // An option that is refused in every form ends the run before it starts.
    if (!app->Options()->SetStringValue(name, value)) return Ipopt::Invalid_Option;
  }
  Ipopt::ApplicationReturnStatus status = app->Initialize();
  if (status != Ipopt::Solve_Succeeded) return status;
  status = app->OptimizeTNLP(Ipopt::SmartPtr<Ipopt::TNLP>(GetRawPtr(nlp)));
  const Ipopt::SmartPtr<Ipopt::SolveStatistics> stats = app->Statistics();
  iterations = IsValid(stats) ? stats->IterationCount() : 0;
  return status;
}

}  // namespace

// Looks the name up in the registry of a fresh application, so the answer follows the Ipopt
// library in use. It tells nothing about whether a value would be accepted.
bool isIpoptOption(const std::string& name) {
  const Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  return IsValid(app->RegOptions()->GetOption(name));
}

namespace {

// Constraints and bounds at (or past) their limits at x, with multipliers.
void collectLimits(const Problem& p, const Options& o, const Result& r, bool onlyViolated,
                   std::vector<Limit>& out) {
  const double sign = p.maximise ? -1.0 : 1.0;
  for (std::size_t k = 0; k < p.constraints.size(); ++k) {
    const Constraint& c = p.constraints[k];
    const double g = r.constraintValues[k];
    const double lambda = r.constraintMultipliers[k];
    // Relative to the size of the limits: with activeTolerance 1e-4 and an upper limit of 95 the
    // tolerance is 0.0095. A value of 94.995 is then active, 95.005 is active with violation 0,
    // and 95.02 is violated by 0.02.
    const double tol = o.activeTolerance * limitScale(c.range);
    const bool equality = c.range.lower == c.range.upper;
    for (bool upper : {false, true}) {
      const double limit = upper ? c.range.upper : c.range.lower;
      // An equality is listed once, as its upper side, among the active limits. When only
      // violations are wanted both sides are tried, as it can be missed on either one, and the
      // test on `past` keeps the side that was missed.
      if (!std::isfinite(limit) || (equality && !upper && !onlyViolated)) continue;
      const double past = upper ? g - limit : limit - g;
      if (past < -tol || (onlyViolated && past <= tol)) continue;
      Limit l;
      l.equality = equality;
      l.kind = Limit::Kind::Constraint;
      l.name = c.function.name;
      l.upper = upper;
      l.value = g;
      l.limit = limit;
      l.violation = past > tol ? past : 0.0;
      // The change of the caller's objective per unit by which the limit is moved outwards.
      // Ipopt's multiplier is positive at an upper limit and negative at a lower one. Maximising
      // with lambda = 2 at an upper limit gives -(-1) · 2 = 2, a gain; minimising with lambda = -3
      // at a lower limit gives -3, a fall in the objective.
      l.relaxationValue = upper ? -sign * lambda : sign * lambda;
      out.push_back(l);
    }
  }
  // The search for violations ends with the constraints; bounds are only reported as active.
  if (onlyViolated) return;
  // Bounds of the decisions only: the model's own (positivity) are many and
  // say little when active.
  for (const auto& [j, range] : p.ranges) {
    if (range.lower == range.upper) continue;  // held, not decided
    const double x = r.x[static_cast<std::size_t>(j)];
    const double tol = o.activeTolerance * limitScale(range);
    for (bool upper : {false, true}) {
      const double limit = upper ? range.upper : range.lower;
      if (!std::isfinite(limit) || std::abs(x - limit) > tol) continue;
      Limit l;
      l.kind = Limit::Kind::Bound;
      l.name = p.model->columnName(j);
      l.upper = upper;
      l.value = x;
      l.limit = limit;
      // Bound multipliers are non-negative on both sides, so one formula does for both: a
      // multiplier of 0.5 gives +0.5 when maximising and -0.5 when minimising.
      l.relaxationValue = -sign * (upper ? r.zUpper[static_cast<std::size_t>(j)]
                                         : r.zLower[static_cast<std::size_t>(j)]);
      out.push_back(l);
    }
  }
}

void fill(const Problem& p, const ModelNlp& nlp, Result& r) {
  const auto n = static_cast<std::size_t>(p.model->columns());
  const auto m = static_cast<std::size_t>(p.model->rows());
  if (nlp.finalX.size() < n) {  // Ipopt stopped before it had a point
    // Falls back on the start with all multipliers zero, so that the vectors have their full
    // lengths and the functions below can index them.
    r.x = p.start;
    r.zLower.assign(n, 0.0);
    r.zUpper.assign(n, 0.0);
    r.equationMultipliers.assign(m, 0.0);
    r.constraintMultipliers.assign(p.constraints.size(), 0.0);
    r.constraintValues.clear();
    for (const Constraint& c : p.constraints) r.constraintValues.push_back(c.function.value(r.x.data()));
    r.objective = p.objective.value(r.x.data());
    return;
  }
  // In elastic form the final vectors also hold the slacks behind the model's columns; only the
  // first n entries belong to the result.
  r.x.assign(nlp.finalX.begin(), nlp.finalX.begin() + static_cast<std::ptrdiff_t>(n));
  r.zLower.assign(nlp.finalZLower.begin(), nlp.finalZLower.begin() + static_cast<std::ptrdiff_t>(n));
  r.zUpper.assign(nlp.finalZUpper.begin(), nlp.finalZUpper.begin() + static_cast<std::ptrdiff_t>(n));
  r.equationMultipliers.assign(nlp.finalLambda.begin(), nlp.finalLambda.begin() + static_cast<std::ptrdiff_t>(m));
  // Ipopt's multipliers follow the rows: with 100 equations and 3 constraints, entries 0 to 99 go
  // to the equations and 100 to 102 to the constraints.
  r.constraintMultipliers.assign(nlp.finalLambda.begin() + static_cast<std::ptrdiff_t>(m), nlp.finalLambda.end());
  // The constraints' own values, without any slack.
  r.constraintValues.clear();
  for (const Constraint& c : p.constraints) r.constraintValues.push_back(c.function.value(r.x.data()));
  // Evaluated afresh and not taken from finalObjective, which in elastic form is the weighted
  // shortfall.
  r.objective = p.objective.value(r.x.data());
}

// The largest equation residuals at x, scaled by the rows' typical values.
void worstEquations(const Problem& p, const std::vector<double>& x, std::size_t count,
                    std::vector<Limit>& out) {
  std::vector<double> f(static_cast<std::size_t>(p.model->rows()));
  p.model->residuals(x.data(), f.data());
  std::vector<Limit> eq;
  for (std::size_t i = 0; i < f.size(); ++i) {
    Limit l;
    l.kind = Limit::Kind::Equation;
    l.name = p.model->rowName(static_cast<int64_t>(i));
    l.value = f[i];
    l.upper = f[i] > 0;
    // Measured in units of the row's typical value, so that rows of different size can be ranked:
    // a residual of 50 where 1000 is typical counts as 0.05. `value` keeps the raw residual.
    l.violation = std::abs(f[i]) / p.model->rowTypical(static_cast<int64_t>(i));
    // Leaves out rows that are met exactly and, since a comparison with NaN is false, rows without
    // a number, which would upset the sort below.
    if (l.violation > 0) eq.push_back(l);
  }
  std::sort(eq.begin(), eq.end(), [](const Limit& a, const Limit& b) { return a.violation > b.violation; });
  if (eq.size() > count) eq.resize(count);
  out.insert(out.end(), eq.begin(), eq.end());
}

}  // namespace

// A malformed problem throws; a run that does not converge comes back as a Result with success
// false and, in `binding`, what stood in the way. The model is evaluated again after Ipopt ends,
// so it must stay alive and unchanged throughout.
Result solve(const Problem& problem, const Options& options) {
  checkProblem(problem);
  const auto t0 = std::chrono::steady_clock::now();
  Result r;
  Ipopt::SmartPtr<ModelNlp> nlp = new ModelNlp(problem, options, false);
  r.status = runIpopt(nlp, options, r.iterations);
  r.statusName = statusName(r.status);
  // A requested stop is a success only when the iteration hook gave a reason for it, as the
  // estimator's own convergence test does.
  r.success = succeeded(r.status) || (r.status == Ipopt::User_Requested_Stop && !nlp->stoppedBy.empty());
  r.stoppedBy = !nlp->stoppedBy.empty() ? nlp->stoppedBy : stopReason(r.status, options);
  r.history = nlp->history;
  r.jacobianEvaluations = nlp->jacobianEvaluations_;
  fill(problem, *nlp, r);
  collectLimits(problem, options, r, false, r.active);

  if (!r.success) {
    // What stands in the way of a problem found infeasible: the
    // constraints the model cannot meet at any point within the bounds,
    // found by relaxing every constraint with a slack and minimising the
    // slacks with the equations held.
    const bool infeasible = r.status == Ipopt::Infeasible_Problem_Detected || r.status == Ipopt::Restoration_Failed;
    if (infeasible && !problem.constraints.empty()) {
      // Begins again from the problem's start, not from the point where the failed run ended.
      Ipopt::SmartPtr<ModelNlp> elastic = new ModelNlp(problem, options, true, &problem.start);
      int iterations = 0;
      const int status = runIpopt(elastic, options, iterations);
      // The shortfalls are believed only from a converged run that left a full point.
      if (succeeded(status) && elastic->finalX.size() >= problem.start.size()) {
        Result e;
        fill(problem, *elastic, e);
        // fill() evaluated the constraints without their slacks, so those that needed one show up
        // here as violated.
        collectLimits(problem, options, e, true, r.binding);
        // Worst first, relative to the limit's size: missing a limit of 2 by 0.1 (0.05) ranks
        // above missing a limit of 500 by 5 (0.01).
        std::sort(r.binding.begin(), r.binding.end(), [&](const Limit& a, const Limit& b) {
          return a.violation / std::max(1.0, std::abs(a.limit)) > b.violation / std::max(1.0, std::abs(b.limit));
        });
        if (!r.binding.empty()) {
          // The decisions pinned at their bounds while the shortfall is least.
          std::vector<Limit> all;
          collectLimits(problem, options, e, false, all);
          for (const Limit& l : all)
            if (l.kind == Limit::Kind::Bound) r.binding.push_back(l);
        }
      }
    }
    // Reached when the run failed for another reason, when there are no constraints, or when the
    // elastic run did not converge or found none violated.
    if (r.binding.empty()) {
      // Not a matter of the constraints: name what is violated where Ipopt stopped.
      collectLimits(problem, options, r, true, r.binding);
      // At most ten equations, appended after the violated constraints.
      worstEquations(problem, r.x, 10, r.binding);
    }
  }
  // Includes the elastic run when there was one.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// Works the optimality conditions out again from the result's point and multipliers, without
// Ipopt's own error measures. `grad` gathers the gradient of the Lagrangian of the minimised form:
// the signed objective, then each equation and constraint times its multiplier, then the bound
// multipliers. Each measure returned is a largest absolute error, not a sum.
Kkt kkt(const Problem& p, const Result& r, bool scaled) {
  Kkt k;
  EquationModel& model = *p.model;
  const int64_t n = model.columns();
  const double sign = p.maximise ? -1.0 : 1.0;
  const double* x = r.x.data();
  std::vector<double> grad(static_cast<std::size_t>(n), 0.0);
  std::vector<double> g(p.objective.columns.size());
  p.objective.gradient(x, g.data());
  for (std::size_t c = 0; c < g.size(); ++c) grad[static_cast<std::size_t>(p.objective.columns[c])] += sign * g[c];
  const sparse::Csc& pat = model.pattern();
  std::vector<double> values(static_cast<std::size_t>(pat.nonZeros()));
  model.jacobian(x, values.data());
  // Adds the transposed Jacobian times the equation multipliers; the compressed columns allow this
  // one column at a time.
  for (int64_t j = 0; j < n; ++j)
    for (int64_t s = pat.columnStart[static_cast<std::size_t>(j)]; s < pat.columnStart[static_cast<std::size_t>(j) + 1]; ++s)
      grad[static_cast<std::size_t>(j)] +=
          r.equationMultipliers[static_cast<std::size_t>(pat.rowIndex[static_cast<std::size_t>(s)])] *
          values[static_cast<std::size_t>(s)];
  std::vector<double> f(static_cast<std::size_t>(model.rows()));
  model.residuals(x, f.data());
  for (std::size_t i = 0; i < f.size(); ++i)
    k.feasibility = std::max(k.feasibility, std::abs(f[i]) / (scaled ? model.rowTypical(static_cast<int64_t>(i)) : 1.0));
  for (std::size_t c = 0; c < p.constraints.size(); ++c) {
    const Constraint& con = p.constraints[c];
    std::vector<double> cg(con.function.columns.size());
    con.function.gradient(x, cg.data());
    const double lambda = r.constraintMultipliers[c];
    for (std::size_t e = 0; e < cg.size(); ++e) grad[static_cast<std::size_t>(con.function.columns[e])] += lambda * cg[e];
    const double value = con.function.value(x);
    // The differences are negative inside the range and leave the maximum alone. Constraints count
    // in their own units even when `scaled` is set, unlike the equations above.
    k.feasibility = std::max({k.feasibility, con.range.lower - value, value - con.range.upper});
    // The multiplier's sign tells which side it belongs to, negative for the lower and positive
    // for the upper. With lambda = 2, a value of 94.5 and an upper limit of 95 the product is 2 ·
    // 0.5 = 1. A zero multiplier is passed over, since zero times an infinite gap would be NaN.
    const double gap = lambda < 0 ? value - con.range.lower : con.range.upper - value;
    if (lambda != 0) k.complementarity = std::max(k.complementarity, std::abs(lambda * gap));
  }
  for (int64_t j = 0; j < n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    const Range range = columnRange(p, j);
    if (range.lower == range.upper) continue;  // a held column is no variable
    grad[u] += -r.zLower[u] + r.zUpper[u];
    // Turns the slope per unit of the column into the slope per typical size, so that columns in
    // different units can be compared. It comes after the bound multipliers are added, so they are
    // scaled too.
    if (scaled) grad[u] *= model.columnTypical(j);
    k.feasibility = std::max({k.feasibility, range.lower - x[j], x[j] - range.upper});
    // An absent bound is skipped, as its infinite distance times a zero multiplier would be NaN.
    if (std::isfinite(range.lower)) k.complementarity = std::max(k.complementarity, r.zLower[u] * (x[j] - range.lower));
    if (std::isfinite(range.upper)) k.complementarity = std::max(k.complementarity, r.zUpper[u] * (range.upper - x[j]));
    if (std::abs(grad[u]) > k.stationarity) {
      k.stationarity = std::abs(grad[u]);
      k.worstStationarity = model.columnName(j);
    }
  }
  return k;
}

// Compares the derivatives Ipopt would be given at x with the diagnostics engine's differences. It
// goes through a plain ModelNlp, so the constraints' gradients and the order of the entries are
// checked along with the model's Jacobian. x needs one value per column.
JacobianAudit auditJacobian(const Problem& problem, const std::vector<double>& x, double tolerance,
                            double floor) {
  checkProblem(problem);
  Options quiet;
  ModelNlp nlp(problem, quiet, false, &x);
  Index n = 0, m = 0, nnz = 0, nnzH = 0;
  Ipopt::TNLP::IndexStyleEnum style{};
  nlp.get_nlp_info(n, m, nnz, nnzH, style);
  std::vector<Index> iRow(static_cast<std::size_t>(nnz)), jCol(static_cast<std::size_t>(nnz));
  nlp.eval_jac_g(n, nullptr, true, m, nnz, iRow.data(), jCol.data(), nullptr);
  std::vector<double> lower(static_cast<std::size_t>(n)), upper(lower.size()), gLower(static_cast<std::size_t>(m)),
      gUpper(gLower.size());
  nlp.get_bounds_info(n, lower.data(), upper.data(), m, gLower.data(), gUpper.data());

  // The engine's view: each column in units of its size, max(|x|, typical),
  // the structure's repeated positions summed into one entry.
  diagnostics::System view;
  for (Index i = 0; i < m; ++i) view.rowNames.push_back(nlp.rowName(i));
  std::vector<double> unit(static_cast<std::size_t>(n));
  for (Index j = 0; j < n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    view.columnNames.push_back(nlp.columnName(j));
    // The larger of the two sizes keeps a column at zero usable: x = 0 with a typical 50 has size
    // 50. A size that is zero or not finite falls back to 1, so the divisions by `unit` stay
    // defined.
    const double size = std::max(std::abs(x[u]), problem.model->columnTypical(j));
    unit[u] = diagnostics::powerOfTwoAbove(std::isfinite(size) && size > 0 ? size : 1.0);
    // A held column is stepped both ways: a box without room would leave no step.
    const bool held = lower[u] == upper[u];
    // get_bounds_info gave absent bounds as ±2e19; they become true infinities again and are not
    // divided by the unit.
    view.lower.push_back(held || lower[u] <= -ipoptInfinity ? -unbounded : lower[u] / unit[u]);
    view.upper.push_back(held || upper[u] >= ipoptInfinity ? unbounded : upper[u] / unit[u]);
  }
  std::vector<std::vector<Index>> rowsOf(static_cast<std::size_t>(n));  // in order of first appearance
  std::vector<int64_t> entryOf(static_cast<std::size_t>(nnz));     // triplet -> place among its column's rows
  // Gives entries at the same position one shared place. Rows 3, 5, 3 in one column give the
  // places 0, 1, 0 and the list {3, 5}; the search returns the list's length for a row not yet
  // seen, which is the place it then takes.
  for (std::size_t e = 0; e < iRow.size(); ++e) {
    auto& rows = rowsOf[static_cast<std::size_t>(jCol[e])];
    entryOf[e] = std::find(rows.begin(), rows.end(), iRow[e]) - rows.begin();
    if (entryOf[e] == std::ssize(rows)) rows.push_back(iRow[e]);
  }
  sparse::Csc& pattern = view.pattern;
  pattern.rows = m;
  pattern.columns = n;
  for (const auto& rows : rowsOf) {
    pattern.rowIndex.insert(pattern.rowIndex.end(), rows.begin(), rows.end());
    pattern.columnStart.push_back(pattern.nonZeros());
  }
  // From a place within the column to an index into the value array: if the column starts at 10,
  // places 0, 1, 0 become 10, 11, 10.
  for (std::size_t e = 0; e < iRow.size(); ++e) entryOf[e] += pattern.columnStart[static_cast<std::size_t>(jCol[e])];
  std::vector<double> point(x.size()), given(static_cast<std::size_t>(nnz));
  // Brings the engine's scaled point back to the problem's units. Both callbacks share the one
  // buffer, so they cannot run at the same time.
  auto place = [&](std::span<const double> u) {
    for (std::size_t j = 0; j < point.size(); ++j) point[j] = u[j] * unit[j];
  };
  view.residual = [&](std::span<const double> u, std::span<double> g) {
    place(u);
    return nlp.eval_g(n, point.data(), true, m, g.data());
  };
  view.jacobian = [&](std::span<const double> u, std::span<double> values) {
    place(u);
    // Non-finite values are the audit's to name, entry by entry.
    nlp.eval_jac_g(n, point.data(), true, m, nnz, nullptr, nullptr, given.data());
    std::fill(values.begin(), values.end(), 0.0);
    // A derivative by the scaled variable is the derivative by x times the unit: 3 with a unit of
    // 4 reaches the engine as 12, and add() divides it back to 3. Shared places add up, hence the
    // clearing first.
    for (std::size_t e = 0; e < given.size(); ++e)
      values[static_cast<std::size_t>(entryOf[e])] += given[e] * unit[static_cast<std::size_t>(jCol[e])];
    return true;
  };
  std::vector<double> start(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) start[j] = x[j] / unit[j];

  diagnostics::Options options;
  options.auditTolerance = tolerance;
  options.auditFloor = floor;
  // Room for every entry of the structure, so that the engine's list does not cut off flagged
  // ones.
  options.auditWorst = static_cast<int>(pattern.nonZeros());
  const diagnostics::Audit found = diagnostics::audit(view, start, options);
  JacobianAudit audit;
  audit.failure = found.failure;
  audit.entries = found.entries;
  std::map<std::string, double> unitOf;
  // The engine reports columns by name, so the units are looked up by name as well.
  for (std::size_t j = 0; j < unit.size(); ++j) unitOf.emplace(view.columnNames[j], unit[j]);
  auto add = [&](const diagnostics::AuditEntry& e, bool inStructure) {
    const double u = unitOf.at(e.column);
    audit.mismatches.push_back({e.row, e.column, e.analytic / u, e.difference / u, e.error, inStructure});
  };
  // Entries beyond the flagged count are listed but are no mismatches; the minimum keeps the loop
  // within the list.
  for (std::int64_t k = 0; k < std::min<std::int64_t>(found.flagged, std::ssize(found.worst)); ++k)
    add(found.worst[static_cast<std::size_t>(k)], true);
  for (const diagnostics::AuditEntry& e : found.missing) add(e, false);
  // Puts both kinds together with the largest error first; equal errors keep their order, so
  // flagged entries come before missing ones.
  std::stable_sort(audit.mismatches.begin(), audit.mismatches.end(),
                   [](const JacobianMismatch& a, const JacobianMismatch& b) { return a.error > b.error; });
  return audit;
}

}  // namespace reformer::optimise
