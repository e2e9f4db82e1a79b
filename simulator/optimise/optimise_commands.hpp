// `optimise` and `estimate` on the reference host's flowsheet: the
// subcommands, their options and what they print and write.
//
// Registration in a command line that owns --case, --tanks and --lib:
//   reformer::optimise::Commands optimiseCommands(app, caseFile, tanks, libraryPath);
//   ... CLI11_PARSE ...; build the Flowsheet (with calculators) ...
//   if (optimiseCommands.parsed()) return optimiseCommands.run(sheet);
#pragma once

#include "block_model.hpp"
#include "estimate.hpp"
#include "nlp.hpp"

#include <plant/flowsheet.hpp>
#include <solve/kinsol_solve.hpp>

#include <CLI/CLI.hpp>

#include <array>
#include <map>
#include <memory>
#include <string>

namespace reformer::optimise {

// What an engineer reads off the flowsheet: the summary's own quantities
// (report/quantities.hpp) as functions of a BlockModel's columns (variables
// that are not columns enter at their current value).
struct FlowsheetQuantities {
  Function c5plusLv, c5plusWt, hydrogenPurity, hydrogenYield, ron, mon, h2hc;
  std::array<Function, 3> wallT, coke, outletT;
};
FlowsheetQuantities flowsheetQuantities(const host::Flowsheet& sheet, const BlockModel& model);

// The unit's margin in thousands of currency units per hour, from the case's
// prices (per t; fired duty per MWh): reformate (the C5+ of liquid and net
// gas), LPG (C3, C4), fuel gas (C1, C2) and hydrogen at their prices, less the
// naphtha fed and the three heaters' fired duty. Throws naming a missing price.
Function marginFunction(const host::Flowsheet& sheet, const BlockModel& model);

struct OptimiseSettings {
  std::string objective = "yield";  // "yield": C5+ LV %; "margin": marginFunction
  double ronMin = -1;           // C5+ RON target; < 0: the base case's
  double wallMax = 930;         // K, each heater's peak tube wall temperature
  double cokeFactor = 1.5;      // each reactor's coke budget, times its base rate
  double temperatureWindow = 25;  // K either side of each base inlet temperature
  double startShift = 0;          // K on the three inlet temperatures at Ipopt's start (the bounds stay the base case's)
  double pressureWindow = 0.15;   // fraction either side of the base R1 inlet pressure
  std::array<double, 2> h2hc{3.0, 6.0};
  bool differenced = false;     // coloured differences for every block (the baseline)
  bool checkJacobian = false;
  int maxIterations = 200;
  double tolerance = 1e-6;
  int printLevel = 0;           // Ipopt's own output
  bool gradientScaling = false; // Ipopt's gradient-based scaling instead of the model's magnitudes
  std::vector<std::string> ipopt;  // NAME=VALUE, passed to Ipopt
  bool stateBounds = true;        // the host's positivity as bounds of the NLP
  bool sensitivityScaling = true; // scale the states by their response to the decisions
};

struct EstimateSettings {
  std::string dataFile;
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
EstimationProblem estimationProblem(const TunedFlowsheet& tuned, std::vector<Measurement> data);
Options estimationOptions(const EstimateSettings& settings, bool quiet);

class Commands {
 public:
  Commands(CLI::App& app, std::string& caseFile, int& tanks, std::string& libraryPath);
  bool parsed() const;
  int run(host::Flowsheet& sheet) const;

  OptimiseSettings optimise;
  EstimateSettings estimate;
  std::string outDir = "reformer-host-out";
  bool quiet = false;

 private:
  CLI::App* optimiseCommand_;
  CLI::App* estimateCommand_;
};

int runOptimise(host::Flowsheet& sheet, const OptimiseSettings& settings, const std::string& outDir, bool quiet);
int runEstimate(host::Flowsheet& sheet, const EstimateSettings& settings, const std::string& outDir, bool quiet);

}  // namespace reformer::optimise
