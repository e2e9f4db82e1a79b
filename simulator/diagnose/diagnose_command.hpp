// reformer-host diagnose: the flowsheet's blocks as a named system for the
// diagnostics engine (degrees of freedom, structure, numerics, derivative
// audit), at the start the solver takes or at the solution.
#pragma once

#include "equations/system.hpp"
#include "plant/flowsheet.hpp"

#include "engine.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {

// Faults planted into the system the diagnostics see, by equation and
// variable name; a testing aid that leaves the flowsheet and its case as
// they are. A name that is not in the system is an error.
struct PlantedFaults {
  // Equations left out: a set point the unit lacks.
  std::vector<std::string> dropRows{};
  // Equations written twice; the copy is named "NAME (copy)".
  std::vector<std::string> duplicateRows{};
  // Fixed quantities made unknown: a parameter without an equation.
  std::vector<std::string> freeVariables{};
  // (equation, variable): the analytic entry with its sign turned.
  std::vector<std::pair<std::string, std::string>> flippedSigns{};
};

// Every variable of the model is a column: those the blocks define are the
// unknowns, the rest (feed, set points, parameters, calculator data) fixed.
// The system is scaled as the solver scales it: each variable in units of
// max(|x|, typical) and each equation divided by its size, the largest
// |J_ij| max(|x_j|, typical_j) over the unknowns, both taken at the model's
// values when it is built and rounded up to a power of two, so that the
// model's point is exact in the system's units. The sizes are kept as the
// row scales, so that badly scaled equations still show.
class DiagnosticSystem {
 public:
  DiagnosticSystem(Model& model, std::vector<Block*> blocks, const PlantedFaults& faults = {});
  // Puts the model's values back as they were when the system was built.
  ~DiagnosticSystem();
  DiagnosticSystem(const DiagnosticSystem&) = delete;
  DiagnosticSystem& operator=(const DiagnosticSystem&) = delete;

  const diagnostics::System& system() const { return system_; }
  // The model's current values in the system's units.
  std::vector<double> point() const;
  // Puts a point in the system's units into the model.
  void scatter(std::span<const double> u);

 private:
  System base_;
  std::vector<int64_t> rowOf_;         // system row -> row of base_
  std::vector<int64_t> slotOf_;        // system entry -> slot of base_
  std::vector<double> entryFactor_;    // column unit / row size, negated where a sign is planted
  std::vector<double> unit_, rowSize_;  // per column, per row of base_
  std::vector<double> saved_;          // the model's values when built
  std::vector<double> x_, f_, values_;  // work
  diagnostics::System system_;
};

// The engine's options for the flowsheet: the calculators' entries are
// coloured differences themselves, good to about 1e-9 of their row, so an
// entry counts as zero below 1e-5 of its row's largest.
diagnostics::Options flowsheetOptions();

enum class DiagnosePoint {
  Start,     // the "I" values and the host's initial chain
  Flow,      // the start built along the flow, twice round the loop
  Solution,  // where the solve of the whole flowsheet ends
};

struct DiagnoseOptions {
  DiagnosePoint at = DiagnosePoint::Start;
  std::string unit = "all";  // or one unit's blocks, with its inlet as data
  std::string matrixFile;    // where to write the unknowns' square system, if anywhere
  PlantedFaults faults;
  diagnostics::Options engine = flowsheetOptions();
};

struct Diagnosis {
  std::string caseName, unit, point;  // point: a description of where
  int tanks = 0;
  bool converged = true;  // at the solution: whether the solve converged
  diagnostics::Report report;
  double seconds = 0;     // the diagnosis alone, without the solve
  // Whether a fault was found: degrees of freedom, structural or numerical
  // singularity, non-finite entries, or flagged or missing audit entries.
  bool faulty() const;
};

Diagnosis diagnoseFlowsheet(Flowsheet& sheet, const DiagnoseOptions& options);

// The square system of the unknowns at the model's values, for other tools:
// n and nnz; the CSC column starts and row indices; the values; the residual;
// the unknowns; then the n row names and the n column names, one a line.
void writeMatrix(System& system, const std::string& path);
// Lists are cut after `listLimit` names; the JSON holds everything.
std::string toText(const Diagnosis& diagnosis, std::size_t listLimit = 10);
nlohmann::json toJson(const Diagnosis& diagnosis);

}  // namespace reformer::host
