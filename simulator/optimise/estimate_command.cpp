/*
 * Runs the estimate command: it frees named tuning inputs of a flowsheet, fits them to the
 * measurements of one or more runs and writes the results. Each run gets a flowsheet that is first
 * solved as it stands, then wrapped in a block model whose tuning inputs are extra columns. A
 * single run is fitted on that model directly; several runs are stacked into one model, with
 * shared inputs tied to the first run's and per-run inputs left free. The order of the fit names,
 * runs and measurements must be the same at every stage, because parameters, start values and
 * reports are matched by position.
 */
#include "estimate_command.hpp"

#include "command_common.hpp"
#include "flowsheet_quantities.hpp"
#include "measurements.hpp"
#include "predict_command.hpp"
#include "stacked_model.hpp"

#include <host/model_library.hpp>
#include <host/services.hpp>
#include <plant/calculator_blocks.hpp>
#include <report/quantities.hpp>
#include <report/provenance.hpp>
#include <report/output_file.hpp>
#include <solve/command_line.hpp>
#include <solve/kinsol_solve.hpp>

#include <reformer_host_data/network.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace reformer::optimise {

using host::Flowsheet;
using host::data::Calculator;
namespace data = host::data;

namespace {

// The tuning inputs a fit may free, as offsets on the variables they move.
struct Tuning {
  std::string name;
  std::vector<int64_t> moves;  // the variables each unit of the tuning shifts by one
  // For an offset this is the allowed shift about zero; for a direct tuning it bounds the
  // variable's own value.
  Range range;
  int64_t direct = -1;         // or: a data variable of the model fitted as it stands
  double span = 0;             // how far it may move, for scaling; 0: by its kind
};

// Builds the list of names a fit may use, from what this flowsheet has. Each entry either shifts
// existing variables by a common offset, listed in `moves`, or points at one variable through
// `direct`.
std::vector<Tuning> tuningChoices(const Flowsheet& sheet) {
  std::vector<Tuning> out;
  const host::CalculatorSet& calc = sheet.calculators;
  out.push_back({"RON bias", {calc.result(Calculator::OCTCALC, host::data::kOctcalcC5plusRon)}, {-10, 10}});
  out.push_back({"MON bias", {calc.result(Calculator::OCTCALC, host::data::kOctcalcC5plusMon)}, {-10, 10}});
  const auto& reactions = host::data::network().reactions;
  for (int f = 0; f <= static_cast<int>(host::data::Family::CokeAromatics); ++f) {
    const auto family = static_cast<host::data::Family>(f);
    // The range applies to the logarithm of the factor: an offset of 3 multiplies the rate factor
    // by exp(3), about 20, and -3 divides it by as much.
    Tuning t{host::data::familyName(family), {}, {-3, 3}};
    // Reactions of a family can share one log factor. Each variable is taken once, or the same
    // offset would be applied to it twice.
    for (std::size_t j = 0; j < reactions.size(); ++j)
      if (reactions[j].family == family &&
          std::find(t.moves.begin(), t.moves.end(), sheet.logFactors[j]) == t.moves.end())
        t.moves.push_back(sheet.logFactors[j]);
    // A family with no reactions would give a parameter that moves nothing, so it is not offered.
    if (!t.moves.empty()) out.push_back(t);
  }
  // The catalyst's decay law, activity g(1) = p(25) + p(26) exp(-p(27) Z)
  // with Z the time on stream in h: the library's parameters as they stand.
  const int64_t p = sheet.parameters;
  // The law counts its parameters from 1 and the host's variables follow on from `p`, so p(25) is
  // at p + 24. The spans are far smaller than the ranges because they serve only for scaling.
  out.push_back({"decay floor", {}, {0.0, 1.0}, p + 24, 0.2});
  out.push_back({"decay amplitude", {}, {0.0, 2.0}, p + 25, 0.2});
  out.push_back({"decay rate", {}, {0.0, 0.01}, p + 26, 2e-4});
  // A negative entry means that there is no variable for that position. Names count from 1, so
  // index 0 is offered as position factor 1.
  for (std::size_t k = 0; k < sheet.positionFactors.size(); ++k)
    if (sheet.positionFactors[k] >= 0)
      out.push_back({"LTENDC position factor " + std::to_string(k + 1), {}, {0.0, 10.0}, sheet.positionFactors[k]});
  return out;
}

}  // namespace

// Turns the names to fit into columns of a block model over the whole flowsheet. Parameters and
// ranges come out in the order of `fit`, which later code relies on. An unknown name throws with
// the list of choices. The result keeps a pointer to `sheet`, which must outlive it.
TunedFlowsheet tunedFlowsheet(Flowsheet& sheet, const std::vector<std::string>& fit) {
  host::Model& m = sheet.model();
  const std::vector<Tuning> choices = tuningChoices(sheet);
  std::vector<std::pair<Tuning, int64_t>> fitted;  // tuning, its host variable
  for (const std::string& name : fit) {
    const auto it = std::find_if(choices.begin(), choices.end(), [&](const Tuning& t) { return t.name == name; });
    if (it == choices.end()) {
      std::string list;
      for (const Tuning& t : choices) list += (list.empty() ? "" : ", ") + t.name;
      throw std::invalid_argument("no tuning input named \"" + name + "\" (choices: " + list + ")");
    }
    // A direct tuning already has a host variable, so none is added for it.
    if (it->direct >= 0) {
      fitted.push_back({*it, it->direct});
      continue;
    }
    // The kind is read from the name: a tuning whose name contains "bias" is a plain shift, and
    // other offsets act on a logarithm. The variable is called "tuning.RON bias" in the first case
    // and "tuning.ln factor[...]" in the second, so renaming a choice can change both its label
    // and its scaling span.
    const bool logScale = it->name.find("bias") == std::string::npos;
    fitted.push_back({*it, m.add((logScale ? "tuning.ln factor[" : "tuning.") + it->name + (logScale ? "]" : ""),
                                 0.0, 1.0, host::Bound::Free)});
  }
  std::vector<int64_t> direct;
  for (const auto& [tuning, variable] : fitted)
    if (tuning.direct >= 0) direct.push_back(variable);
  TunedFlowsheet t;
  t.sheet = &sheet;
  t.model = std::make_unique<BlockModel>(m, m.allBlocks(), direct);
  BlockModel& model = *t.model;
  // One new variable may shift many, as when a family offset moves all its log factors together.
  // Direct tunings have an empty `moves` and add nothing here.
  for (const auto& [tuning, variable] : fitted)
    for (int64_t moved : tuning.moves) model.addOffset(moved, variable);
  std::vector<double> span;
  for (const auto& [tuning, variable] : fitted) {
    t.parameters.push_back(model.columnOf(variable));
    t.ranges.push_back(tuning.range);
    // The tuning's own span comes first; failing that, 0.5 for a direct variable or a log factor
    // and 2.0 for an octane bias. The LTENDC position factors have no span of their own and so get
    // 0.5.
    span.push_back(tuning.span > 0 ? tuning.span : tuning.direct >= 0 ? 0.5 : tuning.name.find("bias") == std::string::npos ? 0.5 : 2.0);
  }
  scaleByResponse(model, t.parameters, span);
  model.measureRowScales();
  t.quantities = summaryFunctions(sheet, model);
  return t;
}

// Solves the flowsheet with the tuning inputs set to `values`, given in the order of the fit
// names. The values and the solution go into the host model itself, so whatever is gathered from
// it afterwards starts from there. The caller has to check `converged`.
host::SolveResult solveAtTuning(TunedFlowsheet& tuned, const std::vector<double>& values) {
  BlockModel& model = *tuned.model;
  if (values.size() != tuned.parameters.size())
    throw std::invalid_argument(std::to_string(values.size()) + " tuning values for " +
                                std::to_string(tuned.parameters.size()) + " tuning inputs");
  host::Model& m = tuned.sheet->model();
  for (std::size_t k = 0; k < values.size(); ++k) m[model.variableOf(tuned.parameters[k])] = values[k];
  // `blocks` owns what the system sees through raw pointers, so it must live until the solve
  // returns.
  const std::vector<std::unique_ptr<host::Block>> blocks = model.hostBlocks();
  std::vector<host::Block*> raw;
  for (const auto& b : blocks) raw.push_back(b.get());
  host::System system(m, raw);
  return host::solve(system, host::SolveOptions{});
}

void checkQuantityNames(const TunedFlowsheet& tuned, const std::vector<Measurement>& data, const std::string& source) {
  std::vector<std::string> known;
  for (const auto& [name, f] : tuned.quantities) known.push_back(name);
  // The same two places are searched as when the measurements are turned into functions, so a name
  // accepted here is found there too. Checking early lets the message name the data source and
  // draw on the known names.
  for (const Measurement& m : data)
    if (!tuned.quantities.count(m.quantity) && findColumn(*tuned.model, m.quantity) < 0) {
      std::vector<std::string> all = known;
      // Column names are collected only once a name has failed, as a model can have a great many
      // of them.
      for (int64_t j = 0; j < tuned.model->columns(); ++j) all.push_back(tuned.model->columnName(j));
      throw std::invalid_argument(source + ": measurement " + m.name + ": " +
                                  host::unknownName("quantity", m.quantity, all));
    }
}

// The start is gathered from the block model at the time of the call, so any solve at other tuning
// values has to come before it. The problem holds a plain pointer to the model, which `tuned` goes
// on owning.
EstimationProblem estimationProblem(const TunedFlowsheet& tuned, std::vector<Measurement> data) {
  EstimationProblem p;
  p.model = tuned.model.get();
  for (std::size_t k = 0; k < tuned.parameters.size(); ++k) {
    p.parameters.push_back(tuned.parameters[k]);
    p.ranges[tuned.parameters[k]] = tuned.ranges[k];
  }
  p.measurements = std::move(data);
  p.quantities = tuned.quantities;
  p.start = tuned.model->gather();
  return p;
}

Options estimationOptions(const EstimateSettings& settings, bool quiet) {
  Options o;
  o.progress = !quiet;
  o.modelScaling = true;
  o.tolerance = settings.tolerance;
  o.acceptableTolerance = settings.acceptableTolerance;
  o.maxIterations = settings.maxIterations;
  o.boundPush = 1e-8;
  o.muInit = 1e-4;
  o.monotoneBarrier = true;
  o.printLevel = settings.printLevel;
  // The user's settings are appended after this one, in the order given.
  o.ipopt.push_back({"mumps_pivot_order", "0"});
  for (const std::string& setting : settings.ipopt) {
    // Only the first equals sign splits the setting, so "a=b=c" sets a to "b=c".
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--ipopt takes NAME=VALUE, not " + setting);
    o.ipopt.push_back({setting.substr(0, eq), setting.substr(eq + 1)});
  }
  return o;
}

// Applies a run's changes to the base case as JSON and parses the result again, so a changed case
// passes through the same parser as one read whole.
data::Case runCase(const data::Case& base, const Run& run, const std::string& source) {
  nlohmann::json merged = nlohmann::json::parse(data::caseToJson(base));
  // Objects merge key by key; any other value replaces what the case has.
  const auto merge = [](auto& self, nlohmann::json& into, const nlohmann::json& changes) -> void {
    for (const auto& [key, value] : changes.items()) {
      if (value.is_object() && into.contains(key) && into[key].is_object()) self(self, into[key], value);
      else into[key] = value;
    }
  };
  merge(merge, merged, nlohmann::json::parse(run.caseChanges));
  try {
    return data::parseCase(merged.dump());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(source + ": run " + run.name + ": " + e.what());
  }
}

// Builds the estimation problem in stages: a flowsheet per run, a base solve and tuning inputs for
// each, and then either the single model or the stack. The problem points into the models held by
// this object, so it is usable only while the object lives.
FittedCampaign::FittedCampaign(Flowsheet& sheet, const Campaign& campaign, const EstimateSettings& settings,
                               const std::string& source, bool quiet)
    : runs(campaign.runs) {
  // A per-run input has to be among the fitted ones; otherwise it would be ignored without a word
  // when the names are matched below.
  for (const std::string& name : campaign.perRun)
    if (std::find(settings.fit.begin(), settings.fit.end(), name) == settings.fit.end())
      throw std::invalid_argument(source + ": per_run names " + name + ", which --fit does not fit");
  for (std::size_t r = 0; r < runs.size(); ++r) {
    Flowsheet* s = &sheet;
    // Only a first run without changes can use the caller's flowsheet. Later runs get their own
    // even when their case is the same, because each needs separate variables.
    if (r > 0 || runs[r].caseChanges != "{}") {
      // Each run on the command's own beds.
      owned.push_back(std::make_unique<Flowsheet>(runCase(sheet.caseData(), runs[r], source), sheet.bed(),
                                                  host::modelLibrary(settings.libraryPath)));
      s = owned.back().get();
    }
    sheets.push_back(s);
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (!quiet && runs.size() > 1) std::fprintf(stderr, "run %s\n", runs[r].name.c_str());
    // The base solve comes before the tuning inputs are added, so that the responses used for
    // scaling are measured at a converged point.
    if (!solveBase(*sheets[r], quiet)) throw std::runtime_error("run " + runs[r].name + ": the case does not converge");
    tuned.push_back(tunedFlowsheet(*sheets[r], settings.fit));
    checkQuantityNames(tuned.back(), runs[r].measurements, source);
    // The start values apply to every run, per-run inputs included, one value per fit name.
    if (!settings.start.empty()) {
      const host::SolveResult st = solveAtTuning(tuned.back(), settings.start);
      if (!st.converged)
        throw std::runtime_error("run " + runs[r].name + ": the flowsheet does not converge at the start's tuning (" +
                                 std::to_string(st.iterations) + " steps)");
    }
  }
  if (runs.size() == 1) {
    problem = estimationProblem(tuned[0], runs[0].measurements);
    for (std::size_t k = 0; k < settings.fit.size(); ++k) names.push_back(tuned[0].model->columnName(tuned[0].parameters[k]));
    return;
  }
  // The runs side by side, the shared inputs of every run tied to the first run's.
  std::vector<StackedModel::Part> parts;
  // The library reads the time on stream from the host's run context, one
  // for the process: each run's evaluations set it to the run's.
  for (std::size_t r = 0; r < runs.size(); ++r)
    parts.push_back({tuned[r].model.get(), runs[r].name, [hours = sheets[r]->caseData().timeOnStream] {
                       host::RunContext::instance().setTimeOnStream(hours);
                     }});
  std::vector<bool> perRun;
  for (const std::string& name : settings.fit)
    perRun.push_back(std::find(campaign.perRun.begin(), campaign.perRun.end(), name) != campaign.perRun.end());
  std::vector<StackedModel::Tie> ties;
  // Each shared input in a later run is tied to the same input of run 0. With 3 runs and 4 inputs
  // of which 1 is per run, that makes 3 * 2 = 6 ties.
  for (std::size_t k = 0; k < settings.fit.size(); ++k)
    if (!perRun[k])
      for (std::size_t r = 1; r < runs.size(); ++r) ties.push_back({r, tuned[r].parameters[k], tuned[0].parameters[k]});
  stacked = std::make_unique<StackedModel>(std::move(parts), std::move(ties));
  problem.model = stacked.get();
  // A shared input gives one parameter, the first run's column, and a per-run input gives one for
  // each run. In the example of 3 runs with 3 shared inputs and 1 per run, that is 3 + 3 = 6
  // parameters. `names` grows in step with them.
  for (std::size_t k = 0; k < settings.fit.size(); ++k)
    for (std::size_t r = 0; r < (perRun[k] ? runs.size() : 1); ++r) {
      const int64_t column = stacked->columnOf(r, tuned[r].parameters[k]);
      problem.parameters.push_back(column);
      problem.ranges[column] = tuned[r].ranges[k];
      const std::string name = tuned[r].model->columnName(tuned[r].parameters[k]);
      names.push_back(perRun[k] ? runs[r].name + ": " + name : name);
    }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::vector<double> x = tuned[r].model->gather();
    // The runs' columns are laid end to end in run order, tied ones included. The scatter method
    // cuts the solution up by the same layout.
    problem.start.insert(problem.start.end(), x.begin(), x.end());
    for (const Measurement& m : runs[r].measurements) {
      // The run's name is put in front because two runs usually measure the same quantity, and the
      // map would otherwise keep only one of them.
      const std::string quantity = runs[r].name + ": " + m.quantity;
      const auto it = tuned[r].quantities.find(m.quantity);
      // A named function is translated to the stack's columns; anything else is a model column,
      // and the name check above has made sure that it exists.
      problem.quantities[quantity] =
          it != tuned[r].quantities.end()
              ? stacked->ofPart(r, it->second, quantity)
              : columnValue(quantity, stacked->columnOf(r, findColumn(*tuned[r].model, m.quantity)));
      problem.measurements.push_back({runs[r].name + ": " + m.name, m.value, m.sigma, quantity});
    }
  }
}

// Hands each run its slice of the fitted columns. If the first run has 100 columns, the second
// run's slice starts at x[100]. With a single run the slice is the whole vector.
void FittedCampaign::scatter(const std::vector<double>& x) {
  int64_t first = 0;
  for (TunedFlowsheet& t : tuned) {
    t.model->scatter(x.data() + first);
    first += t.model->columns();
  }
}

int runEstimate(Flowsheet& sheet, const EstimateSettings& settings, const std::string& outDir, bool quiet) {
  const Campaign campaign = loadCampaign(settings.dataFile);
  FittedCampaign fit(sheet, campaign, settings, settings.dataFile, quiet);

  Options o = estimationOptions(settings, quiet);
  // The folder is made before the history, which writes its partial file there during the solve.
  output::makeFolder(outDir);
  GrowingHistory history(outDir, "weighted squared residuals", sheet.caseData().name);
  // Only records the iteration. The empty string never asks for a stop, which leaves that to the
  // solver and to the stationarity test.
  o.onIteration = [&history](const Iteration& it, const std::vector<double>&) {
    history.add(it);
    return std::string();
  };
  // Only the step is given here, so the test keeps its default limit of 1e-6 on the infeasibility.
  EstimationResult r = optimise::estimate(fit.problem, o, {settings.stepTolerance});
  fit.scatter(r.nlp.x);
  // The estimator knows parameters by column name, which does not show whether an input is shared
  // or belongs to one run. The names built with the problem are in the same order and replace them
  // before anything is printed or written.
  for (std::size_t k = 0; k < r.parameters.size(); ++k) r.parameters[k].name = fit.names[k];

  std::printf("\nIpopt: %s after %d iterations, %.2f s; chi-square %.4g on %d degrees of freedom",
              r.nlp.statusName.c_str(), r.nlp.iterations, r.nlp.seconds, r.chiSquare, r.degreesOfFreedom);
  if (campaign.runs.size() > 1) std::printf(" (%zu runs fitted together)", campaign.runs.size());
  std::printf("\nended by %s\n", r.nlp.stoppedBy.c_str());
  std::printf("\n  %-40s %14s %14s\n", "parameter", "estimate", "standard error");
  for (const FittedParameter& fp : r.parameters)
    std::printf("  %-40s %14.6g %14.6g\n", fp.name.c_str(), fp.value, fp.standardError);
  if (!r.identifiable) std::printf("  (the measurements do not determine every parameter: no covariance)\n");
  std::printf("\n  correlation\n");
  for (std::size_t a = 0; a < r.parameters.size(); ++a) {
    std::printf("  %-40s", r.parameters[a].name.c_str());
    for (std::size_t b = 0; b < r.parameters.size(); ++b)
      std::printf(" %7.3f", r.correlation[a * r.parameters.size() + b]);
    std::printf("\n");
  }
  std::printf("\n  %-16s %-28s %12s %12s %10s %12s\n", "measurement", "quantity", "measured", "fitted", "sigma",
              "residual/sigma");
  for (const MeasurementFit& f : r.fits)
    std::printf("  %-16s %-28s %12.6g %12.6g %10.4g %12.3f\n", f.name.c_str(), f.quantity.c_str(), f.measured,
                f.fitted, f.sigma, f.residual);

  nlohmann::json j;
  j["status"] = r.nlp.statusName;
  j["ended by"] = r.nlp.stoppedBy;
  j["iterations"] = r.nlp.iterations;
  j["chi-square"] = r.chiSquare;
  j["degrees of freedom"] = r.degreesOfFreedom;
  j["identifiable"] = r.identifiable;
  j["fit"] = settings.fit;
  j["per run"] = campaign.perRun;
  for (const Run& run : campaign.runs) j["runs"].push_back(run.name);
  for (const FittedParameter& fp : r.parameters)
    j["parameters"].push_back({{"name", fp.name}, {"value", fp.value}, {"standard error", fp.standardError}});
  // If the fit is not identifiable these arrays hold NaN, which the JSON library writes as null.
  j["covariance"] = r.covariance;
  j["correlation"] = r.correlation;
  for (const MeasurementFit& f : r.fits)
    j["measurements"].push_back({{"name", f.name}, {"quantity", f.quantity}, {"measured", f.measured},
                                 {"fitted", f.fitted}, {"sigma", f.sigma}, {"residual/sigma", f.residual}});
  j["provenance"] = host::provenance(sheet.caseData());
  output::writeFile(outDir + "/estimate.json", j.dump(2) + "\n");
  history.finish(r.nlp.history);
  // Parity per unit: each measurement's 95 % interval about the fitted value.
  std::vector<ParityPoint> parity;
  // Units are looked up by the campaign's own quantity names, since the fitted ones carry a run
  // prefix when there are several runs. Both lists go run by run and measurement by measurement,
  // so index i means the same point in each.
  for (const Run& run : campaign.runs)
    for (const Measurement& m : run.measurements) parity.push_back({host::unitOf(m.quantity)});
  for (std::size_t i = 0; i < r.fits.size() && i < parity.size(); ++i)
    parity[i] = {parity[i].unit, r.fits[i].fitted, r.fits[i].measured, kInterval * r.fits[i].sigma};
  const std::vector<std::string> written = writeParity(parity, outDir, sheet.caseData().name, "fitted",
                                                       "95 % interval of the measurement about the fitted value");
  std::printf("\nwrote %s/{estimate.json,history.csv,objective.svg,infeasibility.svg}", outDir.c_str());
  for (const std::string& w : written) std::printf(", %s", w.c_str());
  std::printf("\n");
  // The files are written whether or not an optimum was found; only the exit code tells the two
  // apart.
  return r.nlp.success ? host::kDone : host::kNoOptimum;
}

}  // namespace reformer::optimise
