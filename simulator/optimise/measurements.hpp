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

// One test run of a campaign: its operating conditions, as the changes to
// the command's case (a JSON object in the case file's form, "{}" for
// none), and what was measured in it.
struct Run {
  std::string name;  // unique in the file; "" for a file of one run without runs
  std::string caseChanges = "{}";
  std::vector<Measurement> measurements;
};
// Several runs fitted with one set of tuning inputs; the inputs in
// `perRun` (a bias known to drift) get a value of their own in each run.
struct Campaign {
  std::vector<Run> runs;
  std::vector<std::string> perRun;
};
// A measurement file with "runs" (or, as one run, with "measurements").
Campaign loadCampaign(const std::string& path);
Campaign parseCampaign(const std::string& text, const std::string& source);

}  // namespace reformer::optimise
