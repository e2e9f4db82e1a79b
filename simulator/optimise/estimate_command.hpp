// `estimate` on the reference host's flowsheet: tuning inputs fitted to plant
// measurements, their standard errors and correlation; what it prints and writes.
#pragma once

#include "block_model.hpp"
#include "estimate.hpp"
#include "nlp.hpp"
#include "stacked_model.hpp"

#include <plant/flowsheet.hpp>
#include <reformer_host_data/case.hpp>
#include <solve/kinsol_solve.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reformer::optimise {

struct EstimateSettings {
  std::string dataFile;
  std::string libraryPath;  // the model library of every run's flowsheet ("" for this build's)
  std::vector<std::string> fit{"dehydrogenation", "hydrocracking", "RON bias"};
  // The fitted inputs' values where the fit starts, in the order of `fit`
  // (the flowsheet is solved there first); empty: the case as given (offsets
  // 0, position factors the case's values).
  std::vector<double> start;
  int maxIterations = 100;
  // The calculators' differenced Jacobians leave a dual infeasibility of
  // about 1e-5 where the residuals are not zero: Ipopt stops at the
  // acceptable level there.
  double tolerance = 1e-6;
  double acceptableTolerance = 1e-4;
  // The estimator's stationarity test (StationarityTest::step): the fit ends
  // where the Gauss-Newton step is below this many standard errors; 0 leaves
  // the end to Ipopt's tests.
  double stepTolerance = 1e-3;
  int printLevel = 0;              // Ipopt's own output
  std::vector<std::string> ipopt;  // NAME=VALUE, passed to Ipopt
};

// The flowsheet with tuning inputs as columns (offsets on the variables they
// move), scaled as the estimator fits it, built at the sheet's current point.
struct TunedFlowsheet {
  host::Flowsheet* sheet = nullptr;
  std::unique_ptr<BlockModel> model;
  std::vector<int64_t> parameters;  // the tuning inputs' columns, in the order asked
  std::vector<Range> ranges;
  std::map<std::string, Function> quantities;  // the derived quantities a measurement may name
};
TunedFlowsheet tunedFlowsheet(host::Flowsheet& sheet, const std::vector<std::string>& fit);
// Solves the flowsheet with the tuning inputs held at `values` (the host's
// Newton solver from the current point); the solution stays in the host's variables.
host::SolveResult solveAtTuning(TunedFlowsheet& tuned, const std::vector<double>& values);
// The fit the estimate command solves: the tuning inputs within their
// ranges, from the host's current point; and the Ipopt options it uses.
// Refuses a measurement whose quantity is neither a summary quantity nor a
// column, listing the names nearest to it.
void checkQuantityNames(const TunedFlowsheet& tuned, const std::vector<Measurement>& data, const std::string& source);
EstimationProblem estimationProblem(const TunedFlowsheet& tuned, std::vector<Measurement> data);
Options estimationOptions(const EstimateSettings& settings, bool quiet);

// A run's case: the command's case with the run's changes merged in (an
// object key by key, any other value replacing the case's), read as a case
// file is; a refusal names the file and the run.
host::data::Case runCase(const host::data::Case& base, const Run& run, const std::string& source);

// A campaign set up for the fit: each run's flowsheet (the first run without
// changes is the command's own) solved at its conditions and tuned, and the
// one estimation problem over them all: with several runs their models side
// by side, the shared inputs tied to the first run's, each per-run input a
// parameter of its own; measurements and quantities named "RUN: name".
struct FittedCampaign {
  FittedCampaign(host::Flowsheet& sheet, const Campaign& campaign, const EstimateSettings& settings,
                 const std::string& source, bool quiet);
  void scatter(const std::vector<double>& x);  // the fit's point into every run's flowsheet
  std::vector<Run> runs;
  std::vector<std::unique_ptr<host::Flowsheet>> owned;
  std::vector<host::Flowsheet*> sheets;
  std::vector<TunedFlowsheet> tuned;
  std::unique_ptr<StackedModel> stacked;
  EstimationProblem problem;
  std::vector<std::string> names;  // the parameters' names, in the problem's order
};

int runEstimate(host::Flowsheet& sheet, const EstimateSettings& settings, const std::string& outDir, bool quiet);

}  // namespace reformer::optimise
