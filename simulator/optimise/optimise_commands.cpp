#include "optimise_commands.hpp"

#include "differences.hpp"
#include "estimate.hpp"

#include <plant/calculator_blocks.hpp>
#include <report/plot.hpp>
#include <report/quantities.hpp>
#include <report/results.hpp>
#include <solve/start.hpp>
#include <solve/kinsol_solve.hpp>

#include <reformer_host_data/network.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace reformer::optimise {

namespace {

using host::Flowsheet;
using host::Stream;
using host::data::Calculator;

// A host variable as a function's input: a column, or its current value.
struct Input {
  int64_t column;
  double value;
};
Input input(const BlockModel& model, const host::Model& m, int64_t variable) {
  return {model.columnOf(variable), m[variable]};
}
double read(const double* x, const Input& in) { return in.column >= 0 ? x[in.column] : in.value; }

// sum_k coefficient_k * variable_k: the terms on columns, the rest a constant.
Function hostLinear(std::string name, const BlockModel& model, const host::Model& m,
                    const std::map<int64_t, double>& terms) {
  std::vector<int64_t> columns;
  std::vector<double> coefficients;
  double constant = 0;
  for (const auto& [variable, coefficient] : terms) {
    const int64_t c = model.columnOf(variable);
    if (c >= 0) {
      columns.push_back(c);
      coefficients.push_back(coefficient);
    } else {
      constant += coefficient * m[variable];
    }
  }
  return linearFunction(std::move(name), columns, coefficients, constant);
}

bool hasColumns(const BlockModel& model, const host::Sum& sum) {
  for (const std::vector<host::Term>& group : sum)
    for (const host::Term& t : group)
      if (model.columnOf(t.variable) >= 0) return true;
  return false;
}

// A quantity of the summary as a function of the columns: a linear form when
// its denominator holds no column (each term's coefficient scale · factor ·
// weight / divisor / denominator), else the quotient with its gradient.
Function hostFunction(const host::Quantity& q, const BlockModel& model, const host::Model& m) {
  if (!hasColumns(model, q.denominator)) {
    const double d = q.denominator.empty() ? 1.0 : host::sumValue(q.denominator, m);
    std::map<int64_t, double> terms;
    for (const std::vector<host::Term>& group : q.numerator)
      for (const host::Term& t : group) {
        const double c = q.scale * t.factor * t.weight / t.divisor;
        terms[t.variable] += q.denominator.empty() ? c : c / d;
      }
    return hostLinear(q.name, model, m, terms);
  }
  struct Part {
    Input in;
    host::Term term;
    std::size_t slot;  // the gradient's entry of the term's column
  };
  std::vector<std::vector<Part>> numerator, denominator;
  Function f;
  f.name = q.name;
  std::map<int64_t, std::size_t> slots;
  std::vector<bool> repeated;  // a column a term before this one's already has
  auto parts = [&](const host::Sum& sum, std::vector<std::vector<Part>>& out) {
    for (const std::vector<host::Term>& group : sum) {
      out.emplace_back();
      for (const host::Term& t : group) {
        const Input in = input(model, m, t.variable);
        std::size_t slot = 0;
        if (in.column >= 0) {
          const auto [it, added] = slots.try_emplace(in.column, f.columns.size());
          if (added) f.columns.push_back(in.column);
          slot = it->second;
          repeated.push_back(!added);
        }
        out.back().push_back({in, t, slot});
      }
    }
  };
  parts(q.numerator, numerator);
  parts(q.denominator, denominator);
  auto sum = [](const std::vector<std::vector<Part>>& s, const double* x) {
    double total = 0;
    for (const std::vector<Part>& group : s) {
      double part = 0;
      for (const Part& p : group) part += host::termValue(p.term, read(x, p.in));
      total += part;
    }
    return total;
  };
  const double scale = q.scale;
  f.value = [=](const double* x) { return scale * sum(numerator, x) / sum(denominator, x); };
  f.gradient = [=](const double* x, double* g) {
    const double n = scale * sum(numerator, x), d = sum(denominator, x);
    std::size_t k = 0;
    auto put = [&](std::size_t slot, double v) {
      if (repeated[k++]) g[slot] += v;
      else g[slot] = v;
    };
    for (const std::vector<Part>& group : numerator)
      for (const Part& p : group)
        if (p.in.column >= 0) put(p.slot, scale * p.term.factor * p.term.weight / p.term.divisor / d);
    for (const std::vector<Part>& group : denominator)
      for (const Part& p : group)
        if (p.in.column >= 0) put(p.slot, -n * (p.term.factor * p.term.weight / p.term.divisor) / (d * d));
  };
  return f;
}

}  // namespace

FlowsheetQuantities flowsheetQuantities(const Flowsheet& sheet, const BlockModel& model) {
  if (sheet.calculators.blocks.empty())
    throw std::invalid_argument("optimise and estimate need the flowsheet's calculators");
  const host::Model& m = sheet.model();
  const host::SummaryQuantities s = host::summaryQuantities(sheet);
  FlowsheetQuantities q;
  q.c5plusLv = hostFunction(s.c5plusLv, model, m);
  q.c5plusWt = hostFunction(s.c5plusWt, model, m);
  q.hydrogenYield = hostFunction(s.hydrogenYield, model, m);
  q.hydrogenPurity = hostFunction(s.recyclePurity, model, m);
  q.h2hc = hostFunction(s.h2hc, model, m);
  q.ron = hostFunction(s.ron, model, m);
  q.mon = hostFunction(s.mon, model, m);
  for (std::size_t n = 0; n < 3; ++n) {
    q.wallT[n] = hostFunction(s.heaters[n].wallT, model, m);
    q.outletT[n] = hostFunction(s.reactors[n].outletT, model, m);
    q.coke[n] = hostFunction(s.reactors[n].coke, model, m);
  }
  return q;
}

Function marginFunction(const Flowsheet& sheet, const BlockModel& model) {
  const host::Model& m = sheet.model();
  const host::Network& net = sheet.network();
  const std::map<std::string, double>& prices = sheet.caseData().prices;
  auto price = [&](const std::string& name) {
    const auto it = prices.find(name);
    if (it == prices.end() || !std::isfinite(it->second))
      throw std::invalid_argument("the margin needs the case's price " + name);
    return it->second;
  };
  const double naphtha = price("naphtha_per_t"), reformate = price("reformate_per_t"), lpg = price("lpg_per_t"),
               fuelGas = price("fuel_gas_per_t"), hydrogen = price("hydrogen_per_t"),
               fired = price("fired_duty_per_MWh");
  // Terms in currency units per hour, divided by 1000 at the end.
  std::map<int64_t, double> terms;
  for (int i = 0; i < host::kSpecies; ++i) {
    const auto& species = net.species[static_cast<std::size_t>(i)];
    const double tonnes = species.molarMass / 1000.0;  // t per kmol
    const double value = species.carbon >= 5   ? reformate
                         : species.carbon >= 3 ? lpg
                         : species.carbon >= 1 ? fuelGas
                                               : hydrogen;
    for (const Stream* s : {&sheet.liquid, &sheet.netGas}) terms[s->flow(i)] += value * tonnes / 1000.0;
    terms[sheet.feed.flow(i)] -= naphtha * tonnes / 1000.0;
  }
  for (const host::Heater& h : sheet.heaters) terms[h.duty] -= fired / 3.6e6 / 1000.0;  // kJ/h to MW
  return hostLinear("margin (k per h)", model, m, terms);
}

namespace {

bool solveBase(Flowsheet& sheet, bool quiet) {
  host::RunOptions options;
  options.progress = !quiet;
  const host::RunResult run = host::solveFlowsheet(sheet, options);
  if (!run.solve.converged) {
    std::fprintf(stderr, "reformer-host: the base case does not converge (%ld steps); largest residuals:\n",
                 run.solve.iterations);
    for (const host::ResidualReport& w : run.solve.worst)
      std::fprintf(stderr, "  %-50s %12.4e\n", w.row.c_str(), w.residual);
  }
  return run.solve.converged;
}

const char* side(const Limit& l) {
  if (l.kind == Limit::Kind::Equation || l.equality) return "=";
  return l.upper ? "<=" : ">=";
}

void printLimits(std::FILE* out, const char* title, const std::vector<Limit>& limits) {
  if (limits.empty()) return;
  std::fprintf(out, "\n%s\n  %-40s %14s %4s %12s %14s\n", title, "", "value", "", "limit", "per unit relaxed");
  for (const Limit& l : limits) {
    if (l.kind == Limit::Kind::Equation) {
      std::fprintf(out, "  %-40s %14.6g  (equation residual, scaled %.3g)\n", l.name.c_str(), l.value, l.violation);
      continue;
    }
    std::fprintf(out, "  %-40s %14.6g %4s %12.6g %14.6g%s\n", l.name.c_str(), l.value, side(l), l.limit,
                 l.relaxationValue, l.violation > 0 ? "  (violated)" : "");
  }
}

nlohmann::json limitsJson(const std::vector<Limit>& limits) {
  nlohmann::json j = nlohmann::json::array();
  for (const Limit& l : limits)
    j.push_back({{"name", l.name},
                 {"kind", l.kind == Limit::Kind::Equation ? "equation" : l.kind == Limit::Kind::Bound ? "bound" : "constraint"},
                 {"side", side(l)}, {"value", l.value}, {"limit", l.limit}, {"violation", l.violation},
                 {"relaxation value", l.relaxationValue}});
  return j;
}

// history.csv, and objective.svg from its iterations outside the restoration phase.
void writeHistory(const std::vector<Iteration>& history, const std::string& dir, const std::string& objective,
                  const std::string& caseName) {
  std::ofstream csv(dir + "/history.csv");
  csv << "iteration,restoration,objective,infeasibility,dual infeasibility,mu,step norm,step length\n";
  plot::Table drawn({{"iteration", ""}, {objective, ""}});
  for (const Iteration& it : history) {
    csv << it.index << "," << (it.restoration ? 1 : 0) << "," << it.objective << "," << it.infeasibility << ","
        << it.dualInfeasibility << "," << it.mu << "," << it.stepNorm << "," << it.stepLength << "\n";
    if (!it.restoration) drawn.addRow({static_cast<double>(it.index), it.objective});
  }
  plot::writePicture(drawn, {{{"iteration", objective, ""}}, "", "", caseName + ": " + objective + " per Ipopt iteration"},
                     dir + "/objective.svg");
}

// T along the beds against the fraction of catalyst, as the profiles give it.
std::vector<std::pair<double, double>> temperatureProfile(const Flowsheet& sheet) {
  std::vector<std::pair<double, double>> out;
  for (const host::ProfileRow& r : host::profiles(sheet)) out.push_back({r.catalystFraction, r.T});
  return out;
}

}  // namespace

namespace {

// Scales every column by how far it moves over the decisions' ranges: a
// decision by its range, a state by its largest response to a decision over
// that range (times the root of the number of states, so that a unit step
// of one scaled decision moves the scaled states by at most one in all).
// With a limited-memory Hessian that starts as the identity, the host's
// typical magnitudes make moving a decision look far dearer than moving the
// states, and the decisions hardly move.
void scaleByResponse(BlockModel& model, const std::vector<int64_t>& columns, const std::vector<double>& span) {
  const std::vector<double> x = model.gather();
  const auto n = static_cast<std::size_t>(model.columns());
  const std::vector<double> dx = columnSensitivities(model, x, columns, std::vector<bool>(n, false));
  const double root = std::sqrt(static_cast<double>(model.rows()));
  std::vector<double> typical(n);
  for (std::size_t j = 0; j < n; ++j) {
    double response = 0;
    for (std::size_t p = 0; p < columns.size(); ++p) response = std::max(response, std::abs(dx[p * n + j]) * span[p]);
    typical[j] = response > 0 ? root * response : model.columnTypical(static_cast<int64_t>(j));
  }
  for (std::size_t p = 0; p < columns.size(); ++p) typical[static_cast<std::size_t>(columns[p])] = span[p];
  model.setColumnTypicals(std::move(typical));
}

}  // namespace

int runOptimise(Flowsheet& sheet, const OptimiseSettings& settings, const std::string& outDir, bool quiet) {
  host::Model& m = sheet.model();
  if (!solveBase(sheet, quiet)) return 2;
  const std::vector<std::pair<double, double>> baseProfile = temperatureProfile(sheet);

  // The H2/HC set point gives way to a decision: the recycle fraction
  // moves, and H2/HC is kept within its range as a constraint.
  std::vector<host::Block*> blocks;
  for (host::Block* b : m.allBlocks())
    if (b->defines() != std::vector<int64_t>{sheet.recycleFraction}) blocks.push_back(b);
  std::vector<int64_t> decisions;
  for (const host::Heater& h : sheet.heaters) decisions.push_back(h.out.temperature);
  for (const host::Heater& h : sheet.heaters) decisions.push_back(h.out.pressure);
  decisions.push_back(sheet.recycleFraction);
  BlockModel model(m, blocks, decisions);
  model.keepStateBounds(settings.stateBounds);
  if (settings.sensitivityScaling) {
    std::vector<int64_t> columns;
    std::vector<double> span;
    for (int64_t v : decisions) {
      columns.push_back(model.columnOf(v));
      const double value = m[v];
      double s = std::max(std::abs(value), 1.0);
      for (const host::Heater& h : sheet.heaters) {
        if (v == h.out.temperature) s = 2 * settings.temperatureWindow;
        if (v == h.out.pressure) s = 2 * settings.pressureWindow * value;
      }
      if (v == sheet.recycleFraction) s = 0.1;
      span.push_back(s);
    }
    scaleByResponse(model, columns, span);
  }
  model.measureRowScales();
  ColouredDifferences differenced(model);
  const FlowsheetQuantities q = flowsheetQuantities(sheet, model);
  const std::vector<double> base = model.gather();

  Problem p;
  p.model = settings.differenced ? static_cast<EquationModel*>(&differenced) : &model;
  p.objective = settings.objective == "margin" ? marginFunction(sheet, model) : q.c5plusLv;
  p.maximise = true;
  const double ronTarget = settings.ronMin >= 0 ? settings.ronMin : q.ron.value(base.data());
  p.constraints.push_back({q.ron, {ronTarget, unbounded}});
  for (const Function& w : q.wallT) p.constraints.push_back({w, {-unbounded, settings.wallMax}});
  for (const Function& c : q.coke) p.constraints.push_back({c, {-unbounded, settings.cokeFactor * c.value(base.data())}});
  p.constraints.push_back({q.h2hc, {settings.h2hc[0], settings.h2hc[1]}});
  for (std::size_t n = 1; n < 3; ++n) {
    // The reactors' pressure drops stay the base case's: one pressure decides.
    const int64_t up = model.columnOf(sheet.heaters[n - 1].out.pressure);
    const int64_t down = model.columnOf(sheet.heaters[n].out.pressure);
    const double drop = base[static_cast<std::size_t>(up)] - base[static_cast<std::size_t>(down)];
    p.constraints.push_back({linearFunction("pressure drop[" + sheet.reactors[n - 1].name + "]", {up, down}, {1.0, -1.0}),
                             {drop, drop}});
  }
  for (const host::Heater& h : sheet.heaters) {
    const int64_t c = model.columnOf(h.out.temperature);
    const double t = base[static_cast<std::size_t>(c)];
    p.ranges[c] = {t - settings.temperatureWindow, t + settings.temperatureWindow};
  }
  const int64_t p1 = model.columnOf(sheet.heaters[0].out.pressure);
  const double pBase = base[static_cast<std::size_t>(p1)];
  p.ranges[p1] = {pBase * (1 - settings.pressureWindow), pBase * (1 + settings.pressureWindow)};
  p.ranges[model.columnOf(sheet.recycleFraction)] = {0.05, 0.99};
  p.start = base;
  if (settings.startShift != 0) {
    // Another start within the same problem: the flowsheet solved with every
    // inlet temperature shifted, the recycle meeting H2/HC there.
    for (const host::Heater& h : sheet.heaters) m[h.out.temperature] += settings.startShift;
    host::System whole(m, m.allBlocks());
    const host::SolveResult s = host::solve(whole, host::SolveOptions{});
    if (!s.converged) {
      std::fprintf(stderr, "reformer-host: the flowsheet does not converge at the shifted start (%ld steps)\n",
                   s.iterations);
      return 2;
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
    model.setColumnTypicals({});
    const JacobianAudit a = auditJacobian(p, x, 1e-4, 1e-6);
    model.setColumnTypicals(std::move(response));
    nlohmann::json record = {{"at", where}, {"entries", a.entries}, {"disagreeing", nlohmann::json::array()}};
    for (const JacobianMismatch& e : a.mismatches)
      record["disagreeing"].push_back({{"row", e.row}, {"column", e.column}, {"given", e.given},
                                       {"differenced", e.differenced}, {"in structure", e.inStructure}});
    audits.push_back(std::move(record));
    std::printf("constraint Jacobian %s: %ld entries, %zu disagree with central differences\n", where, a.entries,
                a.mismatches.size());
    for (std::size_t k = 0; k < a.mismatches.size() && k < 20; ++k) {
      const JacobianMismatch& e = a.mismatches[k];
      std::printf("  d %s / d %s: given %.6e, differenced %.6e%s\n", e.row.c_str(), e.column.c_str(), e.given,
                  e.differenced, e.inStructure ? "" : " (not in the structure)");
    }
  };
  if (settings.checkJacobian) audit(base, "at the base case");

  Options o;
  o.progress = !quiet;
  o.modelScaling = !settings.gradientScaling;
  o.printLevel = settings.printLevel;
  o.tolerance = settings.tolerance;
  o.maxIterations = settings.maxIterations;
  o.ipopt.push_back({"mumps_pivot_order", "0"});  // AMD: a quarter of the default's time here
  o.boundPush = 1e-8;
  o.muInit = 1e-4;
  o.monotoneBarrier = true;
  for (const std::string& setting : settings.ipopt) {
    const auto eq = setting.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--ipopt takes NAME=VALUE, not " + setting);
    o.ipopt.push_back({setting.substr(0, eq), setting.substr(eq + 1)});
  }
  const Result r = solve(p, o);
  if (settings.checkJacobian) audit(r.x, "where Ipopt stopped");
  model.scatter(r.x.data());

  std::printf("\nIpopt: %s after %d iterations, %.2f s, %ld Jacobians%s\n", r.statusName.c_str(), r.iterations,
              r.seconds, r.jacobianEvaluations, settings.differenced ? " (coloured differences for every block)" : "");
  std::printf("\n  %-32s %14s %14s %20s\n", "", "base case", "optimum", "range");
  auto row = [&](const std::string& name, double b, double opt, const Range& range) {
    std::printf("  %-32s %14.6g %14.6g", name.c_str(), b, opt);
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
  if (!r.success) printLimits(stderr, "what binds (constraints to relax, then decisions at their bounds):", r.binding);

  std::filesystem::create_directories(outDir);
  writeHistory(r.history, outDir, p.objective.name, sheet.caseData().name);
  plot::Table profiles({{"fraction of catalyst", "-"}, {"T base case", "K"}, {"T optimum", "K"}});
  const std::vector<std::pair<double, double>> optimumProfile = temperatureProfile(sheet);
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
  std::ofstream(outDir + "/optimise.json") << j.dump(2) << "\n";
  std::printf("\nwrote %s/{optimise.json,history.csv,objective.svg,temperature-optimum.svg}\n", outDir.c_str());
  if (!r.success) {
    std::fprintf(stderr, "reformer-host: no optimum: %s%s%s\n", r.statusName.c_str(),
                 r.binding.empty() ? "" : "; binding: ", r.binding.empty() ? "" : r.binding.front().name.c_str());
    return 4;
  }
  return 0;
}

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
  const FlowsheetQuantities q = flowsheetQuantities(sheet, model);
  for (const Function* f : {&q.c5plusLv, &q.c5plusWt, &q.hydrogenPurity, &q.hydrogenYield, &q.ron, &q.mon, &q.h2hc,
                            &q.wallT[0], &q.wallT[1], &q.wallT[2], &q.outletT[0], &q.outletT[1], &q.outletT[2],
                            &q.coke[0], &q.coke[1], &q.coke[2]})
    t.quantities[f->name] = *f;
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
  o.ipopt.push_back({"mumps_pivot_order", "0"});
  return o;
}

int runEstimate(Flowsheet& sheet, const EstimateSettings& settings, const std::string& outDir, bool quiet) {
  const std::vector<Measurement> data = loadMeasurements(settings.dataFile);
  if (!solveBase(sheet, quiet)) return 2;
  TunedFlowsheet tuned = tunedFlowsheet(sheet, settings.fit);
  BlockModel& model = *tuned.model;
  if (!settings.start.empty()) {
    const host::SolveResult s = solveAtTuning(tuned, settings.start);
    if (!s.converged) {
      std::fprintf(stderr, "reformer-host: the flowsheet does not converge at the start's tuning (%ld steps, residual %.3g)\n",
                   s.iterations, s.scaledNorm);
      return 2;
    }
  }

  const EstimationProblem p = estimationProblem(tuned, data);
  const Options o = estimationOptions(settings, quiet);
  const EstimationResult r = optimise::estimate(p, o);
  model.scatter(r.nlp.x.data());

  std::printf("\nIpopt: %s after %d iterations, %.2f s; chi-square %.4g on %d degrees of freedom\n",
              r.nlp.statusName.c_str(), r.nlp.iterations, r.nlp.seconds, r.chiSquare, r.degreesOfFreedom);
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

  std::filesystem::create_directories(outDir);
  nlohmann::json j;
  j["status"] = r.nlp.statusName;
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
  std::ofstream(outDir + "/estimate.json") << j.dump(2) << "\n";
  writeHistory(r.nlp.history, outDir, "weighted squared residuals", sheet.caseData().name);
  std::printf("\nwrote %s/{estimate.json,history.csv,objective.svg}\n", outDir.c_str());
  return r.nlp.success ? 0 : 4;
}

Commands::Commands(CLI::App& app, std::string& caseFile, int& tanks, std::string& libraryPath) {
  optimiseCommand_ = app.add_subcommand("optimise", "the operating point with the most C5+ at an octane target");
  estimateCommand_ = app.add_subcommand("estimate", "fit tuning inputs to plant measurements");
  for (CLI::App* c : {optimiseCommand_, estimateCommand_}) {
    c->add_option("--case", caseFile, "case file (JSON); default: the built-in case");
    c->add_option("--tanks", tanks, "stirred tanks per reactor (default: the case's)")->check(CLI::Range(1, 1000));
    c->add_option("--lib", libraryPath, "model library (default: the one this build made)");
    c->add_option("--out", outDir, "directory for JSON, CSV and SVG output");
    c->add_flag("--quiet", quiet, "no progress lines");
  }
  optimiseCommand_->add_option("--objective", optimise.objective,
                               "yield (C5+ LV %) or margin (the case's prices, k per h)")
      ->check(CLI::IsMember({"yield", "margin"}))
      ->capture_default_str();
  optimiseCommand_->add_option("--start-shift", optimise.startShift,
                               "K on the three inlet temperatures at Ipopt's start (bounds stay the base case's)");
  optimiseCommand_->add_option("--ron-min", optimise.ronMin, "C5+ RON target (default: the base case's)");
  optimiseCommand_->add_option("--wall-max", optimise.wallMax, "peak tube wall temperature limit, K")->capture_default_str();
  optimiseCommand_->add_option("--coke-factor", optimise.cokeFactor, "coke budget per reactor, times its base rate")
      ->capture_default_str();
  optimiseCommand_->add_option("--t-window", optimise.temperatureWindow, "inlet temperatures: K either side of the base")
      ->capture_default_str();
  optimiseCommand_->add_option("--p-window", optimise.pressureWindow, "pressure: fraction either side of the base")
      ->capture_default_str();
  optimiseCommand_->add_option("--h2hc", optimise.h2hc, "H2/HC range: LOW HIGH")->capture_default_str();
  optimiseCommand_->add_option("--max-iter", optimise.maxIterations, "Ipopt's iteration limit")->capture_default_str();
  optimiseCommand_->add_option("--tol", optimise.tolerance, "Ipopt's tolerance")->capture_default_str();
  optimiseCommand_->add_option("--print-level", optimise.printLevel, "Ipopt's own output (0-12)");
  optimiseCommand_->add_flag("--gradient-scaling", optimise.gradientScaling,
                             "Ipopt's gradient-based scaling instead of the model's magnitudes");
  optimiseCommand_->add_option("--ipopt", optimise.ipopt, "an Ipopt option, NAME=VALUE (repeatable)");
  optimiseCommand_->add_flag("!--no-state-bounds", optimise.stateBounds,
                             "leave the flowsheet's variables unbounded; only the decisions have bounds");
  optimiseCommand_->add_flag("!--no-response-scaling", optimise.sensitivityScaling,
                             "scale by the host's typical magnitudes, not by the response to the decisions");
  optimiseCommand_->add_flag("--differenced", optimise.differenced,
                             "coloured differences for every block's Jacobian (the baseline)");
  optimiseCommand_->add_flag("--check-jacobian", optimise.checkJacobian,
                             "compare the constraint Jacobian with central differences at the base case");
  estimateCommand_->add_option("--data", estimate.dataFile, "measurement file (JSON)")->required();
  estimateCommand_->add_option("--max-iter", estimate.maxIterations, "Ipopt's iteration limit")->capture_default_str();
  estimateCommand_->add_option("--fit", estimate.fit, "tuning inputs to fit")->delimiter(',')->capture_default_str();
  estimateCommand_->add_option("--start", estimate.start,
                               "start values of the fitted inputs, in the order of --fit (default: the case as given: "
                               "offsets 0, position factors the case's values)")
      ->delimiter(',');
  estimateCommand_->add_option("--tol", estimate.tolerance, "Ipopt's tolerance")->capture_default_str();
  estimateCommand_->add_option("--acceptable-tol", estimate.acceptableTolerance, "Ipopt's acceptable tolerance")
      ->capture_default_str();
}

bool Commands::parsed() const { return optimiseCommand_->parsed() || estimateCommand_->parsed(); }

int Commands::run(Flowsheet& sheet) const {
  if (optimiseCommand_->parsed()) return runOptimise(sheet, optimise, outDir, quiet);
  return runEstimate(sheet, estimate, outDir, quiet);
}

}  // namespace reformer::optimise
