/*
 * Registers the sweep, transient, quantities and sensitivity subcommands and runs the one that was
 * parsed. Parsing fills members that several commands share, so it must come before run(). Each
 * command loads its own flowsheet, checks the quantity names it was given before any long
 * computation, and lets the study change the model in place. Sweep and transient also append each
 * row to a partial file and poll a flag set by SIGINT, so an interrupted run keeps its results and
 * ends with the partial exit code.
 */
#include "study_commands.hpp"

#include "continuation.hpp"
#include "dynamics.hpp"
#include "flowsheet_sweep.hpp"
#include "flowsheet_system.hpp"
#include "sensitivity.hpp"
#include "progress.hpp"

#include <report/output_file.hpp>
#include <report/plot.hpp>
#include <report/provenance.hpp>
#include <report/quantities.hpp>
#include <report/results.hpp>
#include <solve/command_line.hpp>
#include <solve/start.hpp>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <memory>

#include <signal.h>

namespace reformer::studies {

namespace {

// The unit of a model quantity's value, read from the last part of its name:
// a temperature, a pressure, a flow or the H2/HC ratio; "-" for the rest
// (the library's parameters and the position factors are numbers).
std::string variableUnit(const std::string& name) {
  // The length is tested first because name.size() - end.size() is unsigned and would wrap for a
  // name shorter than the suffix.
  const auto endsWith = [&](std::string_view end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith(".T") || endsWith(".T out")) return "K";
  if (endsWith(".P") || endsWith(".P out")) return "bar";
  // A component flow carries its index after the bracket, so it is searched for anywhere in the
  // name rather than at its end.
  if (endsWith(".Ftotal") || name.find(".F[") != std::string::npos) return "kmol/h";
  if (endsWith("H2/HC")) return "mol/mol";
  return "-";
}

// The bed temperatures a transient's picture draws: the first, middle and
// last point of each reactor's bed, the beds named by what precedes the
// first dot of a point's name.
std::vector<plot::Series> bedSeries(const std::vector<std::pair<Column, int64_t>>& beds) {
  // Walks the list in runs of neighbouring points with the same bed name, so the points of one bed
  // must stand next to each other.
  std::vector<plot::Series> out;
  for (std::size_t from = 0; from < beds.size();) {
    const std::string& name = beds[from].first.name;
    const std::string bed = name.substr(0, name.find('.'));
    // The dot is part of the comparison, so bed "R1" does not take in the points of "R10".
    std::size_t to = from;
    while (to < beds.size() && beds[to].first.name.compare(0, bed.size() + 1, bed + ".") == 0) ++to;
    // Without this step an empty run would leave from unchanged and the loop would not end.
    if (to == from) to = from + 1;  // a name without a dot is a bed of its own
    // A run from 4 up to 9 draws points 4, 6 and 8. In a bed of one or two points some of the
    // three coincide, and the comparison with the last series drops the repeats.
    for (std::size_t k : {from, from + (to - from - 1) / 2, to - 1})
      if (out.empty() || out.back().y != beds[k].first.name) out.push_back({"time", beds[k].first.name, ""});
    from = to;
  }
  return out;
}

// A command's flowsheet, and the case it holds.
struct Loaded {
  std::unique_ptr<host::Flowsheet> sheet;
  // Refers into *sheet. Moving the pointer does not move the flowsheet, so the reference holds for
  // as long as this struct owns it.
  const host::data::Case& c;
};

Loaded load(const host::FlowsheetSource& source) {
  std::unique_ptr<host::Flowsheet> sheet = host::loadFlowsheet(source);
  // Taken before the pointer is moved from in the return.
  const host::data::Case& c = sheet->caseData();
  return {std::move(sheet), c};
}

// The host's own solve, from its "I" start; false, with the largest
// residuals on stderr, if it does not converge.
bool solveFromStart(host::Flowsheet& sheet, const std::string& what) {
  return host::convergedOrReported(host::solveFlowsheet(sheet, host::RunOptions{}).solve, what + " does not converge");
}

// --step: NAME:+DELTA, DELTA a finite number.
const CLI::Validator kStep(
    [](std::string& text) -> std::string {
      // Splits at the last colon, so the name may itself contain colons: "a:b:+5" is the name
      // "a:b" and the change 5. A colon in first place would leave an empty name and is refused.
      // transientCommand() splits the same way and relies on this check.
      const auto colon = text.rfind(':');
      double delta = 0;
      if (colon == std::string::npos || colon == 0 || !host::numberIn(text.substr(colon + 1), delta) ||
          !std::isfinite(delta))
        return "takes NAME:+DELTA with DELTA a finite number, e.g. '*.T out:+5'; not '" +
               json::clipped(text) + "'";
      return "";
    },
    "NAME:+DELTA");

// Refused, naming the option, unless `count` of what a run keeps (the
// unknowns and a table row at each) fit the memory a model may take.
void requireMemory(const char* option, long count, const char* what, const host::Flowsheet& sheet) {
  // Bytes per kept item: a model of 872 values needs (872 + 128) * 8 = 8000 bytes for each. The
  // integer division below rounds down, so the count it allows stays within the budget.
  const int64_t perItem = (sheet.model().size() + 128) * static_cast<int64_t>(sizeof(double));
  const int64_t most = host::data::kMemoryBudget / perItem;
  if (count > most)
    throw json::InputError(std::string(option) + ": " + std::to_string(count) + " " + what + " of " +
                           std::to_string(sheet.model().size()) + " values each do not fit in " +
                           std::to_string(host::data::kMemoryBudget >> 30) + " GiB; at most " +
                           std::to_string(most) + " for this model");
}

// SIGINT during a sweep or a transient: the run stops at its next point,
// keeps what it computed and says where; a second SIGINT ends the program.
volatile std::sig_atomic_t interruptRequested = 0;
// Only stores to the flag: a signal handler may do very little, and a volatile sig_atomic_t is a
// type it may write. The run polls the flag at its own points.
extern "C" void requestInterrupt(int) { interruptRequested = 1; }

// Holds the SIGINT handler for the length of a scope and puts the former one back at its end, also
// when an exception leaves the scope. The flag is global, so one object at a time should be alive;
// requested() is static so that it can be passed as a plain function pointer.
class Interruptible {
 public:
  Interruptible() {
    // Cleared before the handler is installed, so a request arriving once it is in place is not
    // wiped out.
    interruptRequested = 0;
    struct sigaction action {};
    action.sa_handler = requestInterrupt;
    // The system resets SIGINT to its default action as the first one is delivered, which is how a
    // second one ends the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  // A copy would restore the former handler a second time, perhaps while the original is still in
  // use.
  Interruptible(const Interruptible&) = delete;
  Interruptible& operator=(const Interruptible&) = delete;
  ~Interruptible() { sigaction(SIGINT, &previous_, nullptr); }
  static bool requested() { return interruptRequested != 0; }

 private:
  struct sigaction previous_ {};
};

// A run's table kept in `path`'s partial file row by row as it grows.
class GrowingTable {
 public:
  explicit GrowingTable(std::string path) : path_(std::move(path)) {}
  // The table's last row appended (the file begun with its head at the first).
  void rowAdded(const Table& table) {
    // Opened only at the first row, so a run that computes nothing leaves no partial file. The
    // callers make the output folder before this call.
    if (!file_) file_ = std::make_unique<output::GrowingFile>(path_, csvHead(table));
    // Takes only the newest row, so it must be called once after each addRow(); a missed call
    // would leave that row out of the partial file.
    file_->append(csvRow(table.rows().back()));
  }
  // The whole table written to `path`; the partial file is done with.
  void write(const Table& table) {
    // The full table is written before the partial file is discarded, so if the writing throws,
    // the rows are still in the partial file.
    writeCsv(table, path_);
    if (file_) file_->discard();
  }

 private:
  std::string path_;
  std::unique_ptr<output::GrowingFile> file_;
};

// Thrown by a transient's observer to stop the integration at an output time.
struct Interrupted {};

// Uses the steady clock, so a change of the system's time does not distort the duration.
double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// The options are bound to this object's members, so it must stay alive and in place until parsing
// is done. source_, outDir_ and variable_ each serve more than one subcommand, while the defaults
// are the members' initial values.
StudyCommands::StudyCommands(CLI::App& app) {
  sweep_ = app.add_subcommand("sweep", "march a case quantity with continuation and report each point");
  transient_ = app.add_subcommand("transient", "the unit's response to a step, with the beds' heat capacity");
  quantities_ = app.add_subcommand("quantities", "list the model's quantities that sweep and transient can move");
  quantities_->add_option("--var", variable_, "only those named so, '*' for any characters");
  sensitivity_ = app.add_subcommand("sensitivity", "the summary's derivatives in case quantities at the solution");
  sensitivity_->add_option("--wrt", wrt_, "model quantities, '*' for any characters (each moved as one)")
      ->required();
  quantities_->add_flag("--summary", summary_,
                        "the summary's quantities instead, with their units: the names results.json, the sweep's "
                        "columns and measurement files use");
  for (CLI::App* c : {sweep_, transient_, quantities_, sensitivity_}) {
    host::addCaseOptions(*c, source_);
    // quantities only prints, so it takes no output folder.
    if (c != quantities_) c->add_option("--out", outDir_, "directory for CSV, JSON and SVG output");
    host::addLibraryOption(*c, source_);
  }
  for (CLI::App* c : {sweep_, transient_, sensitivity_}) host::addDifferencesOption(*c, source_);
  sweep_->add_option("--var", variable_, "model quantity, '*' for any characters (e.g. '*.T out')")->required();
  sweep_->add_option("--from", from_, "first value")->required()->check(host::finiteNumber());
  sweep_->add_option("--to", to_, "last value")->required()->check(host::finiteNumber());
  // Steps are intervals: 10 of them give 11 points, which is why the commands below count steps_ +
  // 1.
  sweep_->add_option("--steps", steps_, "steps between them")->check(host::wholeNumber(1, 100000));
  sweep_->add_option("--predictor", predictor_, "tangent or previous")->check(CLI::IsMember({"tangent", "previous"}));
  sweep_->add_option("--max-halvings", maxHalvings_, "halvings of a step before the sweep stops")
      ->check(CLI::Range(0, 40));
  sweep_->add_flag("--scale", scale_, "the values are factors on the quantities' values in the case");
  sweep_->add_flag("--compare-cold", compareCold_, "also solve every point from the \"I\" start, and compare");
  // The check refuses a malformed step during parsing, so transientCommand() can take the text
  // apart without testing it again.
  transient_->add_option("--step", step_, "NAME:+DELTA, a model quantity and its change at t = 0")
      ->required()
      ->check(kStep);
  transient_->add_option("--until", until_, "end time / h")->check(host::finiteNumber(true));
  transient_->add_option("--outputs", outputs_, "output times")->check(host::wholeNumber(1, 1000000));
  transient_->add_option("--bed-cp", bedHeatCapacity_, "catalyst heat capacity / (kJ/(kg K))")
      ->check(host::finiteNumber(true));
  transient_->add_option("--rtol", relativeTolerance_, "IDA's relative tolerance")->check(host::finiteNumber(true));
}

bool StudyCommands::parsed() const {
  return sweep_->parsed() || transient_->parsed() || quantities_->parsed() || sensitivity_->parsed();
}

// quantitiesCommand() is the fallback of the chain, so call this only when parsed() is true;
// otherwise the quantities would be listed unasked.
int StudyCommands::run() {
  return host::exitCodeOf([this] {
    return sweep_->parsed()         ? sweepCommand()
           : transient_->parsed()   ? transientCommand()
           : sensitivity_->parsed() ? sensitivityCommand()
                                    : quantitiesCommand();
  });
}

// Checks memory and names, marches the sweep while saving each point, then writes tables and
// pictures. The optional cold comparison comes last, because it overwrites the model's state.
int StudyCommands::sweepCommand() {
  const Loaded l = load(source_);
  host::Flowsheet& sheet = *l.sheet;
  requireMemory("--steps", steps_ + 1, "points", sheet);
  // A copy, since the sweep changes the model and --compare-cold must start from the state before
  // it.
  const std::vector<double> constructed = sheet.model().x();  // as built, before any solve
  const std::size_t quantities = parameterVariables(sheet, variable_).size();
  std::printf("%s: sweep of %s (%zu quantit%s)%s from %g to %g in %d steps\n", l.c.name.c_str(),
              variable_.c_str(), quantities, quantities == 1 ? "y" : "ies",
              scale_ ? ", as a factor on the case's values," : "", from_, to_, steps_);
  FlowsheetSweepOptions o;
  o.variable = variable_, o.from = from_, o.to = to_, o.steps = steps_, o.scale = scale_;
  // The option's check admits only two words, so whatever is not "tangent" is "previous".
  o.predictor = predictor_ == "tangent" ? Predictor::Tangent : Predictor::Previous;
  o.maxHalvings = maxHalvings_;
  GrowingTable growing(outDir_ + "/sweep.csv");
  // The folder is made at the first point, before the partial file is opened in it; a sweep
  // without a point creates neither.
  o.onPoint = [&](const Table& points) {
    if (points.rows().size() == 1) output::makeFolder(outDir_);
    growing.rowAdded(points);
  };
  // Must be in place before the sweep starts polling, and keeps the handler until the command
  // returns.
  const Interruptible interruptible;
  o.stop = &Interruptible::requested;
  Progress progress(stderr, steps_ + 1, "sweep");
  const SweepTables swept = flowsheetSweep(sheet, o, &progress);
  // Without a first point there is nothing to continue from, so the command ends before the tables
  // are written. A sweep that stops later only prints its reason and goes on to write the points
  // it has.
  if (!host::convergedOrReported(swept.first, "the first point does not converge")) return host::kNoConvergence;
  if (!swept.stopped.empty()) std::fprintf(stderr, "reformer-host: %s\n", swept.stopped.c_str());
  const SweepResult& r = swept.result;
  const Table& table = swept.points;
  const Table& failures = swept.failures;

  output::makeFolder(outDir_);
  growing.write(table);
  writeJson(table, outDir_ + "/sweep.json", host::provenance(l.c).dump());
  writeCsv(failures, outDir_ + "/sweep_failures.csv");
  const std::string& x = variable_;
  // Plots two result columns against each other, octane across and yield up, so the swept value is
  // not on an axis here as it is in the other pictures.
  plot::writePicture(table, {{{"C5+ RON", "C5+ LV %", "C5+ LV %"}}, "", "",
                             l.c.name + ": yield against octane, sweep of " + x},
                     outDir_ + "/yield_octane.svg");
  plot::writePicture(table, {{{x, "R1 outlet T", "R1"}, {x, "R2 outlet T", "R2"}, {x, "R3 outlet T", "R3"}}, "",
                             "reactor outlet temperature / K", l.c.name + ": reactor outlets, sweep of " + x},
                     outDir_ + "/outlet_temperatures.svg");
  plot::writePicture(table, {{{x, "recycle H2 purity", ""}}, "", "", l.c.name + ": recycle H2 purity"},
                     outDir_ + "/hydrogen_purity.svg");
  plot::writePicture(table, {{{x, "coke[R1]", "R1"}, {x, "coke[R2]", "R2"}, {x, "coke[R3]", "R3"}}, "",
                             "coke laid down / (kg/h)", l.c.name + ": coke rates, sweep of " + x},
                     outDir_ + "/coke.svg");

  // Counts requested grid values only, not the points in between that halved steps leave. Their
  // time is still in r.seconds: 11 grid points and 3 extra ones in 7 s give 7 / 11 = 0.64 s per
  // point.
  long converged = 0;
  for (const SweepPoint& p : r.points) converged += p.converged && p.onGrid;
  // The floor of 1 avoids a division by zero when no grid point converged.
  const double perPoint = r.seconds / static_cast<double>(std::max<long>(converged, 1));
  std::printf("%ld of %d points converged, %zu failed attempts, %ld Newton iterations, %.3f s per converged point, "
              "%ld symbolic analyses, %ld numeric factorisations, %ld refactorisations\n",
              converged, steps_ + 1, r.failures.size(), r.iterations(), perPoint, r.analyses, r.factorisations,
              r.refactorisations);
  if (compareCold_ && !r.interrupted) {
    // Made on the quantities as the case gives them, which a factor scales.
    sheet.model().x() = constructed;
    FlowsheetSystem system(sheet, swept.parameters,
                           scale_ ? FlowsheetSystem::Mode::Scale : FlowsheetSystem::Mode::Value);
    SweepOptions grid;
    grid.from = from_, grid.to = to_, grid.steps = steps_;
    const auto t0 = std::chrono::steady_clock::now();
    int coldConverged = 0;
    for (int k = 0; k <= steps_; ++k) {
      // Resets every variable, so no point starts from the solution of the one before it.
      sheet.model().x() = constructed;
      // Passing the system's own unknowns leaves them as they are, so only the swept quantities
      // change. From 780 to 800 in 10 steps, k = 3 sets 786.
      system.setState(system.unknowns().data(), gridValue(grid, k));
      coldConverged += solveFromStart(sheet, "a cold point") ? 1 : 0;
    }
    // The mean is over all attempts, converged or not.
    const double cold = seconds(t0) / (steps_ + 1);
    std::printf("cold solve of each point from the \"I\" start: %d of %d converged, %.3f s per point; "
                "continuation is %.1fx faster\n",
                coldConverged, steps_ + 1, cold, cold / perPoint);
  }
  std::printf("wrote %s/{sweep.csv,sweep.json,sweep_failures.csv,yield_octane.svg,outlet_temperatures.svg,"
              "hydrogen_purity.svg,coke.svg}\n",
              outDir_.c_str());
  if (r.interrupted) {
    // The last converged point may lie between grid values, so the value printed can be beyond the
    // last grid point counted in converged.
    const SweepPoint* last = nullptr;
    for (const SweepPoint& p : r.points)
      if (p.converged) last = &p;
    std::fprintf(stderr, "reformer-host: interrupted after %ld of %d points, at %s = %.9g; they are in %s/sweep.csv\n",
                 converged, steps_ + 1, variable_.c_str(), last->lambda, outDir_.c_str());
  }
  return r.complete ? host::kDone : host::kPartial;
}

// Lists names without solving, so the values printed are those of the model as loaded. With
// --summary the quantities supply only names and units.
int StudyCommands::quantitiesCommand() {
  const Loaded l = load(source_);
  if (summary_) {
    const host::SummaryQuantities q = host::summaryQuantities(*l.sheet);
    for (const host::Quantity* x : host::listed(q)) std::printf("%-50s %s\n", x->name.c_str(), host::unitOf(x->name).c_str());
    return host::kDone;
  }
  const host::Model& model = l.sheet->model();
  // With a pattern this uses the same matching as sweep and transient, so the list shows just what
  // they would move.
  const std::vector<int64_t> shown =
      variable_.empty() ? settableVariables(*l.sheet) : parameterVariables(*l.sheet, variable_);
  std::printf("%-50s %17s  %s\n", "quantity", "value", "unit");
  for (int64_t v : shown)
    std::printf("%-50s %17.9g  %s\n", model.info(v).name.c_str(), model[v], variableUnit(model.info(v).name).c_str());
  return host::kDone;
}

// Solves the flowsheet first, since the derivatives hold only at a solution, then prints the table
// and writes the same numbers to a CSV file.
int StudyCommands::sensitivityCommand() {
  const Loaded l = load(source_);
  host::Flowsheet& sheet = *l.sheet;
  for (const std::string& name : wrt_) parameterVariables(sheet, name);  // refused before the solve
  if (!solveFromStart(sheet, "the flowsheet")) return host::kNoConvergence;
  const Sensitivities s = sensitivities(sheet, wrt_);
  std::vector<Column> columns{{"output", ""}, {"unit", ""}, {"value", ""}};
  // One column for each pattern, not for each variable it matches, because the matches are moved
  // together.
  for (const std::string& w : s.wrt) columns.push_back({"d/d " + w, "per unit"});
  Table table(std::move(columns));
  std::printf("%-28s %10s %14s", "d(output)/d(quantity)", "unit", "value");
  // Cuts a name to 16 characters to keep the printed columns aligned; the CSV heading has it in
  // full.
  for (const std::string& w : s.wrt) std::printf(" %16.16s", w.c_str());
  std::printf("\n");
  for (std::size_t k = 0; k < s.outputs.size(); ++k) {
    // Cells must follow the order of the columns above: output, unit, value, then one derivative
    // for each entry of s.wrt.
    std::vector<Table::Cell> row{s.outputs[k], s.units[k], s.values[k]};
    std::printf("%-28s %10s %14.6g", s.outputs[k].c_str(), s.units[k].c_str(), s.values[k]);
    for (const double d : s.derivative[k]) {
      row.push_back(d);
      std::printf(" %16.6g", d);
    }
    std::printf("\n");
    table.addRow(std::move(row));
  }
  output::makeFolder(outDir_);
  writeCsv(table, outDir_ + "/sensitivity.csv");
  std::printf("\nwrote %s/sensitivity.csv\n", outDir_.c_str());
  return host::kDone;
}

// Solves the steady state, applies the step as an offset and integrates the unit with the beds'
// heat capacity. An observer fills two tables at the output times, and what they hold is written
// even if the integration stops early.
int StudyCommands::transientCommand() {
  // For '*.T out:+5' the name is '*.T out' and the change is 5.
  const auto colon = step_.rfind(':');
  const std::string name = step_.substr(0, colon);
  double delta = 0;
  host::numberIn(step_.substr(colon + 1), delta);  // as --step's check found it
  const Loaded l = load(source_);
  host::Flowsheet& sheet = *l.sheet;
  requireMemory("--outputs", outputs_, "output times", sheet);
  // Looked up before the steady solve, so a name that matches nothing is refused at once.
  const std::vector<int64_t> parameters = parameterVariables(sheet, name);
  std::printf("%s: step of %s by %+g at t = 0, until %g h\n", l.c.name.c_str(), name.c_str(), delta, until_);
  if (!solveFromStart(sheet, "the steady state")) return host::kNoConvergence;

  // In this mode the parameter is an amount added to the quantities, so 0 is the steady state and
  // delta the state after the step.
  FlowsheetSystem system(sheet, parameters, FlowsheetSystem::Mode::Offset);
  DaeForm dae(system, system.bedInertia(bedHeatCapacity_));
  // A copy to start the integration from, because the observer keeps writing new states into the
  // model.
  const std::vector<double> steady = system.unknowns();
  Table table([] {
    std::vector<Column> c{{"time", "h"}};
    for (const Column& s : summaryColumns()) c.push_back(s);
    return c;
  }());
  // Each bed temperature's column heading with its index in the state vector. The heading row and
  // the data rows of bedTable are both built in this order, which keeps them matched.
  std::vector<std::pair<Column, int64_t>> beds;
  for (const DifferentialRow& d : dae.differential()) beds.push_back({{system.columnName(d.column), "K"}, d.column});
  Table bedTable([&] {
    std::vector<Column> c{{"time", "h"}};
    for (const auto& b : beds) c.push_back(b.first);
    return c;
  }());
  GrowingTable growing(outDir_ + "/transient.csv");
  TransientOptions o;
  o.before = 0, o.after = delta, o.until = until_, o.outputs = outputs_;
  o.relativeTolerance = relativeTolerance_;
  // Called at an output time with the state y. The state goes into the model first because the
  // summary is read from there, and with delta because the step is already in force.
  o.observer = [&](double t, const double* y) {
    system.setState(y, delta);
    const host::Summary s = host::summarise(sheet);
    std::vector<Table::Cell> row{t};
    // The cells must come in the order of summaryColumns(), which gave the table its heading.
    for (Table::Cell& c : summaryCells(&s)) row.push_back(std::move(c));
    table.addRow(std::move(row));
    std::vector<Table::Cell> bedRow{t};
    for (const auto& b : beds) bedRow.push_back(y[b.second]);
    bedTable.addRow(std::move(bedRow));
    // The folder has to exist before rowAdded() opens the partial file in it at the first row.
    if (table.rows().size() == 1) output::makeFolder(outDir_);
    growing.rowAdded(table);
    // Thrown only after the row is in both tables and the partial file, so the point at which the
    // run stops is kept.
    if (Interruptible::requested()) throw Interrupted{};
  };
  const Interruptible interruptible;
  // Stays at its defaults when the observer throws, as the assignment is then never reached. That
  // is why the interrupted branch below reads the tables and not r.
  TransientResult r;
  bool interrupted = false;
  try {
    r = transient(dae, steady, o);
  } catch (const Interrupted&) {
    interrupted = true;
  }
  // An interrupt comes only after a row was added, so an empty table means the integration failed
  // before its first output.
  if (table.rows().empty()) {
    std::fprintf(stderr, "reformer-host: %s; nothing written\n", r.failure.c_str());
    return host::kFailed;
  }

  output::makeFolder(outDir_);
  growing.write(table);
  writeCsv(bedTable, outDir_ + "/bed_temperatures.csv");
  // Uses the change as typed, so the sign stays in the caption, as in "+5".
  const std::string caption = l.c.name + ": step of " + name + " by " + step_.substr(colon + 1) + " at t = 0";
  plot::writePicture(table,
                     {{{"time", "R1 outlet T", "R1"}, {"time", "R2 outlet T", "R2"}, {"time", "R3 outlet T", "R3"}},
                      "", "reactor outlet temperature / K", caption},
                     outDir_ + "/transient_temperatures.svg");
  plot::writePicture(table, {{{"time", "C5+ RON", "C5+ RON"}}, "", "", caption}, outDir_ + "/transient_ron.svg");
  plot::writePicture(bedTable,
                     {bedSeries(beds), "", "bed temperature / K", caption + ": first, middle and last point of each bed"},
                     outDir_ + "/transient_beds.svg");
  // Returns before the statistics are written, since an interrupted run has none to report.
  if (interrupted) {
    std::printf("wrote %s/{transient.csv,bed_temperatures.csv,transient_temperatures.svg,transient_ron.svg,"
                "transient_beds.svg}\n",
                outDir_.c_str());
    // One row is the start at t = 0 and is not counted: 41 rows are reported as 40 output times.
    // The get relies on the first cell of each row being the time, a double.
    std::fprintf(stderr, "reformer-host: interrupted at t = %.9g h, after %zu of %d output times; they are in %s/transient.csv\n",
                 std::get<double>(table.rows().back()[0]), table.rows().size() - 1, outputs_, outDir_.c_str());
    return host::kPartial;
  }
  writeCsv(statisticsTable(r.statistics, "h"), outDir_ + "/transient_statistics.csv");

  const TransientStatistics& s = r.statistics;
  std::printf("%s: %ld steps, order %d..%d, step %.3g..%.3g h, %ld residual and %ld Jacobian evaluations, "
              "%ld nonlinear iterations (%ld failures), %ld error test failures\n",
              r.completed ? "completed" : "stopped", s.steps, s.minOrder, s.maxOrder, s.minStep, s.maxStep,
              s.residualEvaluations, s.jacobianEvaluations, s.nonlinearIterations, s.nonlinearFailures,
              s.errorTestFailures);
  // The integration's own time, without the reports made at the output times.
  const double integration = s.seconds - s.observerSeconds;
  // The last share is what remains: of 4 s with 2.4 s in Jacobians and 1 s in residuals, the
  // shares are 60, 25 and 15 %. The floor of one step avoids a division by zero.
  std::printf("%.3f s integrating (%.3f s more in the reports), %.2f ms per step: %.0f %% in Jacobian "
              "evaluations, %.0f %% in residuals, %.0f %% in IDA and KLU\n",
              integration, s.observerSeconds, 1e3 * integration / static_cast<double>(std::max(s.steps, 1L)),
              100 * s.jacobianSeconds / integration, 100 * s.residualSeconds / integration,
              100 * (integration - s.jacobianSeconds - s.residualSeconds) / integration);
  // A run that stopped early has already written its tables, so it reports the reason and returns
  // the partial code rather than the failed one.
  if (!r.completed) std::fprintf(stderr, "reformer-host: %s\n", r.failure.c_str());
  std::printf("wrote %s/{transient.csv,bed_temperatures.csv,transient_statistics.csv,transient_temperatures.svg,"
              "transient_ron.svg,transient_beds.svg}\n",
              outDir_.c_str());
  return r.completed ? host::kDone : host::kPartial;
}

}  // namespace reformer::studies
