// What the parts of the extension share: the loaded model library and the
// one lock that serialises everything touching module state (the
// calculators, the host's run context).
#pragma once

#include <support/library.hpp>

#include <pybind11/pybind11.h>

#include <mutex>

namespace reformer::python {

const support::Library& library();
std::mutex& calculatorLock();

void bindFlowsheet(pybind11::module_& m);

}  // namespace reformer::python
