// reformer._core: the model library and the reference host's services, as a
// Python extension. Arrays are taken as they are (no silent conversion): the
// dtype, the number of dimensions and contiguity are checked here, positions
// in calls.cpp. Every call into the library runs without the interpreter
// lock; calls into the calculators hold one process-wide lock instead,
// because the calculators and the host's run context keep module state.
#include "binding.hpp"
#include "calls.hpp"

#include <host/model_library.hpp>
#include <host/services.hpp>
#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace py = pybind11;

namespace reformer::python {

std::mutex& calculatorLock() {
  static std::mutex lock;
  return lock;
}

namespace {

// The library is loaded with immediate binding and resolves HOST_* from the
// process's global scope. This extension (and the services' shared object
// it needs) were loaded by the interpreter into a local scope, so the
// services' object is promoted to the global scope first.
std::mutex loading;
std::string defaultPath;  // set by the package at import; "" for the built library
std::atomic<const support::Library*> loaded{nullptr};

const support::Library& load(const std::string& path) {
  std::lock_guard<std::mutex> guard(loading);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&HOST_CHAR), &info) == 0 || info.dli_fname == nullptr ||
      dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD) == nullptr)
    throw std::runtime_error("cannot make the host services visible to the model library");
  const support::Library& lib = host::modelLibrary(path);
  loaded = &lib;
  return lib;
}

}  // namespace

// The loaded library, loading the default one on first use.
const support::Library& library() {
  if (const support::Library* lib = loaded.load()) return *lib;
  return load(defaultPath);
}

namespace {

py::tuple toPython(const KineticsOutput& out) {
  return py::make_tuple(toArray(out.values), toArray(out.equations), toArray(out.positions),
                        out.count);
}

Reaction reactionOf(int64_t type, bool reversible, bool reverseRate, const py::handle& reactants,
                    const py::handle& products, const py::handle& exponents) {
  Reaction r;
  r.type = type;
  r.reversible = reversible;
  r.reverseRate = reverseRate;
  r.reactants = view<int64_t>(reactants, "reactants");
  r.products = view<int64_t>(products, "products");
  r.exponents = view<double>(exponents, "exponents");
  return r;
}

using EquationCall = KineticsOutput (*)(const support::Library&, const std::string&,
                                        std::span<const int64_t>, std::span<double>);

// The equation entry points: "I" writes into x, which must then be writable.
template <EquationCall call>
py::tuple equation(const std::string& mode, const py::handle& descriptor, const py::handle& x) {
  const auto d = view<int64_t>(descriptor, "descriptor");
  const auto v = view<double>(x, "x", modeLetter(mode) == 'I');
  const support::Library& lib = library();
  KineticsOutput out;
  {
    py::gil_scoped_release release;
    out = call(lib, mode, d, v);
  }
  return toPython(out);
}

}  // namespace

}  // namespace reformer::python

PYBIND11_MODULE(_core, m) {
  using namespace reformer::python;
  using reformer::host::RunContext;
  m.doc() = "The reformer model library and the reference host's services";
  m.attr("__version__") = REFORMER_VERSION;
  m.attr("built_library") = reformer::support::builtLibraryPath();
  m.attr("max_tanks") = reformer::host::data::kMaxTanks;
  // Input the host's readers refuse (a case, its tanks) is a CaseError, a
  // ValueError (reformer.CaseError).
  py::register_exception<reformer::json::InputError>(m, "CaseError", PyExc_ValueError);

  m.def(
      "load_library", [](const std::string& path) { return load(path).path(); },
      py::arg("path") = "",
      "Loads the model library (the built one for \"\"), once per process; returns its path.");
  m.def(
      "set_default_library",
      [](const std::string& path) {
        std::lock_guard<std::mutex> guard(loading);
        defaultPath = path;
      },
      "The library to load on first use, unless load_library came first.");
  m.def("loaded_library", []() -> py::object {
    const reformer::support::Library* lib = loaded.load();
    return lib ? py::object(py::str(lib->path())) : py::object(py::none());
  });

  m.def(
      "rate",
      [](const std::string& mode, int64_t type, bool reversible, bool reverseRate,
         const py::handle& reactants, const py::handle& products, const py::handle& exponents,
         const py::handle& descriptor, const py::handle& x, double slot) {
        const Reaction r = reactionOf(type, reversible, reverseRate, reactants, products, exponents);
        const auto d = view<int64_t>(descriptor, "descriptor");
        const auto v = view<double>(x, "x");
        const reformer::support::Library& lib = library();
        KineticsOutput out;
        {
          py::gil_scoped_release release;
          out = rate(lib, mode, r, d, v, slot);
        }
        return toPython(out);
      },
      "(values, equations, positions, count) of one call of the rate routine");

  m.def(
      "rate_at_points",
      [](int64_t type, bool reversible, bool reverseRate, const py::handle& reactants,
         const py::handle& products, const py::handle& exponents, const py::handle& descriptor,
         const py::handle& x, double slot) {
        const Reaction r = reactionOf(type, reversible, reverseRate, reactants, products, exponents);
        const auto d = view<int64_t>(descriptor, "descriptor");
        if (!py::isinstance<py::array_t<double>>(x))
          throw py::type_error("x must be a numpy array of float64");
        const auto points = py::reinterpret_borrow<py::array_t<double>>(x);
        if (points.ndim() != 2) throw py::value_error("x must be two-dimensional: one row per point");
        if ((points.flags() & py::array::c_style) == 0)
          throw py::value_error("x must be contiguous (use numpy.ascontiguousarray)");
        const auto rows = static_cast<std::size_t>(points.shape(0));
        const auto size = static_cast<std::size_t>(points.shape(1));
        py::array_t<double> rates(static_cast<py::ssize_t>(rows));
        std::fill_n(rates.mutable_data(), rows, slot);
        const std::span<double> out{rates.mutable_data(), rows};
        const std::span<const double> all{points.data(), rows * size};
        const reformer::support::Library& lib = library();
        {
          py::gil_scoped_release release;
          rateAtPoints(lib, r, d, all, size, out);
        }
        return rates;
      },
      "The rate (mode \"R\") at each row of a two-dimensional x");

  m.def("reactor_wide", &equation<reactorWide>);
  m.def("copy", &equation<copyEquation>);
  m.def("ratio", &equation<ratioEquation>);

  m.def("calculator_shape", [](const std::string& name) {
    const auto& shape = calculatorShape(name);
    return py::make_tuple(shape.variables, shape.residuals);
  });
  m.def("calculator_names", [] {
    std::vector<std::string> names;
    for (const auto& shape : reformer::check::kCalculatorModels) names.emplace_back(shape.name);
    return names;
  });
  m.def(
      "calculator",
      [](const std::string& name, const py::handle& x, const py::handle& f, int64_t mode,
         const std::string& modelName, const std::string& block) {
        const auto v = view<double>(x, "x");
        const auto out = view<double>(f, "f", true);
        const reformer::support::Library& lib = library();
        return exclusively([&] {
          RunContext& context = RunContext::instance();
          if (!modelName.empty()) context.setModelName(modelName);
          if (!block.empty()) context.expectRegistration(block);
          return calculator(lib, name, v, out, mode);
        });
      },
      py::arg("name"), py::arg("x"), py::arg("f"), py::arg("mode"), py::arg("model_name") = "",
      py::arg("block") = "", "One call of a calculator; returns the mode after the call");

  // The host's run context: Z, the keyword texts, the registry of handshakes.
  // Read and written under the calculators' lock, taken without the
  // interpreter lock (a solve may hold it for long).
  m.def("set_time_on_stream", [](double hours) {
    exclusively([&] { RunContext::instance().setTimeOnStream(hours); });
  });
  m.def("time_on_stream", [] {
    return exclusively([] { return RunContext::instance().timeOnStream(); });
  });
  m.def("set_model_directory", [](const std::string& dir) {
    exclusively([&] { RunContext::instance().setModelDirectory(dir); });
  });
  m.def("model_name", [] { return exclusively([] { return RunContext::instance().modelName(); }); });
  m.def("registrations", [] {
    const auto all = exclusively([] { return RunContext::instance().registrations(); });
    std::vector<py::tuple> out;
    for (const auto& r : all) out.push_back(py::make_tuple(r.block, r.model, r.count));
    return out;
  });
  m.def("handshakes", [] { return exclusively([] { return RunContext::instance().handshakes(); }); });

  bindFlowsheet(m);
#ifdef REFORMER_PYTHON_FITS
  bindFits(m);
#else
  m.attr("has_ipopt") = false;
#endif

  m.def("rate_positions", [](int64_t type, bool reversible, const py::handle& reactants,
                             const py::handle& products, const py::handle& descriptor) {
    Reaction r;
    r.type = type;
    r.reversible = reversible;
    r.reactants = view<int64_t>(reactants, "reactants");
    r.products = view<int64_t>(products, "products");
    return toArray(ratePositions(r, view<int64_t>(descriptor, "descriptor")));
  }, "Every position the rate routine can touch for this reaction (the binding's own reckoning)");
}
