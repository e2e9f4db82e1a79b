// Sweeps of a parameter with continuation: each point starts from the last
// solution moved along the tangent dx/dλ = -J⁻¹·∂F/∂λ (the factorisation in
// hand solves for it), then Newton on the same KLU analysis for the whole
// sweep. A point that fails halves the step towards it and retries; every
// failure is kept in the result, and grid values never reached are listed.
#pragma once

#include "newton.hpp"
#include "progress.hpp"
#include "parameterised_system.hpp"
#include "report/table.hpp"

#include <functional>
#include <string>
#include <vector>

namespace reformer::studies {

enum class Predictor {
  Tangent,   // last solution plus the tangent times the step
  Previous,  // last solution as it stands
};

struct SweepPoint {
  double lambda = 0;
  bool onGrid = true;      // one of the requested values (else reached by a halved step)
  bool converged = false;  // false: the sweep stopped before reaching it
  int retries = 0;         // failed attempts since the previous converged point
  NewtonResult newton;
  double seconds = 0;      // predictor, Newton and tangent of this point
  std::vector<double> x;   // the solution; empty when not converged
};

struct SweepFailure {
  double from = 0, lambda = 0;  // last converged value and the value tried
  NewtonResult newton;
};

struct SweepOptions {
  double from = 0, to = 1;
  int steps = 10;  // the grid is from + (to - from)·k/steps, k = 0..steps
  Predictor predictor = Predictor::Tangent;
  int maxHalvings = 10;  // the sweep stops when a step would be cut below (grid step)/2^maxHalvings
  NewtonOptions newton;
  Progress* progress = nullptr;
  // Called at each converged point with the system's unknowns at that point.
  std::function<void(const SweepPoint&)> observer;
  // Asked after each converged point (and its observer): true ends the
  // sweep there, the grid values not reached marked "interrupted".
  std::function<bool()> stop;
};

struct SweepResult {
  std::vector<SweepPoint> points;  // converged points in order, then the grid values not reached
  std::vector<SweepFailure> failures;
  bool complete = false;           // every grid value converged
  bool interrupted = false;        // ended by options.stop
  long analyses = 0, factorisations = 0, refactorisations = 0;  // of KLU over the sweep
  double seconds = 0;
  long iterations() const;         // Newton iterations over all converged points
};

// The grid value k of a sweep, with the last one exactly `to`.
double gridValue(const SweepOptions& options, int k);

// Marches λ from options.from to options.to, starting Newton at the first
// value from `start`.
SweepResult sweep(ParameterisedSystem& system, std::vector<double> start, const SweepOptions& options);

// The baseline a sweep is measured against: each grid value solved from
// `start` by a solver of its own (its own analysis), no continuation.
SweepResult coldSweep(ParameterisedSystem& system, const std::vector<double>& start,
                      const SweepOptions& options);

// One row per point: the parameter, status, Newton figures, time, then the
// named unknowns' values (NaN where a point did not converge).
Table sweepTable(const SweepResult& result, const Column& parameter,
                 const std::vector<std::pair<Column, int64_t>>& unknowns);

}  // namespace reformer::studies
