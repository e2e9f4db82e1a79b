// `optimise` on the reference host's flowsheet: the most C5+ (or margin) at
// an octane target within the heaters' wall and the reactors' coke limits;
// what it prints and writes.
#pragma once

#include <plant/flowsheet.hpp>

#include <array>
#include <string>
#include <vector>

namespace reformer::optimise {

struct OptimiseSettings {
  std::string objective = "yield";  // "yield": C5+ LV %; "margin": marginFunction
  double ronMin = -1;           // C5+ RON target; < 0: the base case's
  double wallMax = 930;         // K, each heater's peak tube wall temperature
  double cokeFactor = 1.5;      // each reactor's coke budget, times its base rate
  double temperatureWindow = 25;  // K either side of each base inlet temperature
  double startShift = 0;          // K on the three inlet temperatures at Ipopt's start (the bounds stay the base case's)
  double pressureWindow = 0.15;   // fraction either side of the base R1 inlet pressure
  std::array<double, 2> h2hc{3.0, 6.0};
  bool differenced = false;     // coloured differences for every block (the baseline)
  bool checkJacobian = false;
  int maxIterations = 200;
  double tolerance = 1e-6;
  int printLevel = 0;           // Ipopt's own output
  bool gradientScaling = false; // Ipopt's gradient-based scaling instead of the model's magnitudes
  std::vector<std::string> ipopt;  // NAME=VALUE, passed to Ipopt
  bool stateBounds = true;        // the host's positivity as bounds of the NLP
  bool sensitivityScaling = true; // scale the states by their response to the decisions
};

int runOptimise(host::Flowsheet& sheet, const OptimiseSettings& settings, const std::string& outDir, bool quiet);

}  // namespace reformer::optimise
