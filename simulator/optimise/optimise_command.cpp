/*
 * Solves the flowsheet at its base case, lets Ipopt move a few operating variables to raise C5+
 * yield or margin, and reports the base case against the optimum. The order in runOptimise
 * matters: the base solve supplies the values from which the windows, the coke limits and the
 * default octane target are set, and only then is the problem posed on a BlockModel over the same
 * host model. The result is scattered back into that model, so what is read from the sheet
 * afterwards belongs to the point where Ipopt stopped. The helpers above it turn limits and bed
 * temperatures into text and JSON.
 */
#include "optimise_command.hpp"

#include "block_model.hpp"
#include "command_common.hpp"
#include "differences.hpp"
#include "flowsheet_quantities.hpp"
#include "nlp.hpp"

#include <report/plot.hpp>
#include <report/provenance.hpp>
#include <report/results.hpp>
#include <report/output_file.hpp>
#include <solve/command_line.hpp>
#include <solve/kinsol_solve.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace reformer::optimise {

using host::Flowsheet;

namespace {

// An equation reads as "=" whatever its other flags say, since the kind is tested before upper.
const char* side(const Limit& l) {
  if (l.kind == Limit::Kind::Equation || l.equality) return "=";
  return l.upper ? "<=" : ">=";
}

// An empty list prints nothing, not even the title, so callers need not test for it.
void printLimits(std::FILE* out, const char* title, const std::vector<Limit>& limits) {
  if (limits.empty()) return;
  std::fprintf(out, "\n%s\n  %-40s %14s %4s %12s %14s\n", title, "", "value", "", "limit", "per unit relaxed");
  for (const Limit& l : limits) {
    // An equation has no limit or relaxation value worth a column: its value is the residual and
    // its violation the same in scaled form, so it gets a line of its own.
    if (l.kind == Limit::Kind::Equation) {
      std::fprintf(out, "  %-40s %14.6g  (equation residual, scaled %.3g)\n", l.name.c_str(), l.value, l.violation);
      continue;
    }
    std::fprintf(out, "  %-40s %14.6g %4s %12.6g %14.6g%s\n", l.name.c_str(), l.value, side(l), l.limit,
                 l.relaxationValue, l.violation > 0 ? "  (violated)" : "");
  }
}

// Starting from array() makes an empty list come out as [] in the file, where a default json value
// would be null.
nlohmann::json limitsJson(const std::vector<Limit>& limits) {
  nlohmann::json j = nlohmann::json::array();
  for (const Limit& l : limits)
    j.push_back({{"name", l.name},
                 {"kind", l.kind == Limit::Kind::Equation ? "equation" : l.kind == Limit::Kind::Bound ? "bound" : "constraint"},
                 {"side", side(l)}, {"value", l.value}, {"limit", l.limit}, {"violation", l.violation},
                 {"relaxation value", l.relaxationValue}});
  return j;
}

// T along the beds against the fraction of catalyst, as the profiles give it.
std::vector<std::pair<double, double>> temperatureProfile(const Flowsheet& sheet) {
  // Reads whatever state the sheet holds at the moment of the call, which is why runOptimise calls
  // it once after the base solve and again after the scatter.
  std::vector<std::pair<double, double>> out;
  for (const host::ProfileRow& r : host::profiles(sheet)) out.push_back({r.catalystFraction, r.T});
  return out;
}

}  // namespace

// Returns kNoConvergence, with nothing written, if the base case or the shifted start fails to
// solve. A run that Ipopt ends without success still prints and writes everything, and then
// returns kNoOptimum.
int runOptimise(Flowsheet& sheet, const OptimiseSettings& settings, const std::string& outDir, bool quiet) {
  host::Model& m = sheet.model();
  if (!solveBase(sheet, quiet)) return host::kNoConvergence;
  const std::vector<std::pair<double, double>> baseProfile = temperatureProfile(sheet);

  // The H2/HC set point gives way to a decision: the recycle fraction
  // moves, and H2/HC is kept within its range as a constraint.
  std::vector<host::Block*> blocks;
  // Only a block that defines the recycle fraction and nothing else is left out. Were it kept, its
  // equation would still fix the variable that is about to become a decision.
  for (host::Block* b : m.allBlocks())
    if (b->defines() != std::vector<int64_t>{sheet.recycleFraction}) blocks.push_back(b);
  // Temperatures in heater order, then the pressure, then the recycle fraction: the printed table
  // and the JSON list the decisions in this same order.
  std::vector<int64_t> decisions;
  for (const host::Heater& h : sheet.heaters) decisions.push_back(h.out.temperature);
  // One pressure decides: R1's inlet; the rest of the loop's pressure chain
  // (interheaters, separator, compressor) follows by the flowsheet's equations.
  const int64_t loopPressure = sheet.heaters[0].out.pressure;
  decisions.push_back(loopPressure);
  decisions.push_back(sheet.recycleFraction);
  BlockModel model(m, blocks, decisions);
  model.keepStateBounds(settings.stateBounds);
  // Each decision is paired, by index, with the span it may move over, and the states are then
  // scaled by how they respond. With the default windows a temperature spans 2 * 25 = 50 K and a
  // pressure of 10 spans 2 * 0.15 * 10 = 3.
  if (settings.sensitivityScaling) {
    std::vector<int64_t> columns;
    std::vector<double> span;
    for (int64_t v : decisions) {
      columns.push_back(model.columnOf(v));
      const double value = m[v];
      double s = std::max(std::abs(value), 1.0);
      for (const host::Heater& h : sheet.heaters)
        if (v == h.out.temperature) s = 2 * settings.temperatureWindow;
      // The pressure window is a fraction, so it is multiplied by the value; the temperature
      // window is already in K.
      if (v == loopPressure) s = 2 * settings.pressureWindow * value;
      if (v == sheet.recycleFraction) s = 0.1;
      span.push_back(s);
    }
    scaleByResponse(model, columns, span);
  }
  // Comes after the response scaling, so the rows are measured with the column scaling in place.
  model.measureRowScales();
  ColouredDifferences differenced(model);
  const FlowsheetQuantities q = flowsheetQuantities(sheet, model);
  // A copy of the base state that stays fixed while the model moves: the ranges, the coke limits
  // and the base case column of the report all read it.
  const std::vector<double> base = model.gather();

  Problem p;
  // The cast gives both arms of the conditional one pointer type. The problem holds a bare
  // pointer, so model and differenced must both outlive the solve and the checks after it; as
  // locals of this function they do.
  p.model = settings.differenced ? static_cast<EquationModel*>(&differenced) : &model;
  p.objective = settings.objective == "margin" ? marginFunction(sheet, model) : q.c5plusLv;
  p.maximise = true;
  // A negative ronMin asks for at least the base case's own octane.
  const double ronTarget = settings.ronMin >= 0 ? settings.ronMin : q.ron.value(base.data());
  p.constraints.push_back({q.ron, {ronTarget, unbounded}});
  for (const Function& w : q.wallT) p.constraints.push_back({w, {-unbounded, settings.wallMax}});
  // The budget is a number fixed at the base state: a reactor whose coke value is 4 there gets an
  // upper limit of 1.5 * 4 = 6 with the default factor.
  for (const Function& c : q.coke) p.constraints.push_back({c, {-unbounded, settings.cokeFactor * c.value(base.data())}});
  p.constraints.push_back({q.h2hc, {settings.h2hc[0], settings.h2hc[1]}});
  for (const host::Heater& h : sheet.heaters) {
    const int64_t c = model.columnOf(h.out.temperature);
    const double t = base[static_cast<std::size_t>(c)];
    // A base inlet of 780 K with a window of 25 may move between 755 and 805 K.
    p.ranges[c] = {t - settings.temperatureWindow, t + settings.temperatureWindow};
  }
  const int64_t p1 = model.columnOf(loopPressure);
  const double pBase = base[static_cast<std::size_t>(p1)];
  // A base pressure of 10 with a window of 0.15 gives 8.5 to 11.5.
  p.ranges[p1] = {pBase * (1 - settings.pressureWindow), pBase * (1 + settings.pressureWindow)};
  p.ranges[model.columnOf(sheet.recycleFraction)] = {0.05, 0.99};
  p.start = base;
  // By now the ranges and limits are set from base, so the shift moves only the start.
  if (settings.startShift != 0) {
    // Another start within the same problem: the flowsheet solved with every
    // inlet temperature shifted, the recycle meeting H2/HC there.
    for (const host::Heater& h : sheet.heaters) m[h.out.temperature] += settings.startShift;
    // This solve uses all the model's blocks, including the one left out above, so the recycle
    // fraction is solved for here and not free.
    host::System whole(m, m.allBlocks());
    const host::SolveResult s = host::solve(whole, host::SolveOptions{});
    if (!s.converged) {
      std::fprintf(stderr, "reformer-host: the flowsheet does not converge at the shifted start (%ld steps)\n",
                   s.iterations);
      return host::kNoConvergence;
    }
    p.start = model.gather();
  }

  nlohmann::json audits = nlohmann::json::array();
  auto audit = [&](const std::vector<double>& x, const char* where) {
    // Steps in the host's typical sizes: the response scaling gives a column
    // that hardly moves with the decisions a typical so small (1e-21 for an
    // absent aromatic) that its differences are lost in the rounding of the
    // terms its row sums.
    std::vector<double> response = model.columnTypicals();
    // The empty list puts the response typicals aside for the audit alone.
    model.setColumnTypicals({});
    // The calculators' entries are coloured differences themselves, good to
    // about 1e-9 of their row: an entry counts as zero below 1e-5 of its row's largest.
    const JacobianAudit a = auditJacobian(p, x, 1e-4, 1e-5);
    // The first audit runs before the solve, which needs the response scaling back in place.
    model.setColumnTypicals(std::move(response));
    nlohmann::json record = {{"at", where}, {"entries", a.entries}, {"disagreeing", nlohmann::json::array()}};
    for (const JacobianMismatch& e : a.mismatches)
      record["disagreeing"].push_back({{"row", e.row}, {"column", e.column}, {"given", e.given},
                                       {"differenced", e.differenced}, {"in structure", e.inStructure}});
    audits.push_back(std::move(record));
    std::printf("constraint Jacobian %s: %ld entries, %zu disagree with central differences\n", where, a.entries,
                a.mismatches.size());
    // The console shows at most 20 mismatches; the JSON record above holds the whole list.
    for (std::size_t k = 0; k < a.mismatches.size() && k < 20; ++k) {
      const JacobianMismatch& e = a.mismatches[k];
      std::printf("  d %s / d %s: given %.6e, differenced %.6e%s\n", e.row.c_str(), e.column.c_str(), e.given,
                  e.differenced, e.inStructure ? "" : " (not in the structure)");
    }
  };
  if (settings.checkJacobian) audit(base, "at the base case");

  Options o;
  o.progress = !quiet;
  // The two scalings exclude each other: asking for Ipopt's gradient-based one switches the
  // model's off.
  o.modelScaling = !settings.gradientScaling;
  o.printLevel = settings.printLevel;
  o.tolerance = settings.tolerance;
  o.maxIterations = settings.maxIterations;
  o.ipopt.push_back({"mumps_pivot_order", "0"});  // AMD: a quarter of the default's time here
  // The start already satisfies the flowsheet's equations. A tiny push off the bounds and a small
  // first barrier parameter keep the early iterates near it, where larger values would drive it
  // away from nearby bounds.
  o.boundPush = 1e-8;
  o.muInit = 1e-4;
  o.monotoneBarrier = true;
  for (const std::string& setting : settings.ipopt) {
    // Splits at the first '=', so a value may itself contain one: A=B=C gives the name A and the
    // value B=C.
    const auto eq = setting.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--ipopt takes NAME=VALUE, not " + setting);
    o.ipopt.push_back({setting.substr(0, eq), setting.substr(eq + 1)});
  }
  const Result r = solve(p, o);
  if (settings.checkJacobian) audit(r.x, "where Ipopt stopped");
  // Done whether or not Ipopt succeeded; without it the optimum profile below would not show the
  // temperatures of r.x.
  model.scatter(r.x.data());

  std::printf("\nIpopt: %s after %d iterations, %.2f s, %ld Jacobians%s\n", r.statusName.c_str(), r.iterations,
              r.seconds, r.jacobianEvaluations, settings.differenced ? " (coloured differences for every block)" : "");
  std::printf("\n  %-32s %14s %14s %20s\n", "", "base case", "optimum", "range");
  auto row = [&](const std::string& name, double b, double opt, const Range& range) {
    std::printf("  %-32s %14.6g %14.6g", name.c_str(), b, opt);
    // A range is shown when at least one side is finite, so a one-sided limit still appears.
    if (std::isfinite(range.lower) || std::isfinite(range.upper)) std::printf("   [%g, %g]", range.lower, range.upper);
    std::printf("\n");
  };
  for (const int64_t v : decisions) {
    const int64_t c = model.columnOf(v);
    const auto it = p.ranges.find(c);
    row(model.columnName(c), base[static_cast<std::size_t>(c)], r.x[static_cast<std::size_t>(c)],
        it != p.ranges.end() ? it->second : Range{});
  }
  row(p.objective.name + " (objective)", p.objective.value(base.data()), r.objective, {});
  for (const Constraint& c : p.constraints)
    row(c.function.name, c.function.value(base.data()), c.function.value(r.x.data()), c.range);
  printLimits(stdout, "active at the optimum:", r.active);
  // On failure the binding limits go to stderr; the JSON carries both lists in either case.
  if (!r.success) printLimits(stderr, "what binds (constraints to relax, then decisions at their bounds):", r.binding);

  output::makeFolder(outDir);
  writeHistory(r.history, outDir, p.objective.name, sheet.caseData().name);
  plot::Table profiles({{"fraction of catalyst", "-"}, {"T base case", "K"}, {"T optimum", "K"}});
  const std::vector<std::pair<double, double>> optimumProfile = temperatureProfile(sheet);
  // Rows are paired by index and take their catalyst fraction from the base profile, which relies
  // on both profiles having the same number of rows.
  for (std::size_t k = 0; k < baseProfile.size(); ++k)
    profiles.addRow({baseProfile[k].first, baseProfile[k].second, optimumProfile[k].second});
  plot::writePicture(profiles,
                     {{{"fraction of catalyst", "T base case", "base case"}, {"fraction of catalyst", "T optimum", "optimum"}},
                      "", "T / K", sheet.caseData().name + ": temperature along the beds, base case and optimum"},
                     outDir + "/temperature-optimum.svg");
  nlohmann::json j;
  j["status"] = r.statusName;
  if (settings.checkJacobian) j["jacobian audits"] = audits;
  j["iterations"] = r.iterations;
  j["seconds"] = r.seconds;
  j["objective"] = {{"name", p.objective.name}, {"base", p.objective.value(base.data())}, {"optimum", r.objective}};
  for (const int64_t v : decisions) {
    const int64_t c = model.columnOf(v);
    j["decisions"].push_back({{"name", model.columnName(c)}, {"base", base[static_cast<std::size_t>(c)]},
                              {"optimum", r.x[static_cast<std::size_t>(c)]}});
  }
  for (const Constraint& c : p.constraints)
    j["constraints"].push_back({{"name", c.function.name}, {"lower", c.range.lower}, {"upper", c.range.upper},
                                {"base", c.function.value(base.data())}, {"optimum", c.function.value(r.x.data())}});
  const Kkt check = kkt(p, r, true);
  j["kkt"] = {{"stationarity", check.stationarity}, {"worst column", check.worstStationarity},
              {"feasibility", check.feasibility}, {"complementarity", check.complementarity}};
  j["active"] = limitsJson(r.active);
  j["binding"] = limitsJson(r.binding);
  j["provenance"] = host::provenance(sheet.caseData());
  output::writeFile(outDir + "/optimise.json", j.dump(2) + "\n");
  std::printf("\nwrote %s/{optimise.json,history.csv,objective.svg,infeasibility.svg,temperature-optimum.svg}\n", outDir.c_str());
  // Tested last, so that a failed run leaves its history and JSON behind to be looked into. Only
  // the first binding limit is named here.
  if (!r.success) {
    std::fprintf(stderr, "reformer-host: no optimum: %s%s%s\n", r.statusName.c_str(),
                 r.binding.empty() ? "" : "; binding: ", r.binding.empty() ? "" : r.binding.front().name.c_str());
    return host::kNoOptimum;
  }
  return host::kDone;
}

}  // namespace reformer::optimise
