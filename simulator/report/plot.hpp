// SVG line plots drawn from a Table, the one picture writer of the host's
// commands: each series is a pair of the table's columns, the axes carry the
// columns' names and units, ticks fall on 1, 2 or 5 times a power of ten,
// the axis labels stand clear of the tick labels, and every text is escaped.
// Each picture is written with the columns it draws as CSV beside it.
// Generic: it knows tables, not the plant.
#pragma once

#include "table.hpp"

#include <string>
#include <vector>

namespace reformer::plot {

using studies::Column;
using studies::Table;

struct Series {
  std::string x, y;   // column names
  std::string label;  // legend text; the y column's name when empty
};

// A vertical line across the plot at x, labelled above the plot area: a
// reactor's boundary on a profile, a step's time on a transient.
struct Mark {
  double x;
  std::string label;
};

// One labelled point drawn over the lines: the base case, the optimum.
struct Point {
  double x, y;
  std::string label;
};

struct Layout {
  std::vector<Series> series;
  std::string xLabel, yLabel;  // default "name / unit" of the first series' columns
  std::string caption;
  std::vector<Mark> marks{};
  std::vector<Point> points{};
  bool logY = false;  // a decade axis; values that are not positive break the line
};

// Rows whose x or y is not finite break the line there; every point of a
// line carries a marker, so that four tanks do not read as a smooth curve.
// An axis whose data are all whole numbers has whole-number ticks; an axis
// whose data do not cross zero is not padded across it. Throws
// std::out_of_range for a column the table does not have.
std::string linePlot(const Table& table, const Layout& layout);

// The table's columns a layout draws, each once, in the order the series name them.
Table plotted(const Table& table, const Layout& layout);

// The picture into `path` (NAME.svg) and its data, plotted(table, layout),
// into NAME.csv beside it; the caption names the CSV. Throws
// std::runtime_error when a file cannot be written.
void writePicture(const Table& table, const Layout& layout, const std::string& path);

}  // namespace reformer::plot
