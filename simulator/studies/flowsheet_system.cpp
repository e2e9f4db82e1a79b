/*
 * Presents the flowsheet's model as a square system in its unknowns and one λ, the form the Newton
 * solver works on. Residuals and Jacobian both write the unknowns and parameters into the shared
 * model first and then ask the host's system for the numbers, so the model is left at the last
 * point evaluated. The free functions choose which model variables can be parameters: those that
 * no block solves for.
 */
#include "flowsheet_system.hpp"

#include <stdexcept>
#include <unordered_map>

namespace reformer::studies {

namespace {

bool matches(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  // A star either stops matching here or takes one character and stays in force. For "*.T" on
  // "A.T" it takes the A, then gives way, and ".T" matches literally.
  if (*pattern == '*') return matches(pattern + 1, text) || (*text != '\0' && matches(pattern, text + 1));
  // A text that ends before the pattern fails the comparison, so neither pointer moves past its
  // terminator.
  return *pattern == *text && matches(pattern + 1, text + 1);
}

}  // namespace

namespace {
// Flags, by model variable index, whatever some block defines; variables left at 0 are data.
std::vector<char> solvedFor(host::Model& model) {
  std::vector<char> solved(static_cast<std::size_t>(model.size()), 0);
  for (const auto& block : model.blocks())
    for (int64_t v : block->defines()) solved[static_cast<std::size_t>(v)] = 1;
  return solved;
}
}  // namespace

std::vector<int64_t> settableVariables(host::Flowsheet& sheet) {
  const std::vector<char> solved = solvedFor(sheet.model());
  std::vector<int64_t> data;
  for (int64_t v = 0; v < sheet.model().size(); ++v)
    if (!solved[static_cast<std::size_t>(v)]) data.push_back(v);
  return data;
}

std::vector<int64_t> parameterVariables(host::Flowsheet& sheet, const std::string& pattern) {
  host::Model& model = sheet.model();
  const std::vector<char> solved = solvedFor(model);
  std::vector<int64_t> found;
  for (int64_t v = 0; v < model.size(); ++v) {
    if (!matches(pattern.c_str(), model.info(v).name.c_str())) continue;
    // One solved-for match rejects the whole pattern, because setState already writes such a
    // variable from x and λ would compete with it.
    if (solved[static_cast<std::size_t>(v)])
      throw std::invalid_argument(model.info(v).name + " is solved for, not a quantity one can set");
    found.push_back(v);
  }
  if (found.empty()) throw std::invalid_argument("no quantity of the model is named " + pattern);
  return found;
}

FlowsheetSystem::FlowsheetSystem(host::Flowsheet& sheet, std::vector<int64_t> parameters, Mode mode)
    : sheet_(sheet), system_(sheet.model(), sheet.model().allBlocks()), parameters_(std::move(parameters)),
      mode_(mode) {
  system_.pattern().check(sparse::Csc::Rows::Ascending);
  // Offsets and factors work from this snapshot, not from the model's current values, so repeated
  // setState calls do not compound: a factor of 1.1 on 100 gives 110 each time.
  for (int64_t v : parameters_) base_.push_back(sheet.model()[v]);
}

void FlowsheetSystem::setState(const double* x, double lambda) {
  system_.scatter(x);
  host::Model& m = sheet_.model();
  for (std::size_t k = 0; k < parameters_.size(); ++k)
    m[parameters_[k]] = mode_ == Mode::Value ? lambda : mode_ == Mode::Offset ? base_[k] + lambda : base_[k] * lambda;
}

void FlowsheetSystem::residuals(const double* x, double lambda, double* f) {
  setState(x, lambda);
  system_.residuals(f);
}

void FlowsheetSystem::jacobian(const double* x, double lambda, double* values) {
  setState(x, lambda);
  system_.jacobian(values);
}

double FlowsheetSystem::typical(int64_t column) const {
  // A column counts along the system's unknowns, not the model's variables, hence the lookup
  // before asking the model.
  return sheet_.model().info(system_.unknowns()[static_cast<std::size_t>(column)]).typical;
}

bool FlowsheetSystem::positive(int64_t column) const {
  // As the host's own solve: non-negative unknowns (flows, fractions) are left
  // free, since many sit at zero, where keeping them there would stall Newton.
  return sheet_.model().info(system_.unknowns()[static_cast<std::size_t>(column)]).bound == host::Bound::Positive;
}

std::vector<double> FlowsheetSystem::unknowns() const {
  std::vector<double> x(static_cast<std::size_t>(system_.size()));
  system_.gather(x.data());
  return x;
}

double FlowsheetSystem::currentLambda() const {
  // In Value mode setState gives every parameter the same λ, so the first can speak for them all.
  return mode_ == Mode::Value ? sheet_.model()[parameters_.front()] : mode_ == Mode::Offset ? 0.0 : 1.0;
}

std::vector<DifferentialRow> FlowsheetSystem::bedInertia(double catalystHeatCapacity) const {
  // Inverts the list of unknowns, from model variable to column; -1 remains for variables the
  // system does not solve for.
  std::vector<int64_t> columnOf(static_cast<std::size_t>(sheet_.model().size()), -1);
  for (std::size_t c = 0; c < system_.unknowns().size(); ++c)
    columnOf[static_cast<std::size_t>(system_.unknowns()[c])] = static_cast<int64_t>(c);
  std::unordered_map<std::string, int64_t> rowOf;
  for (int64_t r = 0; r < system_.size(); ++r) rowOf.emplace(system_.rowName(r), r);
  std::vector<DifferentialRow> rows;
  for (const host::Reactor& reactor : sheet_.reactors)
    for (const host::Tank& tank : reactor.tanks) {
      // Rows are found by name alone, so a change to how the energy balances are named ends in the
      // logic_error below.
      const auto found = rowOf.find(tank.name + ".energy");
      const int64_t row = found == rowOf.end() ? -1 : found->second;
      const int64_t column = columnOf[static_cast<std::size_t>(tank.out.temperature)];
      if (row < 0 || column < 0) throw std::logic_error("no energy balance or temperature for " + tank.name);
      rows.push_back({row, column, -tank.weight * catalystHeatCapacity});
    }
  return rows;
}

}  // namespace reformer::studies
