#include "load.hpp"

#include "host/model_library.hpp"

#include <reformer_host_data/case.hpp>

namespace reformer::host {

std::unique_ptr<Flowsheet> buildFlowsheet(const data::Case& c, int tanks, const support::Library& library,
                                          bool calculators) {
  return std::make_unique<Flowsheet>(c, tanks > 0 ? tanks : c.tanks, library, calculators);
}

std::unique_ptr<Flowsheet> loadFlowsheet(const FlowsheetSource& source) {
  const data::Case c = source.caseFile.empty() ? data::builtinCase() : data::loadCase(source.caseFile);
  return buildFlowsheet(c, source.tanks, modelLibrary(source.libraryPath), source.calculators);
}

}  // namespace reformer::host
