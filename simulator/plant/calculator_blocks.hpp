// The eight calculator models as equation blocks of the flowsheet. Each block
// gathers its model's inputs into the model's local layout, calls it, and
// scatters the residuals that the model writes back to its rows. Structure by
// probing, values by coloured central differences (forward ones as an
// option); the defined variable's coefficient of 1 is exact.
#pragma once

#include "equations/block.hpp"

#include <reformer_host_data/readings.hpp>

#include <support/coloured_differences.hpp>
#include <support/library.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reformer::host {

class Flowsheet;

// A local input that the host computes from its variables.
struct HostInput {
  std::function<double(const double* x)> value;
  std::vector<int64_t> reads;  // the model variables it depends on
};

class CalculatorBlock : public Block {
 public:
  struct Input {
    int local;
    double fixed = 0;
    int64_t variable = -1;    // a result variable of a calculator
    HostInput host;           // or a host quantity
    enum Kind { Fixed, Variable, Host } kind = Fixed;
  };
  struct Result {
    int residual, local;
    int64_t variable;
    std::string name;
  };

  CalculatorBlock(std::string name, Model& model, reformer_calculator_fn* routine,
                  int inputLength, int residualLength, std::vector<Input> inputs,
                  std::vector<Result> results);

  int rows() const override { return static_cast<int>(results_.size()); }
  std::string rowName(int row) const override;
  std::vector<int64_t> defines() const override;
  void entries(Entries& e, double* x) override;
  void residuals(double* x, double* f) override;
  bool initialise(double* x) override;

  // The frame's calls: the name call, then the initialisation, once per
  // block per process; later calls find the block registered and skip.
  void registerWithModel(const std::string& modelName);
  const std::vector<Result>& results() const { return results_; }
  long evaluations() const { return evaluations_; }

  // How jacobian() differences the model: Central (the default) is accurate
  // to some 1e-10 of an entry for two calls per column group, Forward to
  // some 1e-8 for one call per group and one more. Newton's steps do not
  // need the accuracy; the derivative audit and optimise's constraint
  // Jacobian do, and keep the default. Applies from the next jacobian().
  enum class Differences { Central, Forward };
  void setDifferences(Differences d);
  Differences differences() const { return formula_; }

 private:
  void evaluate(const double* x, double* f);  // one residual call into the model
  void jacobian(double* x, double* values);   // values in the order of the entries
  std::vector<int64_t> candidates() const;
  void probe(double* x) const;
  double stepFor(int64_t variable, double value) const;
  void makeDifferencer(std::vector<std::vector<int64_t>> groups) const;

  Model& model_;
  reformer_calculator_fn* routine_;
  std::vector<Input> inputs_;
  std::vector<Result> results_;
  std::vector<double> local_, out_;
  mutable std::vector<std::vector<int64_t>> columnsOfRow_;  // structure, by probing
  mutable std::vector<std::size_t> entryStart_;
  mutable support::ColouredDifferencer differences_;  // over the candidate columns
  // What the differencer is made from: the candidate columns and, by
  // candidate, the rows and row-wise value slots of their entries.
  mutable std::vector<int64_t> candidateColumns_, candidateStart_, candidateRows_, candidateSlots_;
  Differences formula_ = Differences::Central;
  mutable std::vector<bool> exactOwn_;  // row's own variable enters only as x(local) - computed
  mutable bool probed_ = false;
  std::vector<Entry> table_;    // the entries, row by row
  std::vector<double> values_;  // the value pass's differences, per entry
  long evaluations_ = 0;
};

// Adds the calculators to the flowsheet's model; their results that the
// plant reads (log factors, activation scales, cracking shares) are the
// plant's own variables.
struct CalculatorSet {
  std::vector<CalculatorBlock*> blocks;
  std::map<std::pair<int, int>, int64_t> resultVariable;  // (calculator, local x) -> variable
  int64_t result(data::Calculator c, int local, int heater = 0) const;
};

}  // namespace reformer::host
