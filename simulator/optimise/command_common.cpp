/*
 * Holds the steps that optimisation commands share: solving the base case, scaling a model's
 * columns, and writing iteration histories and parity pictures. Scaling replaces the model's
 * typical magnitudes by estimates of how far each column moves when the chosen columns vary over
 * their spans. A history can be recorded row by row during a run and is written again in full,
 * with pictures, at the end; both ways format rows with the same function.
 */
#include "command_common.hpp"

#include "estimate.hpp"

#include <report/output_file.hpp>
#include <report/plot.hpp>
#include <solve/start.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace reformer::optimise {

bool solveBase(host::Flowsheet& sheet, bool quiet) {
  host::RunOptions options;
  options.progress = !quiet;
  const host::RunResult run = host::solveFlowsheet(sheet, options);
  return host::convergedOrReported(
      run.solve, "the base case does not converge (" + std::to_string(run.solve.iterations) + " steps)", false);
}

// Each column's size is sqrt(rows) times its largest linear response to one chosen column moving
// over its span. With 100 rows, sensitivities 0.2 and -0.5 and spans 3 and 2, the responses are
// 0.6 and 1, giving 10. Row scales depend on these sizes, so measure them afterwards.
void scaleByResponse(BlockModel& model, const std::vector<int64_t>& columns, const std::vector<double>& span) {
  const std::vector<double> x = model.gather();
  const auto n = static_cast<std::size_t>(model.columns());
  const std::vector<double> dx = columnSensitivities(model, x, columns, std::vector<bool>(n, false));
  const double root = std::sqrt(static_cast<double>(model.rows()));
  std::vector<double> typical(n);
  for (std::size_t j = 0; j < n; ++j) {
    double response = 0;
    for (std::size_t p = 0; p < columns.size(); ++p) response = std::max(response, std::abs(dx[p * n + j]) * span[p]);
    // A column that does not respond keeps its present typical value, since a zero scale would be
    // unusable.
    typical[j] = response > 0 ? root * response : model.columnTypical(static_cast<int64_t>(j));
  }
  // The chosen columns are scaled by their own span, overwriting what the loop gave them.
  for (std::size_t p = 0; p < columns.size(); ++p) typical[static_cast<std::size_t>(columns[p])] = span[p];
  model.setColumnTypicals(std::move(typical));
}

namespace {

// The names must stay in the order in which historyRow writes its fields.
constexpr const char* kHistoryHead =
    "iteration,restoration,objective,infeasibility,dual infeasibility,mu,step norm,step length\n";

std::string historyRow(const Iteration& it) {
  std::ostringstream csv;
  csv << it.index << "," << (it.restoration ? 1 : 0) << "," << it.objective << "," << it.infeasibility << ","
      << it.dualInfeasibility << "," << it.mu << "," << it.stepNorm << "," << it.stepLength << "\n";
  return csv.str();
}

}  // namespace

void writeHistory(const std::vector<Iteration>& history, const std::string& dir, const std::string& objective,
                  const std::string& caseName) {
  std::ostringstream csv;
  csv << kHistoryHead;
  plot::Table drawn({{"iteration", ""}, {objective, ""}});
  plot::Table infeasibilities({{"iteration", ""}, {"primal infeasibility", "-"}, {"dual infeasibility", "-"}});
  for (const Iteration& it : history) {
    csv << historyRow(it);
    // Restoration iterations stay in the CSV but not in the pictures: if 4 and 5 are restoration,
    // the points go from 3 to 6.
    if (it.restoration) continue;
    drawn.addRow({static_cast<double>(it.index), it.objective});
    infeasibilities.addRow({static_cast<double>(it.index), it.infeasibility, it.dualInfeasibility});
  }
  output::writeFile(dir + "/history.csv", csv.view());
  plot::writePicture(drawn, {{{"iteration", objective, ""}}, "", "", caseName + ": " + objective + " per Ipopt iteration"},
                     dir + "/objective.svg");
  plot::Layout l{{{"iteration", "primal infeasibility", "primal (largest constraint violation)"},
                  {"iteration", "dual infeasibility", "dual"}},
                 "", "infeasibility / -", caseName + ": Ipopt's infeasibilities per iteration (a zero breaks the line)"};
  l.logY = true;
  plot::writePicture(infeasibilities, l, dir + "/infeasibility.svg");
}

std::vector<std::string> writeParity(const std::vector<ParityPoint>& points, const std::string& dir,
                                     const std::string& caseName, const std::string& model, const std::string& bar) {
  // Quantities of different units cannot share axes, so each unit gets its own picture; the map
  // makes the returned paths follow the units' sorted order.
  std::map<std::string, std::vector<const ParityPoint*>> byUnit;
  for (const ParityPoint& p : points) byUnit[p.unit].push_back(&p);
  std::vector<std::string> written;
  for (const auto& [unit, list] : byUnit) {
    const double nan = std::nan("");
    plot::Table t({{model, unit}, {"measured", unit}, {"parity", unit}});
    double low = list.front()->measured, high = low;
    for (const ParityPoint* p : list) {
      // Each point is a horizontal bar, two ends at the same measured value, and the NaN row
      // separates it from the next. Model 10 with half width 0.5 and measured 9.8 runs from (9.5,
      // 9.8) to (10.5, 9.8).
      t.addRow({p->model - p->halfWidth, p->measured, nan});
      t.addRow({p->model + p->halfWidth, p->measured, nan});
      t.addRow({nan, nan, nan});
      low = std::min({low, p->measured, p->model - p->halfWidth});
      high = std::max({high, p->measured, p->model + p->halfWidth});
    }
    // The parity line needs only its two ends, at the extremes over both the measured values and
    // the bars.
    t.addRow({low, nan, low});
    t.addRow({high, nan, high});
    std::string tag = unit.empty() || unit == "-" ? "dimensionless" : unit;
    // Characters unfit for a file name become underscores, so "kg/h" gives "kg_h". The cast is
    // needed because isalnum is undefined for negative char values.
    for (char& ch : tag)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    const std::string path = dir + "/parity-" + tag + ".svg";
    plot::writePicture(t,
                       {{{model, "measured", bar}, {model, "parity", "measured = " + model}},
                        model + " / " + unit, "measured / " + unit,
                        caseName + ": measured against " + model + " (" + unit + ")"},
                       path);
    written.push_back(path);
  }
  return written;
}

// The file's path is built from the member dir_, as the argument has been moved from by then; dir_
// must therefore be declared before file_.
GrowingHistory::GrowingHistory(std::string dir, std::string objective, std::string caseName)
    : dir_(std::move(dir)), objective_(std::move(objective)), caseName_(std::move(caseName)),
      file_(dir_ + "/history.csv", kHistoryHead) {}

void GrowingHistory::add(const Iteration& it) { file_.append(historyRow(it)); }

// The growing file is discarded last, so if writing the full history throws, it has not been
// discarded.
void GrowingHistory::finish(const std::vector<Iteration>& history) {
  writeHistory(history, dir_, objective_, caseName_);
  file_.discard();
}

}  // namespace reformer::optimise
