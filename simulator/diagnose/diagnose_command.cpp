#include "diagnose_command.hpp"

#include "solve/start.hpp"
#include "host/services.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

namespace reformer::host {

namespace {

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// The power of two at or above v > 0: dividing by it and multiplying back is exact.
double powerOfTwoAbove(double v) {
  int exponent = 0;
  std::frexp(v, &exponent);
  return std::ldexp(1.0, exponent);
}

}  // namespace

DiagnosticSystem::DiagnosticSystem(Model& model, std::vector<Block*> blocks, const PlantedFaults& faults)
    : base_(model, std::move(blocks), true) {
  const int64_t rows = base_.rows(), columns = base_.size();
  x_.resize(at(columns));
  f_.resize(at(rows));
  values_.resize(at(base_.nonZeros()));
  base_.gather(x_.data());
  saved_ = x_;

  std::map<std::string, int64_t> rowByName, columnByName;
  for (int64_t r = 0; r < rows; ++r) rowByName.emplace(base_.rowName(r), r);
  for (int64_t c = 0; c < columns; ++c) columnByName.emplace(base_.columnName(c), c);
  auto find = [](const std::map<std::string, int64_t>& names, const std::string& name, const char* what) {
    const auto it = names.find(name);
    if (it == names.end()) throw std::invalid_argument(std::string("no ") + what + " named " + name);
    return it->second;
  };

  // Rows: the blocks' in order, less the dropped ones, then the copies.
  std::vector<bool> dropped(at(rows), false);
  for (const std::string& name : faults.dropRows) dropped[at(find(rowByName, name, "equation"))] = true;
  for (int64_t r = 0; r < rows; ++r)
    if (!dropped[at(r)]) {
      rowOf_.push_back(r);
      system_.rowNames.push_back(base_.rowName(r));
    }
  for (const std::string& name : faults.duplicateRows) {
    rowOf_.push_back(find(rowByName, name, "equation"));
    system_.rowNames.push_back(name + " (copy)");
  }
  std::vector<std::vector<int64_t>> copiesOf(at(rows));  // base row -> system rows
  for (std::size_t i = 0; i < rowOf_.size(); ++i) copiesOf[at(rowOf_[i])].push_back(static_cast<int64_t>(i));

  // Columns: all of them; the unknowns are the defined ones and the freed.
  system_.fixed.assign(at(columns), false);
  for (int64_t c = base_.defined(); c < columns; ++c) system_.fixed[at(c)] = true;
  for (const std::string& name : faults.freeVariables)
    system_.fixed[at(find(columnByName, name, "variable"))] = false;
  unit_.resize(at(columns));
  for (int64_t c = 0; c < columns; ++c) {
    system_.columnNames.push_back(base_.columnName(c));
    const VariableInfo& info = model.info(base_.unknowns()[at(c)]);
    unit_[at(c)] = powerOfTwoAbove(std::max(std::abs(x_[at(c)]), info.typical));
    const bool signedVariable = info.bound == Bound::Free;
    system_.lower.push_back(signedVariable ? -std::numeric_limits<double>::infinity() : 0.0);
    system_.upper.push_back(std::numeric_limits<double>::infinity());
  }

  // Each row's size over the unknowns at the point.
  base_.jacobian(values_.data());
  const auto& start = base_.columnStart();
  const auto& rowIndex = base_.rowIndex();
  rowSize_.assign(at(rows), 0.0);
  for (int64_t c = 0; c < columns; ++c)
    if (!system_.fixed[at(c)])
      for (int64_t k = start[at(c)]; k < start[at(c) + 1]; ++k)
        rowSize_[at(rowIndex[at(k)])] =
            std::max(rowSize_[at(rowIndex[at(k)])], std::abs(values_[at(k)]) * unit_[at(c)]);
  for (int64_t r : rowOf_) system_.rowScales.push_back(rowSize_[at(r)]);
  for (double& size : rowSize_) size = size > 0 && std::isfinite(size) ? powerOfTwoAbove(size) : 1.0;

  // The pattern: each entry of base_ once per copy of its row.
  system_.columnStart.push_back(0);
  for (int64_t c = 0; c < columns; ++c) {
    for (int64_t k = start[at(c)]; k < start[at(c) + 1]; ++k)
      for (int64_t row : copiesOf[at(rowIndex[at(k)])]) {
        system_.rowIndex.push_back(row);
        slotOf_.push_back(k);
        entryFactor_.push_back(unit_[at(c)] / rowSize_[at(rowIndex[at(k)])]);
      }
    system_.columnStart.push_back(static_cast<int64_t>(system_.rowIndex.size()));
  }
  for (const auto& [rowName, columnName] : faults.flippedSigns) {
    const auto row = std::find(system_.rowNames.begin(), system_.rowNames.end(), rowName);
    if (row == system_.rowNames.end()) throw std::invalid_argument("no equation named " + rowName);
    const int64_t c = find(columnByName, columnName, "variable");
    const auto first = system_.rowIndex.begin() + system_.columnStart[at(c)];
    const auto last = system_.rowIndex.begin() + system_.columnStart[at(c) + 1];
    const auto entry = std::find(first, last, row - system_.rowNames.begin());
    if (entry == last) throw std::invalid_argument(rowName + " has no entry on " + columnName);
    entryFactor_[at(entry - system_.rowIndex.begin())] *= -1.0;
  }

  // A block that throws cannot form its values at that point.
  system_.residual = [this](std::span<const double> u, std::span<double> f) {
    try {
      scatter(u);
      base_.residuals(f_.data());
    } catch (const std::exception&) {
      return false;
    }
    for (std::size_t i = 0; i < rowOf_.size(); ++i) f[i] = f_[at(rowOf_[i])] / rowSize_[at(rowOf_[i])];
    return true;
  };
  system_.jacobian = [this](std::span<const double> u, std::span<double> values) {
    try {
      scatter(u);
      base_.jacobian(values_.data());
    } catch (const std::exception&) {
      return false;
    }
    for (std::size_t k = 0; k < slotOf_.size(); ++k) values[k] = values_[at(slotOf_[k])] * entryFactor_[k];
    return true;
  };
}

std::vector<double> DiagnosticSystem::point() const {
  std::vector<double> u(unit_.size());
  base_.gather(u.data());
  for (std::size_t c = 0; c < u.size(); ++c) u[c] /= unit_[c];
  return u;
}

DiagnosticSystem::~DiagnosticSystem() { base_.scatter(saved_.data()); }

void DiagnosticSystem::scatter(std::span<const double> u) {
  for (std::size_t c = 0; c < u.size(); ++c) x_[c] = u[c] * unit_[c];
  base_.scatter(x_.data());
}

diagnostics::Options flowsheetOptions() {
  diagnostics::Options options;
  options.auditFloor = 1e-5;
  return options;
}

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
  std::ofstream out(path);
  out.precision(17);
  out << system.size() << " " << system.nonZeros() << "\n";
  auto line = [&](const auto& list) {
    for (auto v : list) out << v << " ";
    out << "\n";
  };
  line(system.columnStart());
  line(system.rowIndex());
  line(values);
  line(f);
  line(u);
  for (int64_t r = 0; r < system.rows(); ++r) out << system.rowName(r) << "\n";
  for (int64_t c = 0; c < system.size(); ++c) out << system.columnName(c) << "\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string toText(const Diagnosis& d, std::size_t listLimit) {
  std::ostringstream out;
  out << "Diagnosis of " << d.caseName << " with " << d.tanks << " tanks per reactor"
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
