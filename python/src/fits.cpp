// The optimise, estimate and predict commands of the reference host from
// Python, in builds with Ipopt: each runs the command's own function on a
// flowsheet and writes the command's files (optimise.json, estimate.json,
// predict.json, the histories and pictures) into a folder the package
// reads them back from. Runs without the interpreter lock and under the
// calculators' lock.
#include "binding.hpp"

#include <estimate_command.hpp>
#include <optimise_command.hpp>
#include <predict_command.hpp>

#include <pybind11/stl.h>

#include <array>
#include <string>
#include <vector>

namespace py = pybind11;

namespace reformer::python {

void bindFits(py::module_& m) {
  m.attr("has_ipopt") = true;
  m.def(
      "optimise",
      [](host::Flowsheet& sheet, const std::string& outDir, const std::string& objective, double ronMin,
         double wallMax, double cokeFactor, double temperatureWindow, double pressureWindow,
         std::array<double, 2> h2hc, int maxIterations, double tolerance) {
        optimise::OptimiseSettings s;
        s.objective = objective, s.ronMin = ronMin, s.wallMax = wallMax, s.cokeFactor = cokeFactor;
        s.temperatureWindow = temperatureWindow, s.pressureWindow = pressureWindow, s.h2hc = h2hc;
        s.maxIterations = maxIterations, s.tolerance = tolerance;
        Exclusive exclusive;
        return optimise::runOptimise(sheet, s, outDir, true);
      },
      py::arg("sheet"), py::arg("out"), py::arg("objective"), py::arg("ron_min"), py::arg("wall_max"),
      py::arg("coke_factor"), py::arg("temperature_window"), py::arg("pressure_window"), py::arg("h2hc"),
      py::arg("max_iterations"), py::arg("tolerance"), "`reformer-host optimise`'s exit status");
  m.def(
      "estimate",
      [](host::Flowsheet& sheet, const std::string& outDir, const std::string& data,
         const std::vector<std::string>& fit, const std::vector<double>& start, int maxIterations) {
        optimise::EstimateSettings s;
        s.dataFile = data, s.fit = fit, s.start = start, s.maxIterations = maxIterations;
        s.libraryPath = library().path();
        Exclusive exclusive;
        return optimise::runEstimate(sheet, s, outDir, true);
      },
      py::arg("sheet"), py::arg("out"), py::arg("data"), py::arg("fit"), py::arg("start"),
      py::arg("max_iterations"), "`reformer-host estimate`'s exit status");
  m.def(
      "predict",
      [](host::Flowsheet& sheet, const std::string& outDir, const std::string& fit, const std::string& data) {
        const std::string path = library().path();
        Exclusive exclusive;
        return optimise::runPredict(sheet, fit, data, path, outDir, true);
      },
      py::arg("sheet"), py::arg("out"), py::arg("fit"), py::arg("data"), "`reformer-host predict`'s exit status");
}

}  // namespace reformer::python
