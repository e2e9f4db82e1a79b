#include "flowsheet_sweep.hpp"

#include "flowsheet_system.hpp"

#include <solve/start.hpp>

#include <limits>

namespace reformer::studies {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

std::string unitOf(const std::string& name) {
  auto endsWith = [&](const char* tail) {
    const std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  if (endsWith("T out") || endsWith(".T")) return "K";
  if (endsWith("P out") || endsWith(".P")) return "bar";
  return "";
}

}  // namespace

std::vector<Column> summaryColumns() {
  return {{"C5+ yield", "LV %"},      {"C5+ yield wt", "wt %"},  {"RON", "-"},
          {"MON", "-"},               {"R1 outlet T", "K"},      {"R2 outlet T", "K"},
          {"R3 outlet T", "K"},       {"recycle H2 purity", "mol %"}, {"H2 yield", "wt %"},
          {"R1 coke", "kg/h"},        {"R2 coke", "kg/h"},       {"R3 coke", "kg/h"},
          {"charge heater duty", "MW"}};
}

std::vector<Table::Cell> summaryCells(const host::Summary* s) {
  if (!s) return std::vector<Table::Cell>(summaryColumns().size(), nan);
  auto reactor = [&](std::size_t i, double host::ReactorSummary::*field) {
    return i < s->reactors.size() ? s->reactors[i].*field : nan;
  };
  return {s->c5plusLv,
          s->c5plusWt,
          s->ron,
          s->mon,
          reactor(0, &host::ReactorSummary::outletT),
          reactor(1, &host::ReactorSummary::outletT),
          reactor(2, &host::ReactorSummary::outletT),
          s->recyclePurity,
          s->hydrogenYield,
          reactor(0, &host::ReactorSummary::coke),
          reactor(1, &host::ReactorSummary::coke),
          reactor(2, &host::ReactorSummary::coke),
          s->heaters.empty() ? nan : s->heaters[0].duty};
}

SweepTables flowsheetSweep(host::Flowsheet& sheet, const FlowsheetSweepOptions& options, Progress* progress) {
  const Column parameter{options.variable, options.scale ? "-" : unitOf(options.variable)};
  std::vector<Column> columns{parameter, {"status", ""}, {"on_grid", ""}, {"retries", ""},
                              {"newton_iterations", ""}, {"seconds", "s"}};
  for (const Column& c : summaryColumns()) columns.push_back(c);
  SweepTables out{parameterVariables(sheet, options.variable), {}, {}, Table(columns),
                  Table({{"from", parameter.unit}, {"tried", parameter.unit}, {"newton_iterations", ""},
                         {"reason", ""}, {"largest_residual", ""}, {"scaled_residual", "-"}})};

  FlowsheetSystem system(sheet, out.parameters,
                         options.scale ? FlowsheetSystem::Mode::Scale : FlowsheetSystem::Mode::Value);
  system.setState(system.unknowns().data(), options.from);
  out.first = host::solveFlowsheet(sheet, host::RunOptions{}).solve;
  if (!out.first.converged) return out;

  SweepOptions o;
  o.from = options.from, o.to = options.to, o.steps = options.steps, o.maxHalvings = options.maxHalvings;
  o.predictor = options.predictor;
  o.newton.tolerance = 1e-9;
  o.progress = progress;
  std::vector<host::Summary> summaries;
  o.observer = [&](const SweepPoint& p) {
    system.setState(p.x.data(), p.lambda);
    summaries.push_back(host::summarise(sheet));
  };
  out.result = sweep(system, system.unknowns(), o);

  std::size_t next = 0;
  for (const SweepPoint& p : out.result.points) {
    std::vector<Table::Cell> row{p.lambda, p.converged ? std::string("converged") : p.newton.failure,
                                 p.onGrid ? 1.0 : 0.0, static_cast<double>(p.retries),
                                 static_cast<double>(p.newton.iterations), p.seconds};
    for (Table::Cell& c : summaryCells(p.converged ? &summaries[next++] : nullptr)) row.push_back(std::move(c));
    out.points.addRow(std::move(row));
  }
  for (const SweepFailure& f : out.result.failures)
    out.failures.addRow({f.from, f.lambda, static_cast<double>(f.newton.iterations), f.newton.failure,
                         f.newton.worstRow, f.newton.scaledNorm});
  return out;
}

}  // namespace reformer::studies
