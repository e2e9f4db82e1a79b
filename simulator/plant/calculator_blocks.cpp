#include "calculator_blocks.hpp"

#include "host/services.hpp"

#include "support/coloured_differences.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace reformer::host {

CalculatorBlock::CalculatorBlock(std::string name, Model& model, reformer_calculator_fn* routine,
                                 int inputLength, int residualLength, std::vector<Input> inputs,
                                 std::vector<Result> results)
    : Block(std::move(name)), model_(model), routine_(routine), inputs_(std::move(inputs)),
      results_(std::move(results)) {
  int length = inputLength;
  for (const Input& in : inputs_) length = std::max(length, in.local);
  for (const Result& r : results_) length = std::max(length, r.local);
  local_.assign(static_cast<std::size_t>(length), 0.0);
  int residuals = residualLength;
  for (const Result& r : results_) residuals = std::max(residuals, r.residual);
  out_.assign(static_cast<std::size_t>(residuals), 0.0);
}

std::string CalculatorBlock::rowName(int row) const {
  return name() + "." + results_[static_cast<std::size_t>(row)].name;
}

std::vector<int64_t> CalculatorBlock::defines() const {
  std::vector<int64_t> v;
  for (const Result& r : results_) v.push_back(r.variable);
  return v;
}

void CalculatorBlock::registerWithModel(const std::string& modelName) {
  RunContext& context = RunContext::instance();
  if (context.registrationsOf(name()) > 0) return;
  int64_t mode = 5;
  context.setModelName(modelName);
  routine_(nullptr, nullptr, local_.data(), out_.data(), &mode);
  mode = 1;
  context.expectRegistration(name());
  routine_(nullptr, nullptr, local_.data(), out_.data(), &mode);
  if (mode == -1) throw std::runtime_error(name() + ": the model refused its initialisation");
}

void CalculatorBlock::evaluate(const double* x, double* f) {
  for (const Input& in : inputs_) {
    double& slot = local_[static_cast<std::size_t>(in.local - 1)];
    switch (in.kind) {
      case Input::Fixed: slot = in.fixed; break;
      case Input::Variable: slot = x[in.variable]; break;
      case Input::Host: slot = in.host.value(x); break;
    }
  }
  for (const Result& r : results_) local_[static_cast<std::size_t>(r.local - 1)] = x[r.variable];
  int64_t mode = 2;
  routine_(nullptr, nullptr, local_.data(), out_.data(), &mode);
  ++evaluations_;
  for (std::size_t k = 0; k < results_.size(); ++k)
    f[k] = out_[static_cast<std::size_t>(results_[k].residual - 1)];
}

void CalculatorBlock::residuals(double* x, double* f) { evaluate(x, f); }

std::vector<int64_t> CalculatorBlock::candidates() const {
  std::set<int64_t> all;
  for (const Input& in : inputs_) {
    if (in.kind == Input::Variable) all.insert(in.variable);
    if (in.kind == Input::Host) all.insert(in.host.reads.begin(), in.host.reads.end());
  }
  for (const Result& r : results_) all.insert(r.variable);
  return {all.begin(), all.end()};
}

// The central differences' step: 1e-6 of the variable's size, where its size
// is at least its typical magnitude.
double CalculatorBlock::stepFor(int64_t variable, double v) const {
  return support::kCentralRelativeStep * std::max(std::abs(v), model_.info(variable).typical);
}

// Which rows move with which variable, found by perturbing each candidate at
// the current point and at a shifted one (a zero factor at one point does not
// hide an entry at both). Then a greedy colouring of the columns: no two
// columns of one colour share a row.
void CalculatorBlock::probe(double* x) const {
  auto* self = const_cast<CalculatorBlock*>(this);
  const std::vector<int64_t> columns = candidates();
  const std::size_t m = results_.size();
  std::vector<std::set<int64_t>> rowsOf(columns.size());
  std::vector<double> base(m), moved(m);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> saved;
    if (pass == 1)
      for (std::size_t c = 0; c < columns.size(); ++c) {
        saved.push_back(x[columns[c]]);
        x[columns[c]] = x[columns[c]] * (1.0 + 0.013 * static_cast<double>(c % 7 + 1)) + 1e-4;
      }
    self->evaluate(x, base.data());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double keep = x[columns[c]];
      x[columns[c]] = keep + std::max(1e-3 * std::abs(keep), 1e-4);
      self->evaluate(x, moved.data());
      x[columns[c]] = keep;
      for (std::size_t r = 0; r < m; ++r)
        if (moved[r] != base[r] || !std::isfinite(moved[r])) rowsOf[c].insert(static_cast<int64_t>(r));
    }
    if (pass == 1)
      for (std::size_t c = 0; c < columns.size(); ++c) x[columns[c]] = saved[c];
  }
  exactOwn_.assign(m, false);
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < m; ++r)
      if (columns[c] == results_[r].variable)
        exactOwn_[r] = rowsOf[c].size() == 1 && *rowsOf[c].begin() == static_cast<int64_t>(r);
  columnsOfRow_.assign(m, {});
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (int64_t r : rowsOf[c]) columnsOfRow_[static_cast<std::size_t>(r)].push_back(columns[c]);
  // Each row's own variable always stands, with its exact coefficient.
  for (std::size_t r = 0; r < m; ++r) {
    auto& cols = columnsOfRow_[r];
    if (std::find(cols.begin(), cols.end(), results_[r].variable) == cols.end())
      cols.push_back(results_[r].variable);
  }
  entryStart_.assign(m + 1, 0);
  for (std::size_t r = 0; r < m; ++r) entryStart_[r + 1] = entryStart_[r] + columnsOfRow_[r].size();
  // The structure by candidate column, each entry with its place in the
  // row-wise values.
  std::map<int64_t, int64_t> candidateOf;  // variable -> candidate column
  for (std::size_t c = 0; c < columns.size(); ++c) candidateOf[columns[c]] = static_cast<int64_t>(c);
  std::vector<std::vector<std::pair<int64_t, int64_t>>> entriesOf(columns.size());  // (row, slot)
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t e = 0; e < columnsOfRow_[r].size(); ++e)
      entriesOf[static_cast<std::size_t>(candidateOf.at(columnsOfRow_[r][e]))].push_back(
          {static_cast<int64_t>(r), static_cast<int64_t>(entryStart_[r] + e)});
  candidateColumns_ = columns;
  candidateStart_.assign(1, 0);
  candidateRows_.clear();
  candidateSlots_.clear();
  for (const auto& entries : entriesOf) {
    for (const auto& [row, slot] : entries) {
      candidateRows_.push_back(row);
      candidateSlots_.push_back(slot);
    }
    candidateStart_.push_back(static_cast<int64_t>(candidateRows_.size()));
  }
  makeDifferencer(support::columnGroups(
      static_cast<int64_t>(columns.size()), static_cast<int64_t>(m),
      [&](int64_t c) -> const std::set<int64_t>& { return rowsOf[static_cast<std::size_t>(c)]; }));
  probed_ = true;
}

void CalculatorBlock::makeDifferencer(std::vector<std::vector<int64_t>> groups) const {
  const support::StepRule rule =
      formula_ == Differences::Central
          ? support::StepRule{support::StepRule::Formula::Central, support::kCentralRelativeStep}
          : support::StepRule{support::StepRule::Formula::Forward, support::kForwardRelativeStep};
  differences_ = support::ColouredDifferencer(std::move(groups),
                                              {static_cast<int64_t>(results_.size()), candidateStart_, candidateRows_},
                                              rule, candidateColumns_, candidateSlots_);
}

void CalculatorBlock::setDifferences(Differences d) {
  formula_ = d;
  if (probed_) makeDifferencer(differences_.groups());
}

// The structure is found once, at the model's values when it is first asked;
// the values are the differences below, taken before the walk.
void CalculatorBlock::entries(Entries& e, double* x) {
  if (!probed_) probe(model_.x().data());
  if (!e.values()) {
    table_.clear();
    for (std::size_t r = 0; r < results_.size(); ++r)
      for (int64_t c : columnsOfRow_[r]) table_.push_back({static_cast<int>(r), c});
    values_.assign(table_.size(), 0.0);
  } else {
    jacobian(x, values_.data());
  }
  e.add(table_, [&](std::size_t k) { return values_[k]; });
}

// Sweeps of one-variable Newton steps, each result on its own row: exact in
// one sweep for rows of the form x(local) - computed, and enough for the
// product forms (x(a) x(b) - c) once their neighbours have values.
bool CalculatorBlock::initialise(double* x) {
  const std::size_t m = results_.size();
  std::vector<double> f(m), g(m);
  for (int sweep = 0; sweep < 60; ++sweep) {
    evaluate(x, f.data());
    double worst = 0;
    for (std::size_t k = 0; k < m; ++k) worst = std::max(worst, std::abs(f[k]));
    if (worst < 1e-12) break;
    for (std::size_t k = 0; k < m; ++k) {
      evaluate(x, f.data());
      if (!std::isfinite(f[k]) || f[k] == 0.0) continue;
      double& v = x[results_[k].variable];
      const double keep = v, h = stepFor(results_[k].variable, v);
      v = keep + h;
      evaluate(x, g.data());
      const double slope = (g[k] - f[k]) / h;
      v = keep;
      if (std::isfinite(slope) && slope != 0.0) {
        const double next = keep - f[k] / slope;
        if (std::isfinite(next)) v = next;
      } else if (keep == 0.0) {
        v = 1.0;  // a variable that a product form needs away from zero
      }
    }
  }
  return true;
}

void CalculatorBlock::jacobian(double* x, double* values) {
  const std::size_t m = results_.size();
  std::fill(values, values + entryStart_[m], 0.0);
  differences_.jacobian(
      x, [&](double* f) { evaluate(x, f); }, [&](int64_t v) { return model_.info(v).typical; }, values);
  // The defined variable enters its own residual as x(local) - computed.
  for (std::size_t r = 0; r < m; ++r) {
    const auto& cols = columnsOfRow_[r];
    for (std::size_t e = 0; e < cols.size(); ++e)
      if (cols[e] == results_[r].variable && exactOwn_[r]) values[entryStart_[r] + e] = 1.0;
  }
}

}  // namespace reformer::host
