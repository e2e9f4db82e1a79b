// The reference host's flowsheet from Python: a thin binding over the host's
// case data, flowsheet, solve, report and the studies' sweep. A solve's
// results come back as the host's own results document (JSON text) and a
// sweep's as the tables the command writes, so Python sees the numbers the
// host writes, bit for bit. Everything here runs without the interpreter lock
// and under the calculators' lock: the flowsheet calls the calculators, whose
// module state is one per process.
#include "binding.hpp"

#include <diagnose/diagnose_command.hpp>
#include <equations/system.hpp>
#include <plant/flowsheet.hpp>
#include <report/results.hpp>
#include <solve/load.hpp>
#include <solve/start.hpp>
#include <studies/dynamics.hpp>
#include <studies/flowsheet_system.hpp>
#include <studies/sensitivity.hpp>

#include <reformer_host_data/case.hpp>

#include <flowsheet_sweep.hpp>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdio>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace py = pybind11;

namespace reformer::python {

namespace {

using host::Flowsheet;
using host::System;

// A float64 vector of exactly `size` entries, taken as view() takes it.
std::span<double> vectorOf(const py::handle& u, int64_t size, const char* name, bool writable = false) {
  // The span points straight into the caller's numpy buffer and owns nothing, so the array behind
  // `u` must outlive it. This throws Python errors and so has to run before a method gives up the
  // interpreter lock.
  const std::span<double> v = view<double>(u, name, writable);
  if (static_cast<int64_t>(v.size()) != size)
    throw py::value_error(std::string(name) + " must hold " + std::to_string(size) + " entries, not " +
                          std::to_string(v.size()));
  return v;
}

// A solve's largest residuals as (equation, residual, scaled residual).
std::vector<py::tuple> residualsOf(const host::SolveResult& solve) {
  std::vector<py::tuple> worst;
  // The report's order is kept, and an empty report gives an empty list. Making tuples needs the
  // interpreter lock, so callers use this after their Exclusive block has ended.
  for (const host::ResidualReport& w : solve.worst) worst.push_back(py::make_tuple(w.row, w.residual, w.scaled));
  return worst;
}

// One square system over every block of a flowsheet: the unknowns, and the
// residuals and the CSC Jacobian at a vector of them.
class SystemHandle {
 public:
  // The system is built over the sheet's own model rather than a copy made here, which is why the
  // binding of `system` ties the flowsheet's lifetime to this handle.
  explicit SystemHandle(Flowsheet& sheet) : system_(sheet.model(), sheet.model().allBlocks()) {}

  int64_t size() const { return system_.size(); }
  py::array_t<double> gather() {
    // The new array starts with undefined contents; gather has to fill its size() entries before
    // it is returned.
    py::array_t<double> u(size());
    system_.gather(u.mutable_data());
    return u;
  }
  py::array_t<double> residuals(const py::handle& u) {
    // The size check, the allocation and the data pointer come before Exclusive because they use
    // Python objects. Exclusive is declared last and so is destroyed first, which brings the
    // interpreter lock back before `f` is handed over.
    const auto in = vectorOf(u, size(), "u");
    py::array_t<double> f(size());
    double* out = f.mutable_data();
    Exclusive exclusive;
    // The evaluation takes no vector of its own: the point reaches it through scatter. Both calls
    // stay under one hold of the lock, or another thread could scatter a different point between
    // them and the residuals would belong to that one.
    system_.scatter(in.data());
    system_.residuals(out);
    return f;
  }
  // Values into `values` (nnz long), in the order of indptr and indices.
  void jacobianInto(const py::handle& u, const py::handle& values) {
    const auto in = vectorOf(u, size(), "u");
    // Here the view must be writable, since the Jacobian goes directly into the caller's array.
    // Its length has to be exactly nonZeros(), and a caller that evaluates repeatedly can reuse
    // one array without a new allocation per call.
    double* out = vectorOf(values, system_.nonZeros(), "values", true).data();
    Exclusive exclusive;
    system_.scatter(in.data());
    system_.jacobian(out);
  }
  // Seconds per evaluation (scatter and Jacobian) over `repeats` calls in C++.
  double timeJacobian(const py::handle& u, int repeats) {
    // The total time is divided by `repeats` at the end, so zero must be refused.
    if (repeats < 1) throw py::value_error("repeats must be at least 1, not " + std::to_string(repeats));
    const auto in = vectorOf(u, size(), "u");
    // Allocated before the clock starts, so that the figure covers the evaluations and not the
    // memory.
    std::vector<double> values(static_cast<std::size_t>(system_.nonZeros()));
    Exclusive exclusive;
    // Read after Exclusive has been acquired: time spent waiting for another thread's solve would
    // otherwise count as evaluation time.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
      system_.scatter(in.data());
      system_.jacobian(values.data());
    }
    // The clock is read while the lock is still held, so releasing it is not timed. Four repeats
    // that take 0.02 s together give 0.005.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
           repeats;
  }
  // Gives the bindings below the pattern, the names and the unknowns, which have no wrapper method
  // of their own here.
  System& system() { return system_; }

 private:
  System system_;
};

// A study table as (columns as (name, unit) pairs, rows of numbers and text).
py::tuple tableOf(const studies::Table& table) {
  // Column names travel as pairs beside the rows, so entry i of a row belongs to pair i of this
  // list.
  std::vector<std::pair<std::string, std::string>> columns;
  for (const studies::Column& c : table.columns()) columns.emplace_back(c.name, c.unit);
  return py::make_tuple(columns, table.rows());
}

// Calls a Python callable (none: nothing) with the interpreter lock taken
// for it; an exception it raises reaches the caller of the study.
void tick(const py::object& callback, double value) {
  // Testing for None compares a pointer and needs no interpreter lock, so a study without a
  // callback does not pay for taking it.
  if (callback.is_none()) return;
  // The study's thread still holds the calculators' lock here, and that is a plain std::mutex. The
  // callback must therefore not call back into anything that takes it, such as a solve or a
  // residual evaluation, because it would wait for its own thread.
  py::gil_scoped_acquire acquire;
  callback(value);
}

// The sweep of `reformer-host sweep` on this flowsheet: (the first point's
// solve converged, its largest residuals, the points table, the failures
// table, every grid value reached, the sweep's figures).
py::tuple sweepFlowsheet(Flowsheet& sheet, const std::string& variable, double from, double to,
                         int steps, bool scale, const std::string& predictor, int maxHalvings,
                         bool progress, const py::object& onPoint) {
  // The argument checks run first, while the interpreter lock is held, so a bad call fails at once
  // instead of waiting for the calculators.
  if (steps < 1) throw py::value_error("steps must be at least 1, not " + std::to_string(steps));
  if (steps > 100000) throw py::value_error("steps must be at most 100000, not " + std::to_string(steps));
  // A NaN or infinite end would give a grid with no usable values. The two ends may come in either
  // order.
  if (!std::isfinite(from) || !std::isfinite(to)) throw py::value_error("start and stop must be finite numbers");
  // The bound is generous: forty halvings leave 2^-40, about 1e-12, of a step.
  if (maxHalvings < 0 || maxHalvings > 40)
    throw py::value_error("max_halvings must be from 0 to 40, not " + std::to_string(maxHalvings));
  // With other names refused here, the choice below can treat whatever is not "tangent" as
  // "previous".
  if (predictor != "tangent" && predictor != "previous")
    throw py::value_error("predictor must be tangent or previous, not " + predictor);
  studies::FlowsheetSweepOptions options;
  options.variable = variable, options.from = from, options.to = to, options.steps = steps;
  options.scale = scale, options.maxHalvings = maxHalvings;
  options.predictor =
      predictor == "tangent" ? studies::Predictor::Tangent : studies::Predictor::Previous;
  // The sweep calls this with the points table so far. The last row's first cell is taken as the
  // value to report; it must hold a double, or std::get throws. The captured `onPoint` is a
  // parameter of this function and so outlives the sweep.
  options.onPoint = [&](const studies::Table& points) {
    tick(onPoint, std::get<double>(points.rows().back().front()));
  };
  // Declared outside the block and filled inside it, so the tables survive after the lock is
  // released and can then be turned into Python objects.
  std::optional<studies::SweepTables> swept;
  {
    Exclusive exclusive;
    std::optional<studies::Progress> bar;
    // A sweep of N steps has N + 1 grid points, both ends included: 10 steps give a bar of 11. The
    // upper bound on `steps` also keeps this sum from overflowing.
    if (progress) bar.emplace(stderr, steps + 1, "sweep");
    swept.emplace(studies::flowsheetSweep(sheet, options, bar ? &*bar : nullptr));
  }
  // A reference into `swept`, which lives until the return. The interpreter lock is held again
  // from here on, as the dict below requires.
  const studies::SweepResult& r = swept->result;
  py::dict figures;
  figures["newton_iterations"] = r.iterations();
  figures["analyses"] = r.analyses;
  figures["factorisations"] = r.factorisations;
  figures["refactorisations"] = r.refactorisations;
  figures["seconds"] = r.seconds;
  return py::make_tuple(swept->first.converged, residualsOf(swept->first), tableOf(swept->points),
                        tableOf(swept->failures), r.complete, figures);
}

// The transient of `reformer-host transient --step NAME:+DELTA` on this
// flowsheet: the steady state solved from the host's "I" start, then the
// beds' heat capacity integrated from there by IDA. (steady state converged,
// its largest residuals, the table of transient.csv, that of
// bed_temperatures.csv, completed, IDA's message when it stopped early,
// the statistics table.) `onOutput` is called with each output time.
py::tuple transientFlowsheet(Flowsheet& sheet, const std::string& name, double delta, double until,
                             int outputs, double bedHeatCapacity, double relativeTolerance,
                             const py::object& onOutput) {
  // Zero and negative steps are allowed. The checks below are written as a negated conjunction so
  // that NaN, which fails every comparison, is refused too.
  if (!std::isfinite(delta)) throw py::value_error("delta must be a finite number");
  if (!(std::isfinite(until) && until > 0)) throw py::value_error("until must be a finite number above 0");
  if (outputs < 1 || outputs > 1000000)
    throw py::value_error("outputs must be from 1 to 1000000, not " + std::to_string(outputs));
  if (!(std::isfinite(bedHeatCapacity) && bedHeatCapacity > 0))
    throw py::value_error("bed_cp must be a finite number above 0");
  if (!(std::isfinite(relativeTolerance) && relativeTolerance > 0))
    throw py::value_error("rtol must be a finite number above 0");
  // The headings must match the rows the observer builds: time first, then the summary cells. A
  // change to one order needs the same change to the other.
  std::vector<studies::Column> columns{{"time", "h"}};
  for (const studies::Column& c : studies::summaryColumns()) columns.push_back(c);
  // `beds` stays empty for now because its columns depend on the differential rows, which are
  // known only once the steady state has been solved.
  std::optional<studies::Table> table, beds;
  table.emplace(columns);
  host::SolveResult steady;
  studies::TransientResult r;
  {
    Exclusive exclusive;
    // One name can resolve to several positions. They go to the system together and share the
    // single `delta`.
    const std::vector<int64_t> parameters = studies::parameterVariables(sheet, name);
    steady = host::solveFlowsheet(sheet, host::RunOptions{}).solve;
    // Nothing is integrated from a state that did not converge. `beds` and `r` then keep their
    // initial values, and the early return below leaves before `beds` is dereferenced.
    if (steady.converged) {
      studies::FlowsheetSystem system(sheet, parameters, studies::FlowsheetSystem::Mode::Offset);
      studies::DaeForm dae(system, system.bedInertia(bedHeatCapacity));
      std::vector<studies::Column> bedColumns{{"time", "h"}};
      // The observer walks the same list in the same order, so heading k + 1 belongs to the
      // temperature of differential row k.
      for (const studies::DifferentialRow& d : dae.differential())
        bedColumns.push_back({system.columnName(d.column), "K"});
      beds.emplace(bedColumns);
      studies::TransientOptions o;
      // These are offsets from the solved value, not values of the parameter: with a delta of 5, a
      // parameter solved at 500 moves to 505.
      o.before = 0, o.after = delta, o.until = until, o.outputs = outputs;
      o.relativeTolerance = relativeTolerance;
      // Called during the integration, under the calculators' lock and without the interpreter
      // lock. It captures locals by reference, so `system`, `dae` and the tables must outlive the
      // call to transient, as they do here.
      o.observer = [&](double t, const double* y) {
        // The state has to be put into the flowsheet before summarise reads it, or the row would
        // describe an earlier one. It is set with `delta` whatever the time is.
        system.setState(y, delta);
        const host::Summary s = host::summarise(sheet);
        std::vector<studies::Table::Cell> row{t};
        for (studies::Table::Cell& c : studies::summaryCells(&s)) row.push_back(std::move(c));
        table->addRow(std::move(row));
        std::vector<studies::Table::Cell> bedRow{t};
        for (const studies::DifferentialRow& d : dae.differential()) bedRow.push_back(y[d.column]);
        beds->addRow(std::move(bedRow));
        // Reported last, when both tables already hold the row for this time.
        tick(onOutput, t);
      };
      r = studies::transient(dae, system.unknowns(), o);
    }
  }
  // This tuple has seven entries like the one below, so Python can unpack either without first
  // looking at the flag.
  if (!steady.converged)
    return py::make_tuple(false, residualsOf(steady), py::none(), py::none(), false, "", py::none());
  return py::make_tuple(true, residualsOf(steady), tableOf(*table), tableOf(*beds), r.completed, r.failure,
                        tableOf(studies::statisticsTable(r.statistics, "h")));
}

// The entries are positions, not values: a tank's temperature is x()[d["temperature"]], read from
// the flowsheet's current vector.
py::dict tankLayout(const host::Tank& t) {
  py::dict d;
  d["name"] = t.name;
  d["flows"] = t.out.flows;
  d["total"] = t.out.total;
  d["temperature"] = t.out.temperature;
  d["pressure"] = t.out.pressure;
  d["fractions"] = t.fractions;
  d["wide"] = t.wide;
  d["rates"] = t.rates;
  d["rate_coefficients"] = t.rateCoefficients;
  d["equilibrium"] = t.equilibrium;
  return d;
}

}  // namespace

// Called once from the module's initialisation with the interpreter lock held. CaseData is
// registered ahead of Flowsheet, whose constructor takes it, so that pybind11 can put its Python
// name into the signature.
void bindFlowsheet(py::module_& m) {
  py::class_<host::data::Case>(m, "CaseData")
      .def_static("builtin", [] { return host::data::builtinCase(); })
      .def_static("load", &host::data::loadCase, py::arg("path"))
      .def_static("parse", &host::data::parseCase, py::arg("json"))
      .def("to_json", &host::data::caseToJson)
      .def_readonly("name", &host::data::Case::name)
      .def_property_readonly("bed", [](const host::data::Case& c) { return host::data::bedText(c.bed); });

  py::class_<Flowsheet>(m, "Flowsheet")
      .def(py::init([](const host::data::Case& c, int tanks, bool calculators, const std::string& bed) {
             // Fetched before Exclusive: the first use may load the library, which takes the
             // loading mutex, and this order keeps that mutex from being taken inside the
             // calculators' lock.
             const support::Library& lib = library();
             Exclusive exclusive;
             return host::buildFlowsheet(c, tanks, bed, lib, calculators);
           }),
           py::arg("case"), py::arg("tanks") = 0, py::arg("calculators") = true, py::arg("bed") = "")
      .def(
          "solve",
          [](Flowsheet& sheet, const std::string& start, double tolerance, long maxIterations,
             bool progress) {
            // Written so that NaN is refused as well as zero, negative and infinite tolerances.
            if (!(std::isfinite(tolerance) && tolerance > 0))
              throw py::value_error("tolerance must be a finite number above 0, not " + std::to_string(tolerance));
            if (maxIterations < 1)
              throw py::value_error("max_iterations must be at least 1, not " + std::to_string(maxIterations));
            host::RunOptions options;
            options.start = host::startNamed(start);
            options.tolerance = tolerance;
            options.maxIterations = maxIterations;
            options.progress = progress;
            host::RunResult run;
            std::string results;
            {
              Exclusive exclusive;
              // The solve, the summary and the document share one hold of the lock, so the text
              // describes the state this solve left. dump() gives a plain string, which needs no
              // interpreter lock.
              run = host::solveFlowsheet(sheet, options);
              results = host::resultsJson(sheet, host::summarise(sheet), run).dump();
            }
            // A solve that does not converge raises nothing here: the flag is false and the
            // document is still returned, so the caller has to test the flag.
            return py::make_tuple(run.solve.converged, results, residualsOf(run.solve));
          },
          py::arg("start") = "auto", py::arg("tolerance") = 1e-9, py::arg("max_iterations") = 100,
          py::arg("progress") = false,
          "(converged, the host's results document as JSON text, largest residuals on failure)")
      .def(
          "sensitivities",
          [](Flowsheet& sheet, const std::vector<std::string>& wrt) {
            // No solve happens first, so the caller must have brought the flowsheet to a solution
            // for the derivatives to mean anything.
            studies::Sensitivities s;
            {
              Exclusive exclusive;
              s = studies::sensitivities(sheet, wrt);
            }
            return py::make_tuple(s.outputs, s.units, s.values, s.wrt, s.derivative);
          },
          py::arg("wrt"),
          "(outputs, units, values, wrt, derivative[output][wrt]) at the flowsheet's current, solved state")
      .def("sweep", &sweepFlowsheet, py::arg("variable"), py::arg("start"), py::arg("stop"),
           py::arg("steps"), py::arg("scale") = false, py::arg("predictor") = "tangent",
           py::arg("max_halvings") = 10, py::arg("progress") = false, py::arg("on_point") = py::none(),
           "(first point converged, its largest residuals, points table, failures table, "
           "complete, figures)")
      .def("transient", &transientFlowsheet, py::arg("name"), py::arg("delta"), py::arg("until"),
           py::arg("outputs"), py::arg("bed_cp") = 1.0, py::arg("rtol") = 1e-6,
           py::arg("on_output") = py::none(),
           "(steady state converged, its largest residuals, the transient table, the bed "
           "temperatures table, completed, IDA's message, the statistics table)")
      .def(
          "diagnose",
          [](Flowsheet& sheet, const std::string& at, const std::string& unit, std::size_t listLimit) {
            // The name is translated before the lock is taken, so the Python error for an unknown
            // point is raised with the interpreter lock held.
            host::DiagnoseOptions options;
            if (at == "start") options.at = host::DiagnosePoint::Start;
            else if (at == "flow") options.at = host::DiagnosePoint::Flow;
            else if (at == "solution") options.at = host::DiagnosePoint::Solution;
            else throw py::value_error("at must be start, flow or solution, not " + at);
            options.unit = unit;
            bool faulty = false;
            std::string text, document;
            {
              Exclusive exclusive;
              const host::Diagnosis diagnosis = host::diagnoseFlowsheet(sheet, options);
              // The diagnosis ends with this block, so what Python needs is copied out of it.
              // `listLimit` shortens the text alone; the JSON is made without it.
              faulty = diagnosis.faulty();
              text = host::toText(diagnosis, listLimit);
              document = host::toJson(diagnosis).dump();
            }
            return py::make_tuple(faulty, text, document);
          },
          py::arg("at") = "start", py::arg("unit") = "all", py::arg("list") = 10,
          "(faulty, the diagnosis as reformer-host diagnose prints it, as its JSON text)")
      .def("x", [](const Flowsheet& s) { return toArray(s.model().x()); })
      .def("set_x",
           [](Flowsheet& s, const py::handle& x) {
             // The length is that of the whole model, not of a System's unknowns, so a vector from
             // gather() belongs in residuals() and not here. The values are copied, and the
             // caller's array is not kept.
             const auto in = vectorOf(x, s.model().size(), "x");
             std::copy(in.begin(), in.end(), s.model().x().begin());
           })
      .def("variable_names",
           [](const Flowsheet& s) {
             std::vector<std::string> names;
             // Name i belongs to entry i of x().
             for (int64_t i = 0; i < s.model().size(); ++i) names.push_back(s.model().info(i).name);
             return names;
           })
      .def("initialise",
           [](Flowsheet& s) {
             Exclusive exclusive;
             host::initialiseInOrder(s);
           },
           "The host's start: every block's start values in block order")
      .def("system", [](Flowsheet& s) { return std::make_unique<SystemHandle>(s); },
           py::keep_alive<0, 1>())
      .def("parameters", [](const Flowsheet& s) { return s.parameters; })
      .def("tanks",
           [](const Flowsheet& s) {
             // The reactors are flattened into one list: if the first has three tanks, entry 3 is
             // the first tank of the second.
             py::list out;
             for (const host::Reactor& r : s.reactors)
               for (const host::Tank& t : r.tanks) out.append(tankLayout(t));
             return out;
           },
           "Positions (from 0) of each tank's (or collocation point's) variables, along the flow")
      .def("reactions", [](const Flowsheet& s) {
        // The entries other than the name are called like the matching arguments of `rate`.
        py::list out;
        for (const host::ReactionData& r : s.network().reactions) {
          py::dict d;
          d["name"] = r.name;
          d["type"] = r.type;
          d["reversible"] = r.reversible;
          d["reactants"] = r.reactants;
          d["products"] = r.products;
          d["exponents"] = r.exponents;
          out.append(d);
        }
        return out;
      });

  // The Jacobian's structure comes from indptr and indices, its numbers from jacobian_into. Column
  // c owns the entries from indptr[c] up to, but not including, indptr[c + 1]: with an indptr of
  // 0, 3, 5, column 1 owns entries 3 and 4.
  py::class_<SystemHandle>(m, "System")
      .def_property_readonly("size", &SystemHandle::size)
      .def_property_readonly("nnz", [](SystemHandle& h) { return h.system().nonZeros(); })
      .def("unknowns", [](SystemHandle& h) { return toArray(h.system().unknowns()); })
      .def("indptr", [](SystemHandle& h) { return toArray(h.system().pattern().columnStart); })
      .def("indices", [](SystemHandle& h) { return toArray(h.system().pattern().rowIndex); })
      .def("row_names",
           [](SystemHandle& h) {
             std::vector<std::string> names;
             // The system is square, so size() bounds the rows here and the columns below.
             for (int64_t r = 0; r < h.size(); ++r) names.push_back(h.system().rowName(r));
             return names;
           })
      .def("column_names",
           [](SystemHandle& h) {
             std::vector<std::string> names;
             for (int64_t c = 0; c < h.size(); ++c) names.push_back(h.system().columnName(c));
             return names;
           })
      .def("gather", &SystemHandle::gather)
      .def("residuals", &SystemHandle::residuals)
      .def("jacobian_into", &SystemHandle::jacobianInto)
      .def("time_jacobian", &SystemHandle::timeJacobian, py::arg("u"), py::arg("repeats"));
}

}  // namespace reformer::python
