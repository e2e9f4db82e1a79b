// The equation-block framework: a model is a vector of named variables and a
// list of equation blocks. Each block owns its equations, names them, says
// which variables it defines (one per equation), and walks its Jacobian
// entries in one order for both the structure and the values. The assembly
// knows blocks, not physics.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {

enum class Bound { Free, NonNegative, Positive };

struct VariableInfo {
  std::string name;
  double typical = 1.0;  // magnitude used for scaling
  Bound bound = Bound::Free;
};

// One structure entry: a row of the block and a variable (0-based index into
// the model's vector; the library sees index + 1).
struct Entry {
  int row;
  int64_t column;
  bool operator==(const Entry&) const = default;
};

// What a block's entry walk writes to, in one of two passes. The structure
// pass records each entry's (row, column) and never asks for a value: a
// value given as a function is not called, and one given as a number must
// not read x (there is none). The value pass writes each entry's value in
// the order of the recorded structure: entry k into values[k], or, with
// slots, added into values[slots[k]] (dropped where slots[k] < 0). Debug
// builds check every entry of the value pass against the recorded one.
class Entries {
 public:
  explicit Entries(std::vector<Entry>& structure) : structure_(&structure) {}
  Entries(const std::vector<Entry>& recorded, double* values, const int64_t* slots = nullptr)
      : recorded_(&recorded), values_(values), slots_(slots) {}

  // Whether this is the value pass: values, and whatever they need, are wanted.
  bool values() const { return values_ != nullptr; }

  void add(int row, int64_t column, double value) {
    if (values_) [[likely]] put(row, column, value);
    else record(row, column);
  }
  template <std::invocable F>
  void add(int row, int64_t column, F&& value) {
    if (values_) [[likely]] put(row, column, value());
    else record(row, column);
  }

  // A run of entries at once, entry k's value valueOf(k) (not called in the
  // structure pass): for tables of entries that a block keeps.
  template <class F>
  void add(const std::vector<Entry>& run, F&& valueOf) {
    if (!values_) {
      structure_->insert(structure_->end(), run.begin(), run.end());
      return;
    }
    for (std::size_t k = 0; k < run.size(); ++k) put(run[k].row, run[k].column, valueOf(k));
  }

  // Entries written so far.
  std::size_t count() const { return values_ ? next_ : structure_->size(); }

 private:
  void put([[maybe_unused]] int row, [[maybe_unused]] int64_t column, double value) {
#ifndef NDEBUG
    if (next_ >= recorded_->size() || !((*recorded_)[next_] == Entry{row, column}))
      throw std::logic_error("value entry " + std::to_string(next_) + " at (" + std::to_string(row) + ", " +
                             std::to_string(column) + ") is not the structure's entry");
#endif
    if (!slots_) values_[next_] = value;
    else if (slots_[next_] >= 0) values_[slots_[next_]] += value;
    ++next_;
  }
  [[gnu::noinline]] void record(int row, int64_t column) { structure_->push_back({row, column}); }

  std::vector<Entry>* structure_ = nullptr;
  [[maybe_unused]] const std::vector<Entry>* recorded_ = nullptr;  // read by the debug check
  double* values_ = nullptr;
  const int64_t* slots_ = nullptr;
  std::size_t next_ = 0;
};

class Block {
 public:
  explicit Block(std::string name) : name_(std::move(name)) {}
  virtual ~Block() = default;
  const std::string& name() const { return name_; }

  virtual int rows() const = 0;
  virtual std::string rowName(int row) const = 0;
  // The variables this block solves for, one per row.
  virtual std::vector<int64_t> defines() const = 0;
  // Walks the block's Jacobian entries, e.add(row, column, value) for each,
  // in one order for both passes; a column may repeat (values then add). In
  // the structure pass x is null. In the value pass x may be perturbed and
  // restored.
  virtual void entries(Entries& e, double* x) = 0;
  virtual void residuals(double* x, double* f) = 0;
  // Writes start values for what the block defines; false if it has none.
  virtual bool initialise(double*) { return false; }
  // Whether the block's equations are the model library's (its "J" values),
  // so that a host without the library's derivatives would difference them.
  virtual bool fromLibrary() const { return false; }

 protected:
  // A row's name: the block's name, a dot, and what the row says.
  std::string tag(const std::string& what) const { return name_ + "." + what; }

 private:
  std::string name_;
};

// The structure pass over a block.
inline std::vector<Entry> structureOf(Block& block) {
  std::vector<Entry> structure;
  Entries e(structure);
  block.entries(e, nullptr);
  return structure;
}

// The value pass over a block whose structure pass gave `structure`: its
// values into values[k], or added into values[slots[k]] (see Entries).
inline void valuesOf(Block& block, double* x, const std::vector<Entry>& structure, double* values,
                     const int64_t* slots = nullptr) {
  Entries e(structure, values, slots);
#ifndef NDEBUG
  try {
    block.entries(e, x);
    if (e.count() != structure.size())
      throw std::logic_error(std::to_string(e.count()) + " value entries for " +
                             std::to_string(structure.size()) + " of the structure");
  } catch (const std::logic_error& fault) {
    throw std::logic_error(block.name() + ": " + fault.what());
  }
#else
  block.entries(e, x);
#endif
}

class Model {
 public:
  int64_t add(std::string name, double value, double typical, Bound bound) {
    info_.push_back({std::move(name), typical, bound});
    x_.push_back(value);
    return static_cast<int64_t>(x_.size()) - 1;
  }
  template <class B, class... Args>
  B& addBlock(Args&&... args) {
    auto block = std::make_unique<B>(std::forward<Args>(args)...);
    B& ref = *block;
    blocks_.push_back(std::move(block));
    return ref;
  }

  std::vector<double>& x() { return x_; }
  const std::vector<double>& x() const { return x_; }
  double& operator[](int64_t i) { return x_[static_cast<std::size_t>(i)]; }
  double operator[](int64_t i) const { return x_[static_cast<std::size_t>(i)]; }
  const VariableInfo& info(int64_t i) const { return info_[static_cast<std::size_t>(i)]; }
  VariableInfo& info(int64_t i) { return info_[static_cast<std::size_t>(i)]; }
  int64_t size() const { return static_cast<int64_t>(x_.size()); }
  const std::vector<std::unique_ptr<Block>>& blocks() const { return blocks_; }
  std::vector<Block*> allBlocks() const {
    std::vector<Block*> all;
    for (const auto& b : blocks_) all.push_back(b.get());
    return all;
  }

 private:
  std::vector<VariableInfo> info_;
  std::vector<double> x_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace reformer::host
