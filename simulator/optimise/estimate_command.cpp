#include "estimate_command.hpp"

#include "command_common.hpp"
#include "flowsheet_quantities.hpp"
#include "measurements.hpp"

#include <plant/calculator_blocks.hpp>
#include <report/quantities.hpp>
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

namespace {

// The tuning inputs a fit may free, as offsets on the variables they move.
struct Tuning {
  std::string name;
  std::vector<int64_t> moves;  // the variables each unit of the tuning shifts by one
  Range range;
  int64_t direct = -1;         // or: a data variable of the model fitted as it stands
};

std::vector<Tuning> tuningChoices(const Flowsheet& sheet) {
  std::vector<Tuning> out;
  const host::CalculatorSet& calc = sheet.calculators;
  out.push_back({"RON bias", {calc.result(Calculator::OCTCALC, host::data::kOctcalcC5plusRon)}, {-10, 10}});
  out.push_back({"MON bias", {calc.result(Calculator::OCTCALC, host::data::kOctcalcC5plusMon)}, {-10, 10}});
  const auto& reactions = host::data::network().reactions;
  for (int f = 0; f <= static_cast<int>(host::data::Family::CokeAromatics); ++f) {
    const auto family = static_cast<host::data::Family>(f);
    Tuning t{host::data::familyName(family), {}, {-3, 3}};
    for (std::size_t j = 0; j < reactions.size(); ++j)
      if (reactions[j].family == family &&
          std::find(t.moves.begin(), t.moves.end(), sheet.logFactors[j]) == t.moves.end())
        t.moves.push_back(sheet.logFactors[j]);
    if (!t.moves.empty()) out.push_back(t);
  }
  for (std::size_t k = 0; k < sheet.positionFactors.size(); ++k)
    if (sheet.positionFactors[k] >= 0)
      out.push_back({"LTENDC position factor " + std::to_string(k + 1), {}, {0.0, 10.0}, sheet.positionFactors[k]});
  return out;
}

}  // namespace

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
    if (it->direct >= 0) {
      fitted.push_back({*it, it->direct});
      continue;
    }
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
  for (const auto& [tuning, variable] : fitted)
    for (int64_t moved : tuning.moves) model.addOffset(moved, variable);
  std::vector<double> span;
  for (const auto& [tuning, variable] : fitted) {
    t.parameters.push_back(model.columnOf(variable));
    t.ranges.push_back(tuning.range);
    span.push_back(tuning.direct >= 0 ? 0.5 : tuning.name.find("bias") == std::string::npos ? 0.5 : 2.0);
  }
  scaleByResponse(model, t.parameters, span);
  model.measureRowScales();
  t.quantities = summaryFunctions(sheet, model);
  return t;
}

host::SolveResult solveAtTuning(TunedFlowsheet& tuned, const std::vector<double>& values) {
  BlockModel& model = *tuned.model;
  if (values.size() != tuned.parameters.size())
    throw std::invalid_argument(std::to_string(values.size()) + " tuning values for " +
                                std::to_string(tuned.parameters.size()) + " tuning inputs");
  host::Model& m = tuned.sheet->model();
  for (std::size_t k = 0; k < values.size(); ++k) m[model.variableOf(tuned.parameters[k])] = values[k];
  const std::vector<std::unique_ptr<host::Block>> blocks = model.hostBlocks();
  std::vector<host::Block*> raw;
  for (const auto& b : blocks) raw.push_back(b.get());
  host::System system(m, raw);
  return host::solve(system, host::SolveOptions{});
}

void checkQuantityNames(const TunedFlowsheet& tuned, const std::vector<Measurement>& data, const std::string& source) {
  std::vector<std::string> known;
  for (const auto& [name, f] : tuned.quantities) known.push_back(name);
  for (const Measurement& m : data)
    if (!tuned.quantities.count(m.quantity) && findColumn(*tuned.model, m.quantity) < 0) {
      std::vector<std::string> all = known;
      for (int64_t j = 0; j < tuned.model->columns(); ++j) all.push_back(tuned.model->columnName(j));
      throw std::invalid_argument(source + ": measurement " + m.name + ": " +
                                  host::unknownName("quantity", m.quantity, all));
    }
}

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
  o.ipopt.push_back({"mumps_pivot_order", "0"});
  for (const std::string& setting : settings.ipopt) {
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--ipopt takes NAME=VALUE, not " + setting);
    o.ipopt.push_back({setting.substr(0, eq), setting.substr(eq + 1)});
  }
  return o;
}

int runEstimate(Flowsheet& sheet, const EstimateSettings& settings, const std::string& outDir, bool quiet) {
  const std::vector<Measurement> data = loadMeasurements(settings.dataFile);
  if (!solveBase(sheet, quiet)) return host::kNoConvergence;
  TunedFlowsheet tuned = tunedFlowsheet(sheet, settings.fit);
  checkQuantityNames(tuned, data, settings.dataFile);
  BlockModel& model = *tuned.model;
  if (!settings.start.empty()) {
    const host::SolveResult s = solveAtTuning(tuned, settings.start);
    if (!s.converged) {
      std::fprintf(stderr, "reformer-host: the flowsheet does not converge at the start's tuning (%ld steps, residual %.3g)\n",
                   s.iterations, s.scaledNorm);
      return host::kNoConvergence;
    }
  }

  const EstimationProblem p = estimationProblem(tuned, data);
  Options o = estimationOptions(settings, quiet);
  output::makeFolder(outDir);
  GrowingHistory history(outDir, "weighted squared residuals", sheet.caseData().name);
  o.onIteration = [&history](const Iteration& it, const std::vector<double>&) {
    history.add(it);
    return std::string();
  };
  const EstimationResult r = optimise::estimate(p, o, {settings.stepTolerance});
  model.scatter(r.nlp.x.data());

  std::printf("\nIpopt: %s after %d iterations, %.2f s; chi-square %.4g on %d degrees of freedom\n",
              r.nlp.statusName.c_str(), r.nlp.iterations, r.nlp.seconds, r.chiSquare, r.degreesOfFreedom);
  std::printf("ended by %s\n", r.nlp.stoppedBy.c_str());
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
  for (const FittedParameter& fp : r.parameters)
    j["parameters"].push_back({{"name", fp.name}, {"value", fp.value}, {"standard error", fp.standardError}});
  j["correlation"] = r.correlation;
  for (const MeasurementFit& f : r.fits)
    j["measurements"].push_back({{"name", f.name}, {"quantity", f.quantity}, {"measured", f.measured},
                                 {"fitted", f.fitted}, {"sigma", f.sigma}, {"residual/sigma", f.residual}});
  output::writeFile(outDir + "/estimate.json", j.dump(2) + "\n");
  history.finish(r.nlp.history);
  std::printf("\nwrote %s/{estimate.json,history.csv,objective.svg}\n", outDir.c_str());
  return r.nlp.success ? host::kDone : host::kNoOptimum;
}

}  // namespace reformer::optimise
