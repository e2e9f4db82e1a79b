// `predict` on the reference host's flowsheet: a fit's tuning inputs applied
// to runs the fit has not seen, each measured quantity predicted with its
// standard deviation, which combines the inputs' covariance (through the
// quantity's sensitivities to them) with the measurement's own sigma.
#pragma once

#include "measurements.hpp"

#include <plant/flowsheet.hpp>

#include <string>
#include <vector>

namespace reformer::optimise {

// What a prediction takes from estimate.json: the tuning inputs by name,
// their values and covariance. An input fitted per run enters at its mean
// over the fitted runs (with the covariance of that mean).
struct FitInputs {
  std::vector<std::string> names;
  std::vector<double> values;
  std::vector<double> covariance;  // names x names, row-major
};
FitInputs readFitInputs(const std::string& path);

struct Prediction {
  std::string run, name, quantity, unit;
  double measured = 0, predicted = 0, sigma = 0;
  double parameterSigma = 0;  // sqrt(s^T C s): the inputs' share
  double total = 0;           // sqrt(s^T C s + sigma^2)
  double z = 0;               // (measured - predicted) / total
};

// The 95 % interval of a prediction: predicted +- kInterval * total.
inline constexpr double kInterval = 1.959963984540054;

// Every run's measurements predicted: the run's flowsheet (the command's
// case with the run's changes) solved by the host at the fit's inputs, and
// the sensitivities at that solution from one factorisation.
std::vector<Prediction> predict(host::Flowsheet& sheet, const FitInputs& fit, const Campaign& runs,
                                const std::string& source, const std::string& libraryPath, bool quiet);

int runPredict(host::Flowsheet& sheet, const std::string& fitFile, const std::string& dataFile,
               const std::string& libraryPath, const std::string& outDir, bool quiet);

}  // namespace reformer::optimise
