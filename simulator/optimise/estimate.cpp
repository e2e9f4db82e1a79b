/*
 * Fits chosen columns of an equation model to measurements by weighted least squares, with the
 * model's equations as constraints, and gives the fit's statistics. Each measurement becomes a
 * function of the columns, and these functions form both the objective handed to the solver and
 * the rows of the sensitivity matrix. The sensitivities come from one factorisation of the
 * Jacobian over the unknown columns, followed by the chain rule. They are used three times: at the
 * start to refuse uninformative measurements, during the iterations for the optional stationarity
 * test, and at the end for the covariance. Measurement order and parameter order are kept
 * throughout, so plain indices link every array.
 */
#include "estimate.hpp"

#include "sparse/klu.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace reformer::optimise {

// Entry i of the result belongs to measurement i. Callers index both lists with the same i, so
// nothing may be skipped or reordered here; a quantity measured twice gets two entries.
std::vector<Function> measuredQuantities(const EstimationProblem& problem) {
  std::vector<Function> out;
  for (const Measurement& m : problem.measurements) {
    const auto it = problem.quantities.find(m.quantity);
    if (it != problem.quantities.end()) {
      out.push_back(it->second);
      continue;
    }
    const int64_t c = findColumn(*problem.model, m.quantity);
    if (c < 0) throw RefusedMeasurement(m.name, "names no model variable (\"" + m.quantity + "\")");
    // A plain column becomes a one-term linear function with gradient 1, so later code need not
    // tell columns from named functions.
    out.push_back(columnValue(m.quantity, c));
  }
  return out;
}

namespace {

// How a column enters the sensitivities: an Unknown is solved for from the equations, a Parameter
// is an independent variable of the fit, and a Held column is constant data with zero derivative.
enum class Role { Unknown, Parameter, Held };

std::vector<Role> roles(const EstimationProblem& p) {
  const int64_t n = p.model->columns();
  std::vector<Role> role(static_cast<std::size_t>(n), Role::Unknown);
  for (int64_t j = 0; j < n; ++j) {
    const auto it = p.ranges.find(j);
    // An entry in the problem's ranges replaces the model's own range instead of being intersected
    // with it. The default range, minus to plus infinity, has unequal ends and so leaves a column
    // Unknown.
    const Range r = it != p.ranges.end() ? it->second : p.model->columnRange(j);
    if (r.lower == r.upper) role[static_cast<std::size_t>(j)] = Role::Held;
  }
  // Parameters are marked last, so a column listed as a parameter stays one even if its range has
  // equal ends.
  for (int64_t q : p.parameters) {
    if (q < 0 || q >= n) throw std::invalid_argument("a parameter column out of range");
    role[static_cast<std::size_t>(q)] = Role::Parameter;
  }
  return role;
}

}  // namespace

// Differentiating F(x, theta) = 0 gives J dx/dtheta = -dF/dtheta, with J the Jacobian over the
// unknown columns. The method splits the full Jacobian by role, solves this system for all
// parameters at once and spreads the answer back over all columns. It throws if J is not square or
// cannot be factorised.
std::vector<double> columnSensitivities(EquationModel& model, const std::vector<double>& x,
                                        const std::vector<int64_t>& parameters, const std::vector<bool>& held) {
  const auto n = static_cast<std::size_t>(model.columns());
  std::vector<Role> role(n, Role::Unknown);
  for (std::size_t j = 0; j < n; ++j)
    if (held[j]) role[j] = Role::Held;
  for (int64_t q : parameters) {
    if (q < 0 || q >= model.columns()) throw std::invalid_argument("a parameter column out of range");
    role[static_cast<std::size_t>(q)] = Role::Parameter;
  }
  const sparse::Csc& pat = model.pattern();
  std::vector<double> values(static_cast<std::size_t>(pat.nonZeros()));
  model.jacobian(x.data(), values.data());

  // J over the unknowns (compressed columns), and -dF/dtheta, dense.
  const auto m = static_cast<std::size_t>(model.rows());
  // Maps from a model column to its position among the unknowns or parameters, with -1 where it is
  // neither. They are needed because the compact system numbers its columns differently from the
  // model.
  std::vector<int64_t> unknownOf(n, -1), parameterOf(n, -1);
  for (std::size_t p = 0; p < parameters.size(); ++p) parameterOf[static_cast<std::size_t>(parameters[p])] = static_cast<int64_t>(p);
  const std::size_t np = parameters.size();
  // One dense column of m entries per parameter, stored one after another. With m = 100, row 7 of
  // parameter 2 is at 2 * 100 + 7 = 207. Rows missing from the sparse pattern must stay zero.
  std::vector<double> rhs(m * np, 0.0);
  std::vector<int64_t> unknowns;
  for (std::size_t j = 0; j < n; ++j) {
    const auto first = static_cast<std::size_t>(pat.columnStart[j]);
    const auto last = static_cast<std::size_t>(pat.columnStart[j + 1]);
    if (role[j] == Role::Unknown) {
      unknownOf[j] = static_cast<int64_t>(unknowns.size());
      unknowns.push_back(static_cast<int64_t>(j));
    } else if (role[j] == Role::Parameter) {
      const auto p = static_cast<std::size_t>(parameterOf[j]);
      for (std::size_t s = first; s < last; ++s)
        rhs[p * m + static_cast<std::size_t>(pat.rowIndex[s])] = -values[s];
    }
  }
  // The implicit derivative exists only for a square system. With 100 equations and 103 columns,
  // parameters and held columns must together number 3.
  if (unknowns.size() != m)
    throw std::invalid_argument("the model has " + std::to_string(m) + " equations for " +
                                std::to_string(unknowns.size()) +
                                " unknowns (columns neither fitted nor held)");

  const sparse::Csc jacobian = sparse::selectColumns(pat, unknowns, values);
  sparse::Klu klu(jacobian);
  if (!klu.factorAfresh(jacobian.values.data())) {
    std::string what = "the model's Jacobian over its unknowns cannot be factorised";
    // The singular column is counted within the compact Jacobian, so it goes through `unknowns` to
    // reach the model's name for it. The range check covers the case where no usable index is
    // reported.
    const int64_t c = klu.singularColumn();
    if (c >= 0 && c < static_cast<int64_t>(m)) what += ": singular at " + model.columnName(unknowns[static_cast<std::size_t>(c)]);
    throw std::runtime_error(what);
  }
  // The solve overwrites the right-hand sides with dx/dtheta, one factorisation serving every
  // parameter.
  if (np > 0) klu.solve(rhs.data(), static_cast<int64_t>(np));

  std::vector<double> out(n * np, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t p = 0; p < np; ++p) {
      // Held columns match neither branch and keep the zero set above. A parameter moves one for
      // one with itself and not at all with the other parameters.
      if (role[j] == Role::Unknown) out[p * n + j] = rhs[p * m + static_cast<std::size_t>(unknownOf[j])];
      else if (role[j] == Role::Parameter) out[p * n + j] = parameterOf[j] == static_cast<int64_t>(p) ? 1.0 : 0.0;
    }
  return out;
}

// Applies the chain rule dy/dtheta = sum over the columns y reads of dy/dx * dx/dtheta. Since a
// parameter's own column has derivative 1 in dx, a quantity that reads a parameter directly gets
// that direct term with no special case.
Sensitivities sensitivities(const EstimationProblem& problem, const std::vector<double>& x) {
  const std::vector<Role> role = roles(problem);
  std::vector<bool> held(role.size());
  for (std::size_t j = 0; j < role.size(); ++j) held[j] = role[j] == Role::Held;
  const std::vector<Function> measured = measuredQuantities(problem);
  const std::vector<double> dx = columnSensitivities(*problem.model, x, problem.parameters, held);
  const std::size_t n = role.size(), np = problem.parameters.size();
  Sensitivities s;
  s.rows = measured.size();
  s.columns = np;
  s.values.assign(s.rows * np, 0.0);
  std::vector<double> gradient;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const Function& y = measured[i];
    // The buffer is shared by all measurements and resized to the columns of each, as the gradient
    // is written in the order of that function's own column list.
    gradient.resize(y.columns.size());
    y.gradient(x.data(), gradient.data());
    // The two layouts differ: dx holds one block of n columns per parameter, while the result
    // holds one row of np parameters per measurement. Contributions are summed because a quantity
    // may read several columns.
    for (std::size_t k = 0; k < y.columns.size(); ++k)
      for (std::size_t p = 0; p < np; ++p)
        s.values[i * np + p] += gradient[k] * dx[p * n + static_cast<std::size_t>(y.columns[k])];
  }
  return s;
}

namespace {

// The Gauss-Newton step of the parameters at x in units of their standard
// errors, the largest over the parameters; infinite where the sensitivities
// cannot be had or do not determine the parameters.
double gaussNewtonStep(const EstimationProblem& problem, const std::vector<Function>& measured,
                       const std::vector<double>& x) {
  Sensitivities s;
  try {
    s = sensitivities(problem, x);
  } catch (const std::exception&) {
    // A point where the model cannot be factorised only means that the test is not met there, so
    // the exception becomes an infinite step and the iterations go on.
    return std::numeric_limits<double>::infinity();
  }
  const auto rows = static_cast<Eigen::Index>(s.rows), np = static_cast<Eigen::Index>(s.columns);
  Eigen::MatrixXd a(rows, np);
  Eigen::VectorXd r(rows);
  for (Eigen::Index i = 0; i < rows; ++i) {
    const Measurement& m = problem.measurements[static_cast<std::size_t>(i)];
    // Residuals and sensitivities are both divided by sigma, so the normal equations below need no
    // separate weight matrix.
    r(i) = (m.value - measured[static_cast<std::size_t>(i)].value(x.data())) / m.sigma;
    for (Eigen::Index p = 0; p < np; ++p)
      a(i, p) = s.at(static_cast<std::size_t>(i), static_cast<std::size_t>(p)) / m.sigma;
  }
  const Eigen::LLT<Eigen::MatrixXd> llt(a.transpose() * a);
  if (llt.info() != Eigen::Success) return std::numeric_limits<double>::infinity();
  const Eigen::VectorXd step = llt.solve(a.transpose() * r);
  // The inverse of the normal matrix is the parameters' covariance, and the roots of its diagonal
  // are the standard errors. A step of 0.02 with a variance of 0.04 counts as 0.02 / 0.2 = 0.1
  // standard errors.
  const Eigen::MatrixXd cov = llt.solve(Eigen::MatrixXd::Identity(np, np));
  double largest = 0;
  for (Eigen::Index p = 0; p < np; ++p) {
    // A parameter at its bound with the step outwards stays where it is.
    const int64_t column = problem.parameters[static_cast<std::size_t>(p)];
    const auto range = problem.ranges.find(column);
    const double v = x[static_cast<std::size_t>(column)];
    if (range != problem.ranges.end() &&
        ((step(p) > 0 && v >= range->second.upper) || (step(p) < 0 && v <= range->second.lower)))
      continue;
    largest = std::max(largest, std::abs(step(p)) / std::sqrt(cov(p, p)));
  }
  return largest;
}

}  // namespace

// Checks the data, turns the measurements into an objective, solves, and then computes residuals
// and covariance at the point the solver returned, whether or not it reports success. A failed
// factorisation at the start or at the end point therefore leaves as an exception.
EstimationResult estimate(const EstimationProblem& problem, const Options& options, const StationarityTest& stop) {
  if (!problem.model) throw std::invalid_argument("estimation without a model");
  const std::vector<Function> measured = measuredQuantities(problem);
  // Written as !(sigma > 0) so that a NaN sigma is refused as well. Every residual and weight
  // below divides by sigma.
  for (const Measurement& m : problem.measurements)
    if (!(m.sigma > 0) || !std::isfinite(m.sigma) || !std::isfinite(m.value))
      throw RefusedMeasurement(m.name, "needs a finite value and a positive sigma");
  if (problem.parameters.empty()) throw std::invalid_argument("no parameters to fit");

  // A measurement that moves with no parameter, where the fit starts, cannot
  // inform the fit: refuse it before solving.
  const Sensitivities atStart = sensitivities(problem, problem.start);
  for (std::size_t i = 0; i < atStart.rows; ++i) {
    bool moves = false;
    // The comparison with zero is exact: a tiny but nonzero sensitivity passes, and only a
    // measurement whose whole row is zero is refused.
    for (std::size_t p = 0; p < atStart.columns; ++p) moves = moves || atStart.at(i, p) != 0.0;
    if (!moves)
      throw RefusedMeasurement(problem.measurements[i].name,
                               "\"" + problem.measurements[i].quantity + "\" depends on no fitted parameter");
  }

  // The objective over the columns the measured quantities read, each once.
  std::vector<int64_t> columns;
  for (const Function& y : measured) columns.insert(columns.end(), y.columns.begin(), y.columns.end());
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  // Position of each function's columns in the merged, sorted list. If the list is {3, 7, 9} and a
  // quantity reads {9, 3}, its slots are {2, 0}; the objective's gradient is written by these
  // positions.
  std::vector<std::vector<std::size_t>> slots;  // per measurement, per column it reads
  for (const Function& y : measured) {
    slots.emplace_back();
    for (int64_t c : y.columns)
      slots.back().push_back(static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), c) - columns.begin()));
  }
  std::vector<double> value, weight;
  for (const Measurement& m : problem.measurements) {
    value.push_back(m.value);
    weight.push_back(1.0 / m.sigma);
  }
  Problem nlp;
  nlp.model = problem.model;
  nlp.ranges = problem.ranges;
  nlp.start = problem.start;
  nlp.objective.name = "weighted squared residuals";
  nlp.objective.columns = columns;
  // The lambdas hold copies of the functions and weights, so the objective does not depend on the
  // local vectors here.
  nlp.objective.value = [measured, value, weight](const double* x) {
    double sum = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
      const double r = (value[i] - measured[i].value(x)) * weight[i];
      sum += r * r;
    }
    return sum;
  };
  nlp.objective.gradient = [measured, value, weight, slots, n = columns.size()](const double* x, double* g) {
    // Several measurements may read the same column, so terms are accumulated and the output has
    // to be cleared first.
    std::fill(g, g + n, 0.0);
    std::vector<double> dy;
    for (std::size_t i = 0; i < measured.size(); ++i) {
      dy.resize(measured[i].columns.size());
      measured[i].gradient(x, dy.data());
      const double r = (value[i] - measured[i].value(x)) * weight[i];
      // Derivative of r * r with r = (m - y) * w, which is -2 * r * w * dy/dx. The weight appears
      // twice in all, once inside r and once here.
      for (std::size_t k = 0; k < dy.size(); ++k) g[slots[i][k]] += -2.0 * r * weight[i] * dy[k];
    }
  };

  Options o = options;
  // The caller's callback is copied into `given` because this assignment replaces it. It runs
  // first and its reason to stop wins. With a zero step the options keep the caller's callback
  // unchanged.
  if (stop.step > 0)
    o.onIteration = [&problem, &measured, stop, given = options.onIteration](const Iteration& it,
                                                                            const std::vector<double>& x) {
      if (given)
        if (std::string reason = given(it, x); !reason.empty()) return reason;
      // The cheap checks come before the Gauss-Newton step, which costs a Jacobian and a
      // factorisation. An empty string means continue.
      if (x.empty() || it.infeasibility > stop.infeasibility) return std::string();
      const double step = gaussNewtonStep(problem, measured, x);
      // The negated comparison also rejects NaN, so only a real step within the limit ends the
      // fit.
      if (!(step <= stop.step)) return std::string();
      char text[200];
      std::snprintf(text, sizeof text,
                    "the estimator's stationarity test: the Gauss-Newton step %.2g standard errors (within %g), "
                    "the equations met to %.2g",
                    step, stop.step, it.infeasibility);
      return std::string(text);
    };
  EstimationResult out;
  out.nlp = solve(nlp, o);
  const std::vector<double>& x = out.nlp.x;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const Measurement& m = problem.measurements[i];
    MeasurementFit f{m.name, m.quantity, m.value, measured[i].value(x.data()), m.sigma, 0.0};
    f.residual = (f.measured - f.fitted) / f.sigma;
    out.chiSquare += f.residual * f.residual;
    out.fits.push_back(f);
  }
  const std::size_t np = problem.parameters.size();
  // Both counts are converted before subtracting, since an unsigned difference would wrap: 3
  // measurements and 4 parameters give -1.
  out.degreesOfFreedom = static_cast<int>(measured.size()) - static_cast<int>(np);

  // Gauss-Newton: covariance = (S^T W S)^-1 with W = diag(1 / sigma^2).
  out.sensitivities = sensitivities(problem, x);
  Eigen::MatrixXd a(static_cast<Eigen::Index>(measured.size()), static_cast<Eigen::Index>(np));
  for (std::size_t i = 0; i < measured.size(); ++i)
    for (std::size_t p = 0; p < np; ++p)
      a(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(p)) = out.sensitivities.at(i, p) * weight[i];
  const Eigen::MatrixXd h = a.transpose() * a;
  const Eigen::LLT<Eigen::MatrixXd> llt(h);
  out.identifiable = llt.info() == Eigen::Success;
  // Stays NaN when the normal matrix is not positive definite, which carries through to every
  // standard error and correlation below. `identifiable` tells the caller why.
  Eigen::MatrixXd cov = Eigen::MatrixXd::Constant(static_cast<Eigen::Index>(np), static_cast<Eigen::Index>(np),
                                                  std::numeric_limits<double>::quiet_NaN());
  if (out.identifiable) cov = llt.solve(Eigen::MatrixXd::Identity(static_cast<Eigen::Index>(np), static_cast<Eigen::Index>(np)));
  out.covariance.resize(np * np);
  out.correlation.resize(np * np);
  for (std::size_t p = 0; p < np; ++p) {
    const auto ip = static_cast<Eigen::Index>(p);
    out.parameters.push_back({problem.model->columnName(problem.parameters[p]),
                              x[static_cast<std::size_t>(problem.parameters[p])], std::sqrt(cov(ip, ip))});
    for (std::size_t q = 0; q < np; ++q) {
      const auto iq = static_cast<Eigen::Index>(q);
      out.covariance[p * np + q] = cov(ip, iq);
      // The covariance scaled by both standard errors, so a diagonal entry is 1 up to rounding.
      // The covariance rests on the given sigmas alone and is not rescaled by chi-square.
      out.correlation[p * np + q] = cov(ip, iq) / std::sqrt(cov(ip, ip) * cov(iq, iq));
    }
  }
  return out;
}

}  // namespace reformer::optimise
