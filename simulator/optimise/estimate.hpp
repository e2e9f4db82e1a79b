// Parameter estimation: weighted least squares
//   minimise sum_i ((m_i - y_i) / sigma_i)^2   subject to F(x, theta) = 0,
// where each measured quantity y_i is a column of the model or a named
// function of its columns (a yield, a purity), then the
// Gauss-Newton covariance of theta at the optimum from the sensitivities
//   dy/dtheta = -(dy/dx) J^-1 dF/dtheta + dy/dtheta
// with one sparse factorisation of J = dF/dx (KLU).
#pragma once

#include "measurements.hpp"
#include "nlp.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace reformer::optimise {

struct EstimationProblem {
  EquationModel* model = nullptr;
  std::vector<int64_t> parameters;   // the fitted columns
  std::map<int64_t, Range> ranges;   // parameters' ranges; lower == upper holds a column
  std::vector<Measurement> measurements;
  // Quantities that are functions of columns, by name; a measurement's
  // quantity is looked up here first, then among the column names.
  std::map<std::string, Function> quantities;
  std::vector<double> start;         // one value per column
};

// A measurement the model cannot depend on: it names no column, or its
// quantity moves with no parameter. Raised before any solve.
class RefusedMeasurement : public std::runtime_error {
 public:
  RefusedMeasurement(std::string measurement, const std::string& why)
      : std::runtime_error("measurement " + measurement + ": " + why), name(std::move(measurement)) {}
  std::string name;
};

struct FittedParameter {
  std::string name;
  double value = 0, standardError = 0;
};

struct MeasurementFit {
  std::string name, quantity;
  double measured = 0, fitted = 0, sigma = 0;
  double residual = 0;  // (measured - fitted) / sigma
};

struct Sensitivities {
  // dy_i / dtheta_p, row-major: measurements x parameters.
  std::vector<double> values;
  std::size_t rows = 0, columns = 0;
  double at(std::size_t i, std::size_t p) const { return values[i * columns + p]; }
};

struct EstimationResult {
  Result nlp;
  std::vector<FittedParameter> parameters;
  std::vector<MeasurementFit> fits;
  std::vector<double> covariance, correlation;  // parameters x parameters, row-major
  double chiSquare = 0;
  int degreesOfFreedom = 0;
  bool identifiable = false;  // the Gauss-Newton matrix is positive definite
  Sensitivities sensitivities;
};

// Each measurement's quantity as a function of the columns, in order;
// refuses a measurement whose quantity names no column and no function.
std::vector<Function> measuredQuantities(const EstimationProblem& problem);

// Sensitivities of the measured quantities to the parameters at x. The
// model's square part is every column that is neither a parameter nor held.
Sensitivities sensitivities(const EstimationProblem& problem, const std::vector<double>& x);

// dx_j / dtheta_p of every column j at x, column-major (columns x
// parameters): the unknowns' from one factorisation, 1 for a parameter on
// itself, 0 for held columns. `held` marks the columns that are data.
std::vector<double> columnSensitivities(EquationModel& model, const std::vector<double>& x,
                                        const std::vector<int64_t>& parameters, const std::vector<bool>& held);

// The estimator's own end of a fit, tested after every Ipopt iteration where
// the equations hold to `infeasibility` (Ipopt's scaled violation): the
// Gauss-Newton step of the parameters from there, in units of their
// standard errors, below `step` in every parameter. There the fit is
// stationary in the parameters (the reduced KKT condition) to a fraction of
// what the data can tell, where Ipopt's full-space test may be held off by
// the differenced Jacobians' error in the states' multipliers. 0: off.
struct StationarityTest {
  double step = 0;
  double infeasibility = 1e-6;
};

EstimationResult estimate(const EstimationProblem& problem, const Options& options = {},
                          const StationarityTest& stop = {});

}  // namespace reformer::optimise
