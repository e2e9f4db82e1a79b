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

// Holds the calculators' lock with the interpreter lock released, in that
// order, so a thread waiting for the lock never blocks the interpreter.
struct Exclusive {
  pybind11::gil_scoped_release release;
  std::lock_guard<std::mutex> guard{calculatorLock()};
};

template <class F>
auto exclusively(F&& f) {
  Exclusive exclusive;
  return f();
}

void bindFlowsheet(pybind11::module_& m);

}  // namespace reformer::python
