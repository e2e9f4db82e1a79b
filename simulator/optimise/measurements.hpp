// Plant measurements for estimation, and their data file (JSON; the format
// is described in this folder's README).
#pragma once

#include <string>
#include <vector>

namespace reformer::optimise {

struct Measurement {
  std::string name;      // the measurement's own tag, e.g. "TI-1203"
  double value = 0;
  double sigma = 0;      // standard deviation, > 0
  std::string quantity;  // the model quantity it measures (a column name)
};

// Reads a measurement file; throws std::runtime_error naming the file and
// the entry at fault.
std::vector<Measurement> loadMeasurements(const std::string& path);
std::vector<Measurement> parseMeasurements(const std::string& text, const std::string& source);

}  // namespace reformer::optimise
