#include "diagnose_command.hpp"

#include "report/output_file.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>

namespace reformer::host {

namespace {

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

bool Diagnosis::faulty() const {
  const auto& r = report;
  return r.dof.value() != 0 || r.structure.structuralRank < r.dof.equations ||
         r.structure.structuralRank < r.dof.unknowns || r.numerics.singularColumn ||
         !r.numerics.nonFinite.empty() ||
         (r.audit && (!r.audit->failure.empty() || r.audit->flagged > 0 || !r.audit->missing.empty()));
}

Diagnosis diagnoseFlowsheet(Flowsheet& sheet, const DiagnoseOptions& options) {
  Diagnosis d;
  d.caseName = sheet.caseData().name;
  d.tanks = static_cast<int>(sheet.reactors[0].tanks.size());
  d.bed = data::bedText(sheet.bed());
  d.unit = options.unit;
  RunContext::instance().setTimeOnStream(sheet.caseData().timeOnStream);
  switch (options.at) {
    case DiagnosePoint::Start:
      d.point = "at the start (the \"I\" values and the host's initial chain)";
      break;
    case DiagnosePoint::Flow:
      buildStartAlongFlow(sheet, RunOptions{});
      d.point = "at the start built along the flow";
      break;
    case DiagnosePoint::Solution: {
      const RunResult result = solveFlowsheet(sheet, RunOptions{});
      d.converged = result.solve.converged;
      d.point = (d.converged ? "at the solution (" : "where the solve stopped, not converged (") +
                std::to_string(result.solve.iterations) + " Newton steps from the start " + result.start + ")";
      break;
    }
  }
  // At the start, each unit's values follow from the units upstream of it.
  const bool initialise = options.at == DiagnosePoint::Start;
  std::vector<Block*> blocks = options.unit == "all" ? sheet.model().allBlocks() : std::vector<Block*>{};
  for (const Unit& u : sheet.units()) {
    if (initialise) initialiseUnit(sheet, u);
    if (u.name == options.unit) {
      blocks = u.blocks;
      break;
    }
  }
  if (blocks.empty()) throw std::invalid_argument("no unit named " + options.unit);
  if (!options.matrixFile.empty()) {
    System square(sheet.model(), blocks);
    writeMatrix(square, options.matrixFile);
  }
  const auto started = std::chrono::steady_clock::now();
  const DiagnosticSystem system(sheet.model(), blocks, options.faults);
  d.report = diagnostics::diagnose(system.system(), system.point(), options.engine);
  d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return d;
}

void writeMatrix(System& system, const std::string& path) {
  std::vector<double> values(at(system.nonZeros())), f(at(system.rows())), u(at(system.size()));
  system.jacobian(values.data());
  system.residuals(f.data());
  system.gather(u.data());
  const auto& pattern = system.pattern();
  std::ostringstream matrix;
  matrix.precision(17);
  matrix << "%%MatrixMarket matrix coordinate real general\n"
         << "% the Jacobian of the flowsheet's square system at the diagnosed point; rows and columns\n"
         << "% are named, with the residuals and the unknowns, in " << path << ".rows.csv and " << path
         << ".columns.csv\n"
         << system.rows() << " " << system.size() << " " << system.nonZeros() << "\n";
  for (int64_t c = 0; c < system.size(); ++c)
    for (int64_t p = pattern.columnStart[at(c)]; p < pattern.columnStart[at(c + 1)]; ++p)
      matrix << pattern.rowIndex[at(p)] + 1 << " " << c + 1 << " " << values[at(p)] << "\n";
  const auto named = [](std::ostringstream& out, int64_t k, const std::string& name, double value) {
    out << k + 1 << ",\"";
    for (char ch : name) out << (ch == '"' ? "\"\"" : std::string(1, ch));
    out << "\"," << value << "\n";
  };
  std::ostringstream rows, columns;
  rows.precision(17), columns.precision(17);
  rows << "row,name,residual\n";
  for (int64_t r = 0; r < system.rows(); ++r) named(rows, r, system.rowName(r), f[at(r)]);
  columns << "column,name,value\n";
  for (int64_t c = 0; c < system.size(); ++c) named(columns, c, system.columnName(c), u[at(c)]);
  output::writeFile(path, matrix.view());
  output::writeFile(path + ".rows.csv", rows.view());
  output::writeFile(path + ".columns.csv", columns.view());
}

std::string toText(const Diagnosis& d, std::size_t listLimit) {
  std::ostringstream out;
  out << "Diagnosis of " << d.caseName << " with "
      << (d.bed.empty() || d.bed.rfind("tanks", 0) == 0 ? std::to_string(d.tanks) + " tanks per reactor" : d.bed + " beds")
      << (d.unit == "all" ? std::string() : ", unit " + d.unit) << ", " << d.point << ".\n"
      << "Variables in units of max(|x|, typical), equations divided by their size at this point\n"
      << "(each rounded up to a power of two).\n"
      << diagnostics::toText(d.report, listLimit);
  char time[64];
  std::snprintf(time, sizeof time, "%.2f", d.seconds);
  out << (d.faulty() ? "Faults found" : "No fault found") << " (" << time << " s).\n";
  return out.str();
}

nlohmann::json toJson(const Diagnosis& d) {
  nlohmann::json out = diagnostics::toJson(d.report);
  out["case"] = d.caseName;
  out["tanks"] = d.tanks;
  out["bed"] = d.bed;
  out["unit"] = d.unit;
  out["point"] = d.point;
  out["converged"] = d.converged;
  out["faulty"] = d.faulty();
  out["seconds"] = d.seconds;
  out["units"] =
      "variables in units of max(|x|, typical), equations divided by their size (kept as the row scales), each "
      "rounded up to a power of two";
  return out;
}

}  // namespace reformer::host
