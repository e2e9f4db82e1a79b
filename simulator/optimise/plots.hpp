// Line plots as SVG, drawn from the series a run also writes as CSV.
#pragma once

#include <string>
#include <vector>

namespace reformer::optimise {

struct Series {
  std::string label;
  std::vector<double> x, y;
};

void writeLinePlot(const std::string& path, const std::string& title, const std::string& xLabel,
                   const std::string& yLabel, const std::vector<Series>& series);

}  // namespace reformer::optimise
