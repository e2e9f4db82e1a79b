// A host::System as the diagnostics engine sees it: named rows and columns,
// the pattern, the residual and the Jacobian. What the diagnose command, the
// solve's start and the tests ask of the engine (its structure, its audit of
// the Jacobian against differences) goes through here.
#pragma once

#include "system.hpp"

#include "analysis/engine.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {

// The pattern of a system with its names, for the structure alone: the
// residual and the Jacobian of this view are never formed.
diagnostics::System namedPattern(const System& system);

// Faults planted into the system the diagnostics see, by equation and
// variable name; a testing aid that leaves the blocks and the model as they
// are. A name that is not in the system is an error.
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

// The engine's options for the flowsheet's blocks: the calculators' entries
// are coloured differences themselves, good to about 1e-9 of their row, so an
// entry counts as zero below 1e-5 of its row's largest.
diagnostics::Options flowsheetOptions();

// The engine's audit of the blocks' Jacobian at the model's values, every
// column of the model included, in the units of a DiagnosticSystem: each
// entry within options.auditTolerance of central differences relative to
// max(|entry|, |difference|, options.auditFloor x its row's largest), and no
// row moving where the pattern has no entry. The model is left as it was.
diagnostics::Audit auditBlocks(Model& model, std::vector<Block*> blocks,
                               const diagnostics::Options& options = flowsheetOptions());

}  // namespace reformer::host
