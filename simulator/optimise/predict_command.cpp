/*
 * Predicts measured quantities of new runs from an earlier fit and judges the differences against
 * their combined uncertainty. readFitInputs reduces the fit's parameters to one value per input,
 * with a matching covariance. predict solves a flowsheet for each run at those values and carries
 * the covariance through the sensitivities to each measurement. runPredict chains the two, then
 * prints the table and writes the JSON and the parity plots.
 */
#include "predict_command.hpp"

#include "command_common.hpp"
#include "estimate.hpp"
#include "estimate_command.hpp"

#include <host/model_library.hpp>
#include <report/output_file.hpp>
#include <report/provenance.hpp>
#include <report/plot.hpp>
#include <report/quantities.hpp>
#include <solve/command_line.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace reformer::optimise {

// Returns the inputs in the order of the file's "fit" list, with the covariance stored row by row
// in that order. A file that cannot be read, is not JSON or lacks a needed key ends in a
// runtime_error naming the path.
FitInputs readFitInputs(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(path + ": not JSON: " + e.what());
  }
  for (const char* key : {"fit", "per run", "runs", "parameters", "covariance"})
    if (!j.contains(key)) throw std::runtime_error(path + ": no \"" + std::string(key) + "\": not an estimate's output");
  // A missing flag counts as false, so a file that does not say its fit was identifiable is
  // refused.
  if (!j.value("identifiable", false))
    throw std::runtime_error(path + ": the fit did not determine its inputs (no covariance)");
  const auto fit = j["fit"].get<std::vector<std::string>>();
  const auto perRun = j["per run"].get<std::vector<std::string>>();
  const std::size_t runs = j["runs"].size(), np = j["parameters"].size();
  const auto c = j["covariance"].get<std::vector<double>>();
  // Inputs = A theta: a shared input is its parameter, a per-run one the mean of its runs'.
  std::vector<std::vector<double>> a;
  // p runs on across all the inputs, so the parameters must follow the order of "fit", with a
  // per-run input's values side by side. Two inputs, the second per run, over two runs make three
  // parameters and the rows (1, 0, 0) and (0, 0.5, 0.5).
  std::size_t p = 0;
  for (const std::string& name : fit) {
    const bool each = std::find(perRun.begin(), perRun.end(), name) != perRun.end();
    a.emplace_back(np, 0.0);
    for (std::size_t r = 0; r < (each ? runs : 1); ++r) a.back()[p++] = each ? 1.0 / static_cast<double>(runs) : 1.0;
  }
  if (p != np || c.size() != np * np) throw std::runtime_error(path + ": parameters and covariance do not match its fit");
  FitInputs out;
  out.names = fit;
  for (const auto& row : a) {
    double v = 0;
    for (std::size_t q = 0; q < np; ++q) v += row[q] * j["parameters"][q]["value"].get<double>();
    out.values.push_back(v);
  }
  // The covariance of the inputs is A C A^T. For the row (0, 0.5, 0.5) the variance is a quarter
  // of the sum of the four entries of C that belong to the two runs.
  for (const auto& u : a)
    for (const auto& w : a) {
      double v = 0;
      for (std::size_t q = 0; q < np; ++q)
        for (std::size_t s = 0; s < np; ++s) v += u[q] * c[q * np + s] * w[s];
      out.covariance.push_back(v);
    }
  return out;
}

std::vector<Prediction> predict(host::Flowsheet& sheet, const FitInputs& fit, const Campaign& runs,
                                const std::string& source, const std::string& libraryPath, bool quiet) {
  std::vector<Prediction> out;
  const std::size_t k = fit.names.size();
  for (const Run& run : runs.runs) {
    // Each run on the command's own beds.
    std::unique_ptr<host::Flowsheet> owned =
        std::make_unique<host::Flowsheet>(runCase(sheet.caseData(), run, source), sheet.bed(), host::modelLibrary(libraryPath));
    host::Flowsheet& s = *owned;
    // The run's own case is solved first, so the fit's inputs are applied to a flowsheet that has
    // already converged.
    if (!solveBase(s, quiet)) throw std::runtime_error("run " + run.name + ": the case does not converge");
    TunedFlowsheet tuned = tunedFlowsheet(s, fit.names);
    // Checked before the solve at the fit's inputs, so a wrong name is reported without waiting
    // for it.
    checkQuantityNames(tuned, run.measurements, source);
    const host::SolveResult solved = solveAtTuning(tuned, fit.values);
    if (!solved.converged)
      throw std::runtime_error("run " + run.name + ": the flowsheet does not converge at the fit's inputs");
    const EstimationProblem problem = estimationProblem(tuned, run.measurements);
    const std::vector<double> x = tuned.model->gather();
    const std::vector<Function> measured = measuredQuantities(problem);
    // Taken at the state just solved. Row i belongs to measurement i and column a to fitted input
    // a, so the columns must keep the order of fit.names for the sum with the covariance below.
    const Sensitivities sens = sensitivities(problem, x);
    for (std::size_t i = 0; i < run.measurements.size(); ++i) {
      const Measurement& m = run.measurements[i];
      Prediction p{run.name, m.name, m.quantity, host::unitOf(m.quantity), m.value, measured[i].value(x.data()), m.sigma};
      // The double sum is s C s^T for one measurement. With one input, a sensitivity of 2 and a
      // variance of 0.09 it gives 4 * 0.09 = 0.36, so parameterSigma is 0.6; a measurement sigma
      // of 0.8 then makes the total sqrt(0.36 + 0.64) = 1.
      double variance = 0;
      for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b) variance += sens.at(i, a) * fit.covariance[a * k + b] * sens.at(i, b);
      // Rounding can leave a variance that should be zero slightly negative, and the square root
      // would then be NaN.
      p.parameterSigma = std::sqrt(std::max(variance, 0.0));
      p.total = std::sqrt(std::max(variance, 0.0) + m.sigma * m.sigma);
      // Positive where the plant measured more than the model predicts: 95 against 94 with a total
      // of 1 gives z = 1.
      p.z = (p.measured - p.predicted) / p.total;
      out.push_back(p);
    }
  }
  return out;
}

int runPredict(host::Flowsheet& sheet, const std::string& fitFile, const std::string& dataFile,
               const std::string& libraryPath, const std::string& outDir, bool quiet) {
  const FitInputs fit = readFitInputs(fitFile);
  const Campaign runs = loadCampaign(dataFile);
  // All runs are solved before anything is printed or written here, so a run that fails to
  // converge leaves no partial predict.json.
  const std::vector<Prediction> predictions = predict(sheet, fit, runs, dataFile, libraryPath, quiet);

  std::printf("\nprediction at the inputs of %s:\n", fitFile.c_str());
  // The standard error is the root of the diagonal entry, found at a * n + a in the row-by-row
  // covariance.
  for (std::size_t a = 0; a < fit.names.size(); ++a)
    std::printf("  %-40s %14.6g +- %.4g\n", fit.names[a].c_str(), fit.values[a],
                std::sqrt(fit.covariance[a * fit.names.size() + a]));
  std::printf("\n  %-6s %-14s %-24s %11s %11s %9s %9s %9s %8s\n", "run", "measurement", "quantity", "measured",
              "predicted", "sigma", "inputs", "total", "z");
  double chi = 0;
  std::size_t inside = 0;
  for (const Prediction& p : predictions) {
    std::printf("  %-6s %-14s %-24s %11.6g %11.6g %9.4g %9.4g %9.4g %8.3f%s\n", p.run.c_str(), p.name.c_str(),
                p.quantity.c_str(), p.measured, p.predicted, p.sigma, p.parameterSigma, p.total, p.z,
                std::abs(p.z) <= kInterval ? "" : "  outside the 95 % interval");
    chi += p.z * p.z;
    // The limit itself counts as inside, the same test that decides the mark in the table above.
    if (std::abs(p.z) <= kInterval) ++inside;
  }
  std::printf("\nsum of z^2 %.4g on %zu degrees of freedom (no input fitted to these runs); %zu of %zu within "
              "their 95 %% intervals\n",
              chi, predictions.size(), inside, predictions.size());

  output::makeFolder(outDir);
  nlohmann::json j;
  j["fit"] = fitFile;
  for (std::size_t a = 0; a < fit.names.size(); ++a)
    j["inputs"].push_back({{"name", fit.names[a]}, {"value", fit.values[a]},
                           {"standard error", std::sqrt(fit.covariance[a * fit.names.size() + a])}});
  j["sum of z^2"] = chi;
  j["degrees of freedom"] = predictions.size();
  j["within the 95 % interval"] = inside;
  for (const Prediction& p : predictions)
    j["predictions"].push_back({{"run", p.run}, {"name", p.name}, {"quantity", p.quantity}, {"unit", p.unit},
                                {"measured", p.measured}, {"predicted", p.predicted}, {"sigma", p.sigma},
                                {"inputs' sigma", p.parameterSigma}, {"total sigma", p.total}, {"z", p.z}});
  j["provenance"] = host::provenance(sheet.caseData());
  output::writeFile(outDir + "/predict.json", j.dump(2) + "\n");

  std::vector<ParityPoint> parity;
  // The half-width kInterval * total matches the test on z: a bar reaches the measured value
  // exactly when |z| is at most kInterval.
  for (const Prediction& p : predictions) parity.push_back({p.unit, p.predicted, p.measured, kInterval * p.total});
  const std::vector<std::string> written =
      writeParity(parity, outDir, sheet.caseData().name, "predicted", "95 % interval of the prediction");
  std::printf("\nwrote %s/predict.json", outDir.c_str());
  for (const std::string& w : written) std::printf(", %s", w.c_str());
  std::printf("\n");
  return host::kDone;
}

}  // namespace reformer::optimise
