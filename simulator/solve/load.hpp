// Where a command's flowsheet comes from: the case (a case file, or the
// built-in case), the reactors' beds, the model library, whether the
// calculators take part and how their Jacobian is differenced.
#pragma once

#include "plant/flowsheet.hpp"

#include <memory>
#include <string>

namespace reformer::host {

struct FlowsheetSource {
  std::string caseFile{};     // "" for the built-in case
  int tanks = 0;              // per reactor; 0 for the case's
  std::string bed{};          // "tanks:10", "collocation:3x3"; "" for the case's (or tanks)
  std::string libraryPath{};  // "" for the library this build made
  bool calculators = true;    // false: rate coefficients and cracking shares from the case
  CalculatorBlock::Differences calculatorDifferences = CalculatorBlock::Differences::Central;
};

// The flowsheet of `c` with `tanks` stirred tanks per reactor (0 for the case's bed).
std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const support::Library& library,
                                          bool calculators = true);
// ... or with the bed `bed` names ("" for the case's); `tanks` and `bed` both given are refused.
std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const std::string& bed,
                                          const support::Library& library, bool calculators = true);

// The case read, the library loaded (once per process) and the flowsheet
// built, in that order; its calculators difference as the source says.
std::unique_ptr<Flowsheet> loadFlowsheet(const FlowsheetSource& source);

}  // namespace reformer::host
