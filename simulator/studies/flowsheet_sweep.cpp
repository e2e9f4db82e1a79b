/*
 * Runs a one-parameter sweep of a flowsheet and collects it in two tables, one of points and one
 * of failed attempts. The grid is first checked against the physical ranges, then the host solves
 * the first point, and continuation takes the rest while an observer adds a row for each point it
 * is handed. Solver and summary share the flowsheet's model, so a point's state has to be put back
 * into the model before that point is summarised. Column headings and row cells are listed
 * separately and must keep the same order.
 */
#include "flowsheet_sweep.hpp"

#include "flowsheet_system.hpp"

#include <report/quantities.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <limits>

namespace reformer::studies {

namespace {

// Stands in numeric cells that have no value, so that a row keeps its full width.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Goes by the ending of the name, for the parameter's column heading; a name with neither a
// temperature nor a pressure ending gets an empty unit.
std::string unitOf(const std::string& name) {
  auto endsWith = [&](const char* tail) {
    const std::string t(tail);
    // The size test has to come first because the subtraction is unsigned: a one-character name
    // against the five characters of "T out" would wrap round instead of giving -4.
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  if (endsWith("T out") || endsWith(".T")) return "K";
  if (endsWith("P out") || endsWith(".P")) return "bar";
  return "";
}

// The physical range of a model quantity, known by its name: flows, absolute
// temperatures and pressures, H2/HC; the library's parameters have none.
struct Physical {
  double lowest;
  bool aboveLowest;
  const char* unit;
  const char* what;
};
const Physical* physicalRange(const std::string& name) {
  // Static, so the pointers returned stay valid after the call. The flag marks a strict bound: a
  // flow of 0 is in range, a temperature of 0 K is not.
  static const Physical flow{0, false, " kmol/h", "a flow"}, temperature{0, true, " K", "an absolute temperature"},
      pressure{0, true, " bar", "a pressure"},
      ratio{host::data::kMinH2HcRatio, false, " kmol/kmol", "H2/HC, which must keep a recycle"};
  auto endsWith = [&](const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (name.find(".F[") != std::string::npos || endsWith(".Ftotal")) return &flow;
  if (endsWith("T out") || endsWith(".T")) return &temperature;
  if (endsWith("P out") || endsWith(".P")) return &pressure;
  if (endsWith("H2/HC")) return &ratio;
  return nullptr;
}

// Why the swept quantities leave their physical range at `lambda` (a value,
// or a factor on `base`), "" when they do not.
std::string outsideRange(const host::Model& m, const std::vector<int64_t>& parameters, const std::vector<double>& base,
                         bool scale, double lambda) {
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const std::string& name = m.info(parameters[k]).name;
    const Physical* range = physicalRange(name);
    const double v = scale ? base[k] * lambda : lambda;
    // The comparison is negated so that a NaN counts as outside. When scaling, a base of 800 K and
    // a factor of 0 give 0 K, which fails the strict bound, while a flow times 0 still passes.
    if (range && !(range->aboveLowest ? v > range->lowest : v >= range->lowest))
      return name + " would be " + json::shown(v) + range->unit + ", and " + range->what + " is " +
             (range->aboveLowest ? "above " : "at least ") + json::shown(range->lowest) + range->unit;
  }
  return "";
}

// A point's row of the sweep's table: parameter, status, Newton figures,
// then the summary (NaN throughout for none).
std::vector<Table::Cell> pointRow(const SweepPoint& p, const host::Summary* summary) {
  // Cells follow the column order set up in flowsheetSweep; a point that did not converge shows
  // its failure text as its status.
  std::vector<Table::Cell> row{p.lambda, p.converged ? std::string("converged") : p.newton.failure,
                               p.onGrid ? 1.0 : 0.0, static_cast<double>(p.retries),
                               static_cast<double>(p.newton.iterations), p.seconds};
  for (Table::Cell& c : summaryCells(summary)) row.push_back(std::move(c));
  return row;
}

}  // namespace

std::vector<Column> summaryColumns() {
  // The summary's own names (report/quantities.hpp), with their units from there.
  std::vector<Column> out;
  for (const char* name : {"C5+ LV %", "C5+ wt %", "C5+ RON", "C5+ MON", "R1 outlet T", "R2 outlet T", "R3 outlet T",
                           "recycle H2 purity", "H2 yield", "coke[R1]", "coke[R2]", "coke[R3]", "duty[charge heater]"})
    out.push_back({name, host::unitOf(name)});
  return out;
}

std::vector<Table::Cell> summaryCells(const host::Summary* s) {
  // The width comes from summaryColumns, so a column added there widens the empty rows too.
  if (!s) return std::vector<Table::Cell>(summaryColumns().size(), nan);
  // A plant with fewer than three reactors gets NaN in the cells of the missing ones.
  auto reactor = [&](std::size_t i, double host::ReactorSummary::*field) {
    return i < s->reactors.size() ? s->reactors[i].*field : nan;
  };
  // Must stay in the order of the names in summaryColumns, as nothing else ties a value to its
  // heading.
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
                         {"reason", ""}, {"largest_residual", ""}, {"scaled_residual", "-"}}),
                  {}};

  SweepOptions o;
  o.from = options.from, o.to = options.to, o.steps = options.steps, o.maxHalvings = options.maxHalvings;
  // The grid ends at its last point within the quantities' physical range.
  std::vector<double> base;
  // Read before setState changes the model, so that factors apply to the case's own values;
  // FlowsheetSystem takes the same snapshot when it is constructed.
  for (int64_t v : out.parameters) base.push_back(sheet.model()[v]);
  std::vector<std::string> outside;
  for (int k = 0; k <= options.steps; ++k)
    outside.push_back(outsideRange(sheet.model(), out.parameters, base, options.scale, gridValue(o, k)));
  if (!outside[0].empty()) throw json::InputError("sweep: the first point, " + json::shown(options.from) + ": " + outside[0]);
  if (!outside[1].empty()) throw json::InputError("sweep: the second point, " + json::shown(gridValue(o, 1)) + ": " + outside[1]);
  // Searches back from the far end and stops at 1 at the latest, since the second point has just
  // been found in range. With 10 steps and points 8 to 10 outside, inRange ends at 7, the sweep
  // then ends at point 7's value, and the message quotes the reason for point 8.
  int inRange = options.steps;
  while (!outside[static_cast<std::size_t>(inRange)].empty()) --inRange;
  // Keeps the full grid, because o may be shortened below and the points beyond its end still need
  // their original values.
  const SweepOptions grid = o;
  if (inRange < options.steps) {
    o.to = gridValue(grid, inRange), o.steps = inRange;
    out.stopped = "the sweep ends at " + json::shown(o.to) + ": beyond it " +
                  outside[static_cast<std::size_t>(inRange + 1)];
  }

  FlowsheetSystem system(sheet, out.parameters,
                         options.scale ? FlowsheetSystem::Mode::Scale : FlowsheetSystem::Mode::Value);
  // The unknowns go back as they were read, so only the parameters change before the host's solve.
  system.setState(system.unknowns().data(), options.from);
  out.first = host::solveFlowsheet(sheet, host::RunOptions{}).solve;
  if (!out.first.converged) return out;

  o.predictor = options.predictor;
  o.newton.tolerance = 1e-9;
  o.progress = progress;
  // Residual and Jacobian evaluations write to the same model, so the point's own state is set
  // again before the summary reads it.
  o.observer = [&](const SweepPoint& p) {
    system.setState(p.x.data(), p.lambda);
    const host::Summary summary = host::summarise(sheet);
    out.points.addRow(pointRow(p, &summary));
    if (options.onPoint) options.onPoint(out.points);
  };
  o.stop = options.stop;
  out.result = sweep(system, system.unknowns(), o);
  // With the grid cut at 7 of 10 steps, this appends points 8 to 10 as not converged, each with
  // its own reason, and marks the result incomplete.
  for (int k = o.steps + 1; k <= options.steps; ++k) {
    SweepPoint p;
    p.lambda = gridValue(grid, k);
    p.newton.failure = "outside the physical range: " + outside[static_cast<std::size_t>(k)];
    out.result.points.push_back(std::move(p));
    out.result.complete = false;
  }

  // The converged points' rows are in, in order; the rest follow them.
  for (const SweepPoint& p : out.result.points)
    if (!p.converged) out.points.addRow(pointRow(p, nullptr));
  for (const SweepFailure& f : out.result.failures)
    out.failures.addRow({f.from, f.lambda, static_cast<double>(f.newton.iterations), f.newton.failure,
                         f.newton.worstRow, f.newton.scaledNorm});
  return out;
}

}  // namespace reformer::studies
