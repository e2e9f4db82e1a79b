// The equation-block framework: a model is a vector of named variables and a
// list of equation blocks. Each block owns its equations, names them, says
// which variables it defines (one per equation), and gives its structure and
// values. The assembly knows blocks, not physics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  // Appends the structure entries; a column may repeat (values then add).
  virtual void structure(std::vector<Entry>& out) const = 0;
  virtual void residuals(double* x, double* f) = 0;
  // Values in the order of structure(); x may be perturbed and restored.
  virtual void jacobian(double* x, double* values) = 0;
  // Writes start values for what the block defines; false if it has none.
  virtual bool initialise(double*) { return false; }
  // Whether the block's equations are the model library's (its "J" values),
  // so that a host without the library's derivatives would difference them.
  virtual bool fromLibrary() const { return false; }

 private:
  std::string name_;
};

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
