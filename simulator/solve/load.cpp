/*
 * Chooses the case, library and bed for a flowsheet and builds it. loadFlowsheet gathers the
 * inputs and passes them to the longer buildFlowsheet, where the choice between a tank count, a
 * named bed and the case's own bed is made; the shorter overload reaches the same code with an
 * empty bed name. Bad tank counts, conflicting choices and an unusable library come out as
 * json::InputError.
 */
#include "load.hpp"

#include "host/model_library.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <stdexcept>

namespace reformer::host {

std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const support::Library& library,
                                          bool calculators) {
  return buildFlowsheet(c, tanks, "", library, calculators);
}

std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const std::string& bed,
                                          const support::Library& library, bool calculators) {
  if (tanks < 0 || tanks > data::kMaxTanks)
    throw json::InputError("tanks must be from 1 to " + std::to_string(data::kMaxTanks) + " (" + data::tankLimit() +
                           "), or 0 for the case's; not " + std::to_string(tanks));
  if (tanks > 0 && !bed.empty()) throw json::InputError("give tanks or a bed, not both");
  // From here on at most one of the two is given. A positive tank count takes precedence over
  // c.bed, which is used only when both are left out.
  if (tanks > 0) return std::make_unique<Flowsheet>(c, tanks, library, calculators);
  return std::make_unique<Flowsheet>(c, bed.empty() ? c.bed : data::parseBed(bed), library, calculators);
}

std::unique_ptr<Flowsheet> loadFlowsheet(const FlowsheetSource& source) {
  const data::Case c = source.caseFile.empty() ? data::builtinCase() : data::loadCase(source.caseFile);
  // A pointer, because a reference could not be bound inside the try block and used after it. It
  // is not null at the dereference below: a failure leaves through a throw.
  const support::Library* library = nullptr;
  try {
    library = &modelLibrary(source.libraryPath);
  } catch (const std::runtime_error& e) {
    throw json::InputError(e.what());  // a library that cannot be used is refused input
  }
  std::unique_ptr<Flowsheet> sheet = buildFlowsheet(c, source.tanks, source.bed, *library, source.calculators);
  for (CalculatorBlock* block : sheet->calculators.blocks) block->setDifferences(source.calculatorDifferences);
  return sheet;
}

}  // namespace reformer::host
