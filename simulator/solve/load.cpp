#include "load.hpp"

#include "host/model_library.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <stdexcept>

namespace reformer::host {

std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const support::Library& library,
                                          bool calculators) {
  if (tanks < 0 || tanks > data::kMaxTanks)
    throw json::InputError("tanks must be from 1 to " + std::to_string(data::kMaxTanks) + " (" + data::tankLimit() +
                           "), or 0 for the case's; not " + std::to_string(tanks));
  return std::make_unique<Flowsheet>(c, tanks > 0 ? tanks : c.tanks, library, calculators);
}

std::unique_ptr<Flowsheet> loadFlowsheet(const FlowsheetSource& source) {
  const data::Case c = source.caseFile.empty() ? data::builtinCase() : data::loadCase(source.caseFile);
  const support::Library* library = nullptr;
  try {
    library = &modelLibrary(source.libraryPath);
  } catch (const std::runtime_error& e) {
    throw json::InputError(e.what());  // a library that cannot be used is refused input
  }
  std::unique_ptr<Flowsheet> sheet = buildFlowsheet(c, source.tanks, *library, source.calculators);
  for (CalculatorBlock* block : sheet->calculators.blocks) block->setDifferences(source.calculatorDifferences);
  return sheet;
}

}  // namespace reformer::host
