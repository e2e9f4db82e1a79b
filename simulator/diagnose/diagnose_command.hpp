// reformer-host diagnose: the flowsheet's blocks as a named system for the
// diagnostics engine (degrees of freedom, structure, numerics, derivative
// audit), at the start the solver takes or at the solution.
#pragma once

#include "equations/engine_view.hpp"
#include "equations/system.hpp"
#include "plant/flowsheet.hpp"

#include "analysis/engine.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {

enum class DiagnosePoint {
  Start,     // the "I" values and the host's initial chain
  Flow,      // the start built along the flow, twice round the loop
  Solution,  // where the solve of the whole flowsheet ends
};

struct DiagnoseOptions {
  DiagnosePoint at = DiagnosePoint::Start;
  std::string unit = "all";  // or one unit's blocks, with its inlet as data
  std::string matrixFile;    // where to write the square system's Jacobian (Matrix Market) and its names, if anywhere
  std::string pictureFile;   // where to write the Jacobian's structure (SVG), if anywhere
  PlantedFaults faults;
  diagnostics::Options engine = flowsheetOptions();
};

struct Diagnosis {
  std::string caseName, unit, point;  // point: a description of where
  int tanks = 0;    // tanks, or collocation points, per reactor
  std::string bed;  // "tanks:2", "collocation:3x3:3"
  bool converged = true;  // at the solution: whether the solve converged
  diagnostics::Report report;
  double seconds = 0;     // the diagnosis alone, without the solve
  // Whether a fault was found: degrees of freedom, structural or numerical
  // singularity, non-finite entries, or flagged or missing audit entries.
  bool faulty() const;
};

Diagnosis diagnoseFlowsheet(Flowsheet& sheet, const DiagnoseOptions& options);

// The square system of the unknowns at the model's values, for other tools:
// its Jacobian in Matrix Market's coordinate format (1-based, as scipy.io,
// Octave and the sparse-matrix collections read it) into `path`, and beside
// it PATH.rows.csv (row, name, residual) and PATH.columns.csv (column, name,
// the unknown's value).
void writeMatrix(System& system, const std::string& path);
// A pattern's entries counted on a grid of at most `grid` by `grid` cells:
// row r falls in cell r * cellsDown / rows, column c in c * cellsAcross /
// columns, and a pattern no larger than the grid has a cell per entry.
struct BinnedPattern {
  int64_t rows = 0, columns = 0;
  int64_t cellsDown = 0, cellsAcross = 0;
  std::vector<int64_t> counts;  // cellsDown by cellsAcross, by rows
  int64_t& at(int64_t down, int64_t across) { return counts[static_cast<std::size_t>(down * cellsAcross + across)]; }
};
BinnedPattern binPattern(int64_t rows, const std::vector<int64_t>& columnStart, const std::vector<int64_t>& rowIndex,
                         int64_t grid = 400);

// The square system's Jacobian structure as SVG into `path` (NAME.svg): rows
// down, columns across, a cell shaded by the entries in it; beside it
// NAME.csv, the cells that hold entries.
void writeStructurePicture(System& system, const std::string& caseName, const std::string& point,
                           const std::string& path);

// Lists are cut after `listLimit` names; the JSON holds everything.
std::string toText(const Diagnosis& diagnosis, std::size_t listLimit = 10);
nlohmann::json toJson(const Diagnosis& diagnosis);

}  // namespace reformer::host
