// What the parts of the extension share: the loaded model library and the
// one lock that serialises everything touching module state (the
// calculators, the host's run context).
#pragma once

#include <support/library.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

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

template <class T>
const char* dtypeName() {
  return std::is_same_v<T, double> ? "float64" : "int64";
}

// A one-dimensional, C-contiguous array of exactly T; `writable` for outputs.
// Arrays are taken as they are: converting one would hand the library a
// copy, and an output written there would be lost.
template <class T>
std::span<T> view(const pybind11::handle& object, const char* name, bool writable = false) {
  namespace py = pybind11;
  if (!py::isinstance<py::array>(object))
    throw py::type_error(std::string(name) + " must be a numpy array of " + dtypeName<T>());
  auto a = py::reinterpret_borrow<py::array>(object);
  if (!py::isinstance<py::array_t<T>>(a))
    throw py::type_error(std::string(name) + " must have dtype " + dtypeName<T>() + ", not " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() != 1)
    throw py::value_error(std::string(name) + " must be one-dimensional, not " +
                          std::to_string(a.ndim()) + "-dimensional");
  if ((a.flags() & py::array::c_style) == 0)
    throw py::value_error(std::string(name) + " must be contiguous (use numpy.ascontiguousarray)");
  if (writable && !a.writeable()) throw py::value_error(std::string(name) + " is read-only");
  return {static_cast<T*>(const_cast<void*>(a.data())), static_cast<std::size_t>(a.size())};
}

template <class T>
pybind11::array_t<T> toArray(const std::vector<T>& v) {
  pybind11::array_t<T> out(static_cast<pybind11::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

void bindFlowsheet(pybind11::module_& m);
void bindFits(pybind11::module_& m);  // in builds with Ipopt

}  // namespace reformer::python
