/*
 * Declares the optimise, estimate and predict subcommands and starts the one that was given. The
 * options are bound to the public members of Commands, so parsing fills the settings in place,
 * with the members' initial values as defaults. CLI11 calls checkTogether when optimise or
 * estimate has been parsed, for the rules that no single value can show. The caller then asks
 * parsed() and, if it is true, hands the flowsheet to run(), which passes the settings on.
 */
#include "optimise_commands.hpp"

#include "predict_command.hpp"

#include <solve/command_line.hpp>

#include <set>
#include <string>

namespace reformer::optimise {

namespace {
// Well within the range of the int that holds the iteration limit.
constexpr long long kMostIterations = 100000;
}  // namespace

using host::Flowsheet;

// CLI11 keeps references to the members bound here, and the callback keeps this, so the object
// must stay alive and in place until parsing is done. The source is kept as a pointer for the same
// reason: it must still be there when run() reads it.
Commands::Commands(CLI::App& app, host::FlowsheetSource& source) : source_(&source) {
  optimiseCommand_ = app.add_subcommand("optimise", "the operating point with the most C5+ at an octane target");
  estimateCommand_ = app.add_subcommand("estimate", "fit tuning inputs to plant measurements");
  predictCommand_ = app.add_subcommand("predict", "a fit's model against runs it has not seen, with intervals");
  // All three subcommands write to the same outDir and quiet, which is enough because run() starts
  // only one of them.
  for (CLI::App* c : {optimiseCommand_, estimateCommand_, predictCommand_}) {
    host::addCaseOptions(*c, source);
    host::addLibraryOption(*c, source);
    c->add_option("--out", outDir, "directory for JSON, CSV and SVG output");
    c->add_flag("--quiet", quiet, "no progress lines");
  }
  optimiseCommand_->add_option("--objective", optimise.objective,
                               "yield (C5+ LV %) or margin (the case's prices, k per h)")
      ->check(CLI::IsMember({"yield", "margin"}))
      ->capture_default_str();
  optimiseCommand_->add_option("--start-shift", optimise.startShift,
                               "K on the three inlet temperatures at Ipopt's start (bounds stay the base case's)")
      ->check(host::finiteNumber());
  optimiseCommand_->add_option("--ron-min", optimise.ronMin, "C5+ RON target (default: the base case's)")
      ->check(host::finiteNumber(true));
  optimiseCommand_->add_option("--wall-max", optimise.wallMax, "peak tube wall temperature limit, K")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  optimiseCommand_->add_option("--coke-factor", optimise.cokeFactor, "coke budget per reactor, times its base rate")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  optimiseCommand_->add_option("--t-window", optimise.temperatureWindow, "inlet temperatures: K either side of the base")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  // Both validators must pass. The cap of 0.9 keeps the lower pressure bound above zero: at 0.9 it
  // is still a tenth of the base pressure.
  optimiseCommand_->add_option("--p-window", optimise.pressureWindow, "pressure: fraction either side of the base")
      ->check(host::finiteNumber(true) & CLI::Range(0.0, 0.9))
      ->capture_default_str();
  // Bound to an array of two, so the option takes exactly two values. The validator sees one value
  // at a time, which leaves their order to checkTogether.
  optimiseCommand_->add_option("--h2hc", optimise.h2hc, "H2/HC range: LOW HIGH")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  optimiseCommand_->add_option("--max-iter", optimise.maxIterations, "Ipopt's iteration limit")
      ->check(host::wholeNumber(0, kMostIterations))
      ->capture_default_str();
  optimiseCommand_->add_option("--tol", optimise.tolerance, "Ipopt's tolerance")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  optimiseCommand_->add_option("--print-level", optimise.printLevel, "Ipopt's own output (0-12)")
      ->check(host::wholeNumber(0, 12));
  optimiseCommand_->add_flag("--gradient-scaling", optimise.gradientScaling,
                             "Ipopt's gradient-based scaling instead of the model's magnitudes");
  optimiseCommand_->add_option("--ipopt", optimise.ipopt, "an Ipopt option, NAME=VALUE (repeatable)");
  // The leading '!' makes CLI11 store false when the flag is given, so a setting that is true by
  // default is switched off by its --no- flag. The response scaling below works the same way.
  optimiseCommand_->add_flag("!--no-state-bounds", optimise.stateBounds,
                             "leave the flowsheet's variables unbounded; only the decisions have bounds");
  optimiseCommand_->add_flag("!--no-response-scaling", optimise.sensitivityScaling,
                             "scale by the host's typical magnitudes, not by the response to the decisions");
  optimiseCommand_->add_flag("--differenced", optimise.differenced,
                             "coloured differences for every block's Jacobian (the baseline)");
  optimiseCommand_->add_flag("--check-jacobian", optimise.checkJacobian,
                             "compare the constraint Jacobian with central differences at the base case");
  // Required only once estimate itself is on the command line; the other subcommands run without
  // it.
  estimateCommand_->add_option("--data", estimate.dataFile, "measurement file (JSON): one run, or a campaign's runs")
      ->required();
  estimateCommand_->add_option("--max-iter", estimate.maxIterations, "Ipopt's iteration limit")
      ->check(host::wholeNumber(0, kMostIterations))
      ->capture_default_str();
  // The delimiter lets one argument carry several names: A,B is read as two inputs.
  estimateCommand_->add_option("--fit", estimate.fit, "tuning inputs to fit")->delimiter(',')->capture_default_str();
  estimateCommand_->add_option("--start", estimate.start,
                               "start values of the fitted inputs, in the order of --fit (default: the case as given: "
                               "offsets 0, position factors the case's values)")
      ->delimiter(',')
      ->check(host::finiteNumber());
  estimateCommand_->add_option("--tol", estimate.tolerance, "Ipopt's tolerance")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  predictCommand_->add_option("--fit", predictFit, "an estimate's estimate.json")->required();
  predictCommand_->add_option("--data", predictData, "measurement file (JSON) of the runs to predict")->required();
  // Predict is left out because it has no options that need checking against each other.
  for (CLI::App* c : {optimiseCommand_, estimateCommand_}) c->callback([this] { checkTogether(); });
  estimateCommand_->add_option("--acceptable-tol", estimate.acceptableTolerance, "Ipopt's acceptable tolerance")
      ->check(host::finiteNumber(true))
      ->capture_default_str();
  // Zero has to pass, as it is the value that turns this test off, hence non-negative and not
  // positive.
  estimateCommand_->add_option("--step-tol", estimate.stepTolerance,
                               "end the fit where the Gauss-Newton step is below this many standard errors "
                               "in every input (0: Ipopt's tests only)")
      ->check(host::finiteNumber() & CLI::NonNegativeNumber)
      ->capture_default_str();
  estimateCommand_->add_option("--print-level", estimate.printLevel, "Ipopt's own output (0-12)")
      ->check(host::wholeNumber(0, 12));
  estimateCommand_->add_option("--ipopt", estimate.ipopt, "an Ipopt option, NAME=VALUE (repeatable)");
}

// What one option's values cannot be together, checked once the command line
// is read, before any work: a usage error naming the option.
void Commands::checkTogether() const {
  // The callback is set on optimise and estimate alone, so if the first was not parsed the list to
  // check is the second's.
  for (const std::string& setting : optimiseCommand_->parsed() ? optimise.ipopt : estimate.ipopt) {
    const std::size_t eq = setting.find('=');
    // Refuses both a setting without '=' and one with an empty name, such as "=5".
    if (eq == std::string::npos || eq == 0) throw CLI::ValidationError("--ipopt", "takes NAME=VALUE, not " + setting);
    // Only the name is checked here, not whether the value suits the option.
    if (!isIpoptOption(setting.substr(0, eq)))
      throw CLI::ValidationError("--ipopt", "Ipopt has no option " + setting.substr(0, eq));
  }
  // Equal values are refused too: 3 6 passes, 4 4 does not. The negated comparison would also
  // refuse a NaN.
  if (optimiseCommand_->parsed() && !(optimise.h2hc[0] < optimise.h2hc[1]))
    throw CLI::ValidationError("--h2hc", "LOW must be below HIGH");
  if (estimateCommand_->parsed()) {
    // insert() reports false for a name already in the set, so A,B,A stops at the second A.
    std::set<std::string> seen;
    for (const std::string& name : estimate.fit)
      if (!seen.insert(name).second) throw CLI::ValidationError("--fit", "names " + name + " twice");
    // No start values at all is allowed and means the case as given; otherwise they pair with the
    // names by position, so the counts must be equal.
    if (!estimate.start.empty() && estimate.start.size() != estimate.fit.size())
      throw CLI::ValidationError("--start", "needs one value for each of --fit's " + std::to_string(estimate.fit.size()));
  }
}

// Meaningful only after the command line has been parsed; before that it is false.
bool Commands::parsed() const {
  return optimiseCommand_->parsed() || estimateCommand_->parsed() || predictCommand_->parsed();
}

// Call only when parsed() is true: with none of the three given, control would fall through to the
// estimate.
int Commands::run(Flowsheet& sheet) const {
  if (optimiseCommand_->parsed()) return runOptimise(sheet, optimise, outDir, quiet);
  if (predictCommand_->parsed()) return runPredict(sheet, predictFit, predictData, source_->libraryPath, outDir, quiet);
  // A copy, because run() is const and the library path has still to be filled in. That path comes
  // from the source, which holds it only after parsing, so it could not be set in the constructor.
  EstimateSettings settings = estimate;
  settings.libraryPath = source_->libraryPath;
  return runEstimate(sheet, settings, outDir, quiet);
}

}  // namespace reformer::optimise
