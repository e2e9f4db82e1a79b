/*
 * Presents the host's equation system to the diagnostics engine in scaled form, with faults
 * planted on request. Variables are divided by a unit and rows by a size, both powers of two fixed
 * at the point where the view is built. The engine's callbacks turn scaled values back into model
 * values, evaluate the base system and scale the results through index maps built once in the
 * constructor. They write to the shared model, so the view saves its values first and puts them
 * back when destroyed.
 */
#include "engine_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace reformer::host {

// For checks of structure and names alone: both callbacks return false, the same answer the full
// view gives when its values cannot be formed.
diagnostics::System namedPattern(const System& system) {
  diagnostics::System pattern;
  for (int64_t r = 0; r < system.rows(); ++r) pattern.rowNames.push_back(system.rowName(r));
  for (int64_t c = 0; c < system.size(); ++c) pattern.columnNames.push_back(system.columnName(c));
  pattern.pattern = system.pattern();
  pattern.residual = [](std::span<const double>, std::span<double>) { return false; };
  pattern.jacobian = [](std::span<const double>, std::span<double>) { return false; };
  return pattern;
}

namespace {

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

using diagnostics::powerOfTwoAbove;

}  // namespace

DiagnosticSystem::DiagnosticSystem(Model& model, std::vector<Block*> blocks, const PlantedFaults& faults)
    : base_(model, std::move(blocks), true) {
  const int64_t rows = base_.rows(), columns = base_.size();
  x_.resize(at(columns));
  f_.resize(at(rows));
  values_.resize(at(base_.nonZeros()));
  base_.gather(x_.data());
  // Taken before any callback can move the model; the destructor writes this copy back.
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
  // Copies are looked up among the base rows, so a dropped row can still be copied.
  for (const std::string& name : faults.duplicateRows) {
    rowOf_.push_back(find(rowByName, name, "equation"));
    system_.rowNames.push_back(name + " (copy)");
  }
  // With base rows 0, 1, 2, row 1 dropped and row 0 copied, rowOf_ is {0, 2, 0} and copiesOf is
  // {0, 2}, {}, {1}.
  std::vector<std::vector<int64_t>> copiesOf(at(rows));  // base row -> system rows
  for (std::size_t i = 0; i < rowOf_.size(); ++i) copiesOf[at(rowOf_[i])].push_back(static_cast<int64_t>(i));

  // Columns: all of them; the unknowns are the defined ones and the freed.
  system_.fixed.assign(at(columns), false);
  // The variables the blocks define come first; those after them are data, held fixed unless freed
  // below. This must be settled before the row sizes, which skip fixed columns.
  for (int64_t c = base_.defined(); c < columns; ++c) system_.fixed[at(c)] = true;
  for (const std::string& name : faults.freeVariables)
    system_.fixed[at(find(columnByName, name, "variable"))] = false;
  unit_.resize(at(columns));
  for (int64_t c = 0; c < columns; ++c) {
    system_.columnNames.push_back(base_.columnName(c));
    const VariableInfo& info = model.info(base_.unknowns()[at(c)]);
    // The typical magnitude keeps the unit above zero when x is 0. For x = 300 and a typical value
    // of 1 the unit is 512. A power of two scales without rounding error, short of overflow or
    // underflow.
    unit_[at(c)] = powerOfTwoAbove(std::max(std::abs(x_[at(c)]), info.typical));
    const bool signedVariable = info.bound == Bound::Free;
    system_.lower.push_back(signedVariable ? -std::numeric_limits<double>::infinity() : 0.0);
    system_.upper.push_back(std::numeric_limits<double>::infinity());
  }

  // Each row's size over the unknowns at the point.
  base_.jacobian(values_.data());
  const auto& start = base_.pattern().columnStart;
  const auto& rowIndex = base_.pattern().rowIndex;
  // A row's size is its largest |entry| times unit: entries 3 and 0.5 in units 512 and 4 give 1536
  // and 2, so 1536.
  rowSize_.assign(at(rows), 0.0);
  for (int64_t c = 0; c < columns; ++c)
    if (!system_.fixed[at(c)])
      for (int64_t k = start[at(c)]; k < start[at(c) + 1]; ++k)
        rowSize_[at(rowIndex[at(k)])] =
            std::max(rowSize_[at(rowIndex[at(k)])], std::abs(values_[at(k)]) * unit_[at(c)]);
  // The report's scales are taken before the next line rounds the sizes. A row whose size is zero
  // or infinite is then divided by 1.
  for (int64_t r : rowOf_) system_.rowScales.push_back(rowSize_[at(r)]);
  for (double& size : rowSize_) size = size > 0 && std::isfinite(size) ? powerOfTwoAbove(size) : 1.0;

  // The pattern: each entry of base_ once per copy of its row.
  sparse::Csc& pattern = system_.pattern;
  pattern.rows = static_cast<int64_t>(rowOf_.size());
  pattern.columns = columns;
  for (int64_t c = 0; c < columns; ++c) {
    for (int64_t k = start[at(c)]; k < start[at(c) + 1]; ++k)
      for (int64_t row : copiesOf[at(rowIndex[at(k)])]) {
        pattern.rowIndex.push_back(row);
        slotOf_.push_back(k);
        entryFactor_.push_back(unit_[at(c)] / rowSize_[at(rowIndex[at(k)])]);
      }
    pattern.columnStart.push_back(pattern.nonZeros());
  }
  // Rows are sought among the final names, so a copy can be flipped by its "(copy)" name. The
  // residual keeps its sign, so the Jacobian no longer agrees with it.
  for (const auto& [rowName, columnName] : faults.flippedSigns) {
    const auto row = std::find(system_.rowNames.begin(), system_.rowNames.end(), rowName);
    if (row == system_.rowNames.end()) throw std::invalid_argument("no equation named " + rowName);
    const int64_t c = find(columnByName, columnName, "variable");
    const int64_t entry = pattern.slot(row - system_.rowNames.begin(), c);
    if (entry < 0) throw std::invalid_argument(rowName + " has no entry on " + columnName);
    entryFactor_[at(entry)] *= -1.0;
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

// Reads the model's current values, so after a callback it gives the point last evaluated; ask for
// it before the engine runs.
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

// The view lives until the audit has returned, then restores the model's values, also when the
// audit throws.
diagnostics::Audit auditBlocks(Model& model, std::vector<Block*> blocks, const diagnostics::Options& options) {
  const DiagnosticSystem view(model, std::move(blocks));
  return diagnostics::audit(view.system(), view.point(), options);
}

}  // namespace reformer::host
