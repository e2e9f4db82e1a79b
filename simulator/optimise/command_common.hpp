// What the optimise and estimate commands share: the base case's solve, a
// BlockModel scaled by its response to chosen columns, and Ipopt's history
// written as CSV with its picture.
#pragma once

#include "block_model.hpp"
#include "nlp.hpp"

#include <plant/flowsheet.hpp>

#include <report/output_file.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reformer::optimise {

// The host's own solve of the flowsheet from its start; false, with the
// largest residuals on stderr, if it does not converge.
bool solveBase(host::Flowsheet& sheet, bool quiet);

// Scales every column by how far it moves over the decisions' ranges: a
// decision by its range, a state by its largest response to a decision over
// that range (times the root of the number of states, so that a unit step
// of one scaled decision moves the scaled states by at most one in all).
// With a limited-memory Hessian that starts as the identity, the host's
// typical magnitudes make moving a decision look far dearer than moving the
// states, and the decisions hardly move.
void scaleByResponse(BlockModel& model, const std::vector<int64_t>& columns, const std::vector<double>& span);

// history.csv, and from its iterations outside the restoration phase
// objective.svg and infeasibility.svg (primal and dual, on a decade axis).
void writeHistory(const std::vector<Iteration>& history, const std::string& dir, const std::string& objective,
                  const std::string& caseName);

// One measured quantity beside the model's value for it, with the half
// width of its 95 % interval.
struct ParityPoint {
  std::string unit;
  double model = 0, measured = 0, halfWidth = 0;
};

// Parity, one picture per unit, parity-UNIT.svg in `dir`: each point's
// interval as a bar at its measured value, against the line measured =
// model. `model` names the model's values ("predicted", "fitted"), `bar` the
// bars. Returns the pictures' paths.
std::vector<std::string> writeParity(const std::vector<ParityPoint>& points, const std::string& dir,
                                     const std::string& caseName, const std::string& model, const std::string& bar);

// The history as the run goes: each iteration appended to history.partial.csv
// in `dir` as Ipopt reports it (an interrupted run leaves the rows it did);
// finish() writes history.csv and its pictures whole and removes the
// partial file.
class GrowingHistory {
 public:
  GrowingHistory(std::string dir, std::string objective, std::string caseName);
  void add(const Iteration& it);
  void finish(const std::vector<Iteration>& history);

 private:
  std::string dir_, objective_, caseName_;
  output::GrowingFile file_;
};

}  // namespace reformer::optimise
