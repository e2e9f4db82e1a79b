// A sweep of the reformer flowsheet, as `reformer-host sweep` runs it and
// the Python package calls it: the quantities named by a pattern set to each
// value (or scaled by it), the first point solved from the host's "I" start,
// the rest by continuation, and each converged point reported through the
// host's summary. The tables are what the command writes to sweep.csv and
// sweep_failures.csv.
#pragma once

#include "continuation.hpp"
#include "progress.hpp"
#include "report/table.hpp"

#include <plant/flowsheet.hpp>
#include <report/results.hpp>
#include <solve/kinsol_solve.hpp>

#include <functional>
#include <string>
#include <vector>

namespace reformer::studies {

struct FlowsheetSweepOptions {
  std::string variable;  // model quantities, '*' for any characters ("*.T out")
  double from = 0, to = 0;
  int steps = 10;
  bool scale = false;    // the values are factors on the quantities' values in the case
  Predictor predictor = Predictor::Tangent;
  int maxHalvings = 10;
  // Called with the points' table as each converged point's row is added
  // to it (the caller can keep the rows as they come).
  std::function<void(const Table& points)> onPoint;
  // Asked after each converged point: true ends the sweep there.
  std::function<bool()> stop;
};

struct SweepTables {
  std::vector<int64_t> parameters;  // the model variables the sweep moves
  host::SolveResult first;          // the host's solve of the first point
  SweepResult result;               // empty when the first point does not converge
  Table points;                     // one row per point: parameter, status, Newton figures, summary
  Table failures;                   // one row per failed attempt
  std::string stopped;              // why the grid ends early: a point outside the physical range
};

// What the sweep and transient tables report of each state, from the host's
// summary, and its cells (NaN throughout for no summary).
std::vector<Column> summaryColumns();
std::vector<Table::Cell> summaryCells(const host::Summary* summary);

// The flowsheet as it stands (not yet solved) swept as `options` asks.
// Throws std::invalid_argument when no quantity matches options.variable or
// one that matches is solved for, and json::InputError when the first two
// points leave the quantities' physical range (a flow below 0, a
// temperature or pressure at or below 0, H2/HC below the minimum); a later
// point that leaves it ends the sweep before it, with `stopped` saying why
// and the points beyond marked so. When the first point does not converge,
// `first` tells why and the tables are empty.
SweepTables flowsheetSweep(host::Flowsheet& sheet, const FlowsheetSweepOptions& options, Progress* progress);

}  // namespace reformer::studies
