// SVG line plots drawn from a Table: each series is a pair of the table's
// columns, the axes are labelled with the columns' names and units, and the
// caption names the case and the file the data was written to.
#pragma once

#include "table.hpp"

#include <string>
#include <vector>

namespace reformer::studies {

struct PlotSeries {
  std::string x, y;   // column names
  std::string label;  // legend text; the y column's name when empty
};

struct PlotLayout {
  std::vector<PlotSeries> series;
  std::string xLabel, yLabel;  // default "name / unit" of the first series' columns
  std::string caption;
};

// Rows whose x or y is not finite break the line there. Throws
// std::out_of_range for a column the table does not have.
std::string linePlot(const Table& table, const PlotLayout& layout);
// Into a file; throws std::runtime_error when it cannot be written.
void writeLinePlot(const Table& table, const PlotLayout& layout, const std::string& path);

}  // namespace reformer::studies
