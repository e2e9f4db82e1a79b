// The flowsheet's quantities as functions an NLP differentiates: the summary's
// own definitions (report/quantities.hpp) over a BlockModel's columns, and
// the unit's margin from the case's prices.
#pragma once

#include "block_model.hpp"
#include "equation_model.hpp"

#include <plant/flowsheet.hpp>

#include <array>
#include <map>
#include <string>

namespace reformer::optimise {

// What an engineer reads off the flowsheet: the summary's own quantities
// (report/quantities.hpp) as functions of a BlockModel's columns (variables
// that are not columns enter at their current value).
struct FlowsheetQuantities {
  Function c5plusLv, c5plusWt, hydrogenPurity, hydrogenYield, ron, mon, h2hc;
  std::array<Function, 3> wallT, coke, outletT;
};
FlowsheetQuantities flowsheetQuantities(const host::Flowsheet& sheet, const BlockModel& model);
// Every quantity of the summary (host::listed) by its name, as such functions:
// what a measurement or a constraint may name.
std::map<std::string, Function> summaryFunctions(const host::Flowsheet& sheet, const BlockModel& model);

// The unit's margin in thousands of currency units per hour, from the case's
// prices (per t; fired duty per MWh): reformate (the C5+ of liquid and net
// gas), LPG (C3, C4), fuel gas (C1, C2) and hydrogen at their prices, less the
// naphtha fed and the three heaters' fired duty. Throws naming a missing price.
Function marginFunction(const host::Flowsheet& sheet, const BlockModel& model);

}  // namespace reformer::optimise
