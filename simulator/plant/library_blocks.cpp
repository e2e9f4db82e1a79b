/*
 * Puts a tank's rate, reactor-wide, fraction and pressure equations into the model by handing them
 * to routines of the reaction library. A block's constructor writes descriptors that tell the
 * library where its variables stand in x; after that the same routine is called with a mode letter
 * for structure, residuals, Jacobian or start values. The structure pass has to run before a value
 * pass, because it stores the entry table and sizes the buffer that the value pass fills. Rates
 * are wrapped into residuals here, while the other three blocks take the library's residuals as
 * they come.
 */
#include "library_blocks.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace reformer::host {

namespace {

// The model counts variables from 0 and the library from 1, so index 0 becomes position 1.
// Positions coming back from an "S" call are shifted down again where they are read.
int64_t position(int64_t index) { return index + 1; }

// The library's descriptor, by word: d.word(REFORMER_WORD_...) = position.
class Descriptor {
 public:
  // Word numbers count from 1, so word 1 is element 0. There is no range check: n must lie between
  // 1 and REFORMER_DESCRIPTOR_WORDS.
  int64_t& word(int n) { return words_[static_cast<std::size_t>(n - 1)]; }
  int64_t word(int n) const { return words_[static_cast<std::size_t>(n - 1)]; }
  const int64_t* data() const { return words_.data(); }

 private:
  // Zeroed at the start, so a word that a block does not set reaches the library as 0, which is no
  // valid position when counting from 1.
  std::array<int64_t, REFORMER_DESCRIPTOR_WORDS> words_{};
};

// The entries of one library call, in the library's one order: the structure
// pass asks "S" for their rows and columns and keeps them, the value pass
// asks "J" for their values. `structure(out)` appends the "S" entries to out;
// `jacobian(values)` writes the "J" values and returns their count. The call
// writes `capacity` entries at most; `row` names it in a fault.
class LibraryEntries {
 public:
  explicit LibraryEntries(std::size_t capacity) : capacity_(capacity) {}
  std::size_t capacity() const { return capacity_; }
  template <class S, class J>
  void add(Entries& e, S&& structure, J&& jacobian, const Block& block, int row, bool negate = false) {
    // Without values this is the structure pass: the table is rebuilt from scratch, so repeating
    // the pass does not double the entries. The buffer takes the larger of capacity and table
    // size, so both the library's writes and the reads by k stay inside it.
    if (!e.values()) {
      table_.clear();
      structure(table_);
      values_.assign(std::max(capacity_, table_.size()), 0.0);
    } else if (jacobian(values_.data()) != static_cast<int64_t>(table_.size())) {
      // Values are matched to rows and columns by their place in the list alone. A differing count
      // would put derivatives on the wrong variables, so it stops the run; a changed order with an
      // equal count is not detected.
      throw std::logic_error(block.rowName(row) + ": \"J\" and \"S\" counts differ");
    }
    if (negate) e.add(table_, [&](std::size_t k) { return -values_[k]; });
    else e.add(table_, [&](std::size_t k) { return values_[k]; });
  }

 private:
  std::size_t capacity_;
  std::vector<Entry> table_;
  std::vector<double> values_;
};

// r_j - rate_j(x) = 0: the rate variable is defined by the rate routine; its
// Jacobian entries are the routine's "J" negated, plus the rate's own 1.
class RateBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  // The library and network are kept by reference and must outlive the block. The tank is read
  // only during construction, so its variable indices must already be assigned.
  RateBlock(std::string name, const support::Library& lib, const Network& net, const Tank& tank,
            int64_t pressure, int64_t parameters)
      : Block(std::move(name)), lib_(lib), net_(net), rates_(tank.rates) {
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      Descriptor d;
      d.word(REFORMER_WORD_PRESSURE) = position(pressure);
      d.word(REFORMER_WORD_SPECIES) = position(tank.fractions);
      // Coefficients lie one after another, so reaction j uses the tank's first index plus j. This
      // word must be set before the equilibrium word, which may fall back on it.
      d.word(REFORMER_WORD_RATE_COEFFICIENT) = position(tank.rateCoefficients + static_cast<int64_t>(j));
      // An irreversible reaction reads no K: its word names k again.
      d.word(REFORMER_WORD_EQUILIBRIUM) =
          tank.equilibrium[j] >= 0 ? position(tank.equilibrium[j]) : d.word(REFORMER_WORD_RATE_COEFFICIENT);
      d.word(REFORMER_WORD_REACTOR_WIDE) = position(tank.wide);
      d.word(REFORMER_WORD_PARAMETERS) = position(parameters);
      descriptors_.push_back(d);
    }
    tables_.assign(net.reactions.size(), LibraryEntries(kMaxEntries));
  }
  int rows() const override { return static_cast<int>(net_.reactions.size()); }
  std::string rowName(int row) const override {
    return tag("rate[" + net_.reactions[static_cast<std::size_t>(row)].name + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (int j = 0; j < rows(); ++j) v.push_back(rates_ + j);
    return v;
  }
  void entries(Entries& e, double* x) override {
    for (int j = 0; j < rows(); ++j) {
      // The derivative of the residual by its own rate is 1. It is added in both passes and ahead
      // of the library's entries, so the order of entries stays the same between passes.
      e.add(j, rates_ + j, 1.0);
      auto structure = [&](std::vector<Entry>& out) {
        int64_t buffer[kMaxEntries], count = 0;
        call("S", j, nullptr, nullptr, nullptr, &count, buffer);
        // Only columns come back, since one call covers one reaction and the row is therefore j. A
        // returned position of 5 becomes index 4.
        for (int64_t k = 0; k < count; ++k) out.push_back({j, buffer[k] - 1});
      };
      auto jacobian = [&](double* values) {
        int64_t count = 0;
        call("J", j, x, nullptr, values, &count, nullptr);
        return count;
      };
      // The final true negates the values: the residual is the rate variable minus the computed
      // rate, so a library derivative of 0.5 enters the Jacobian as -0.5.
      tables_[static_cast<std::size_t>(j)].add(e, structure, jacobian, *this, j, true);
    }
  }
  void residuals(double* x, double* f) override {
    for (int j = 0; j < rows(); ++j) {
      double rate = 0;
      int64_t count = 0;
      call("R", j, x, &rate, nullptr, &count, nullptr);
      // With 3.0 in the rate variable and 2.5 from the routine, the residual is 0.5.
      f[j] = x[rates_ + j] - rate;
    }
  }
  // Evaluates the rates at the current x and stores them as start values. The pressure, fractions,
  // coefficients, reactor-wide terms and parameters named in the descriptor must therefore hold
  // start values already.
  bool initialise(double* x) override {
    for (int j = 0; j < rows(); ++j) {
      double rate = 0;
      int64_t count = 0;
      call("R", j, x, &rate, nullptr, &count, nullptr);
      x[rates_ + j] = rate;
    }
    return true;
  }

 private:
  // Bounds one reaction's entries. It sizes both the local "S" buffer and the stored value buffer,
  // so a reaction with more entries needs this raised.
  static constexpr int kMaxEntries = 64;
  void call(const char* mode, int j, const double* x, double* rate, double* jac, int64_t* count,
            int64_t* structure) const {
    const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
    const int64_t reversible = r.reversible ? REFORMER_TRUE : REFORMER_FALSE;
    const int64_t reactantCount = static_cast<int64_t>(r.reactants.size());
    const int64_t productCount = static_cast<int64_t>(r.products.size());
    // An empty vector's data() may be null, so these one-element arrays are passed in its place.
    // The reactant and product counts still go out as 0.
    static const int64_t none[1] = {1};
    static const double noExponent[1] = {1.0};
    lib_.ukinrate(mode, nullptr, nullptr, nullptr, &r.type, &reversible, &reversible,
                  &reactantCount, r.reactants.empty() ? none : r.reactants.data(), nullptr,
                  &productCount, r.products.empty() ? none : r.products.data(),
                  r.exponents.empty() ? noExponent : r.exponents.data(),
                  descriptors_[static_cast<std::size_t>(j)].data(), x, rate, jac, count, structure,
                  1);
  }
  const support::Library& lib_;
  const Network& net_;
  int64_t rates_;
  std::vector<Descriptor> descriptors_;
  std::vector<LibraryEntries> tables_;  // per reaction
};

// Equations the library owns whole, one call of its routine per descriptor:
// the call's "S" lists (equation, position) pairs, its equations are rows of
// the block from the call's first row on, "R" writes their residuals there,
// "J" their values and "I" start values for what they define.
class EquationsBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  void entries(Entries& e, double* x) override {
    for (Part& part : parts_) {
      auto structure = [&](std::vector<Entry>& out) {
        // Both lists get the capacity given to addCall, so that number must cover what the routine
        // writes for this descriptor.
        std::vector<int64_t> equations(part.table.capacity()), positions(part.table.capacity());
        int64_t count = 0;
        call("S", part.d.data(), nullptr, nullptr, nullptr, &count, equations.data(), positions.data());
        // Equations are numbered from 1 within their call. With firstRow 4, equation 1 at position
        // 7 becomes row 4, column 6.
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
          out.push_back({part.firstRow + static_cast<int>(equations[k] - 1), positions[k] - 1});
      };
      auto jacobian = [&](double* values) {
        int64_t count = 0;
        call("J", part.d.data(), x, nullptr, values, &count, nullptr, nullptr);
        return count;
      };
      // No negation here, unlike the rates: the routine's "J" belongs to the same residual that
      // its "R" returns.
      part.table.add(e, structure, jacobian, *this, part.firstRow);
    }
  }
  void residuals(double* x, double* f) override {
    for (const Part& part : parts_) {
      int64_t count = 0;
      // The residual pointer is moved to the call's first row, so the routine can number its
      // equations from its own start.
      call("R", part.d.data(), x, f + part.firstRow, nullptr, &count, nullptr, nullptr);
    }
  }
  // The routine writes start values straight into x, call by call in the order the calls were
  // added.
  bool initialise(double* x) override {
    for (const Part& part : parts_) {
      int64_t count = 0;
      call("I", part.d.data(), x, nullptr, nullptr, &count, nullptr, nullptr);
    }
    return true;
  }

 protected:
  EquationsBlock(std::string name, const support::Library& lib) : Block(std::move(name)), lib_(lib) {}
  // A call of `entriesPerCall` entries at most, its equations from `firstRow`.
  void addCall(const Descriptor& d, int firstRow, std::size_t entriesPerCall) {
    // Only stores the call and does not run the routine, so derived constructors can use it before
    // their own call() may be dispatched. The row ranges of different calls must not overlap, or
    // their residuals overwrite one another.
    parts_.push_back({d, firstRow, LibraryEntries(entriesPerCall)});
  }
  // The routine's one call, its arguments in the routine's own places.
  virtual void call(const char* mode, const int64_t* d, double* x, double* f, double* jac, int64_t* count,
                    int64_t* equations, int64_t* positions) const = 0;
  const support::Library& lib_;

 private:
  struct Part {
    Descriptor d;
    int firstRow;
    LibraryEntries table;
  };
  std::vector<Part> parts_;
};

// The eight reactor-wide equations.
class ReactorWideBlock : public EquationsBlock {
 public:
  ReactorWideBlock(std::string name, const support::Library& lib, const Tank& tank, int64_t parameters)
      : EquationsBlock(std::move(name), lib), wide_(tank.wide) {
    Descriptor d;
    d.word(REFORMER_WORD_SPECIES) = position(tank.fractions);
    d.word(REFORMER_WORD_REACTOR_WIDE) = position(tank.wide);
    d.word(REFORMER_WORD_PARAMETERS) = position(parameters);
    // A single call yields all eight rows, so it starts at row 0 and its 217 entries are room for
    // the eight together.
    addCall(d, 0, 217);
  }
  int rows() const override { return 8; }
  std::string rowName(int row) const override { return tag("wide[g" + std::to_string(row + 1) + "]"); }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    // The eight variables are consecutive, and row j is paired with the j-th of them.
    for (int j = 0; j < 8; ++j) v.push_back(wide_ + j);
    return v;
  }

 private:
  void call(const char* mode, const int64_t* d, double* x, double* f, double* jac, int64_t* count,
            int64_t* equations, int64_t* positions) const override {
    lib_.ukingeqn(mode, nullptr, nullptr, d, x, nullptr, f, jac, count, equations, positions, 1);
  }
  int64_t wide_;
};

// c_i F_total = F_i for every species, through the library's ratio equation.
class FractionBlock : public EquationsBlock {
 public:
  FractionBlock(std::string name, const support::Library& lib, const Network& net, const Tank& tank)
      : EquationsBlock(std::move(name), lib), net_(net), fractions_(tank.fractions) {
    for (int i = 0; i < kSpecies; ++i) {
      Descriptor d;
      d.word(REFORMER_WORD_NUMERATOR) = position(tank.out.flow(i));
      d.word(REFORMER_WORD_RATIO) = position(tank.fractions + i);
      d.word(REFORMER_WORD_DIVISOR) = position(tank.out.total);
      // One call per species, with row i for species i. The three entries are room for the
      // equation's three variables: flow, fraction and total. A flow of 2 in a total of 8 is met
      // by a fraction of 0.25.
      addCall(d, i, 3);
    }
  }
  int rows() const override { return kSpecies; }
  std::string rowName(int row) const override {
    return tag("fraction[" + net_.species[static_cast<std::size_t>(row)].name + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (int i = 0; i < kSpecies; ++i) v.push_back(fractions_ + i);
    return v;
  }

 private:
  void call(const char* mode, const int64_t* d, double* x, double* f, double* jac, int64_t* count,
            int64_t* equations, int64_t* positions) const override {
    lib_.ukinreqn(mode, nullptr, nullptr, nullptr, nullptr, d, x, nullptr, f, jac, count, equations, positions, 1);
  }
  const Network& net_;
  int64_t fractions_;
};

// The tank's pressure, copied from its inlet through the library's copy equation.
class PressureBlock : public EquationsBlock {
 public:
  PressureBlock(std::string name, const support::Library& lib, int64_t source, int64_t copy)
      : EquationsBlock(std::move(name), lib), copy_(copy) {
    Descriptor d;
    d.word(REFORMER_WORD_SOURCE) = position(source);
    d.word(REFORMER_WORD_COPY) = position(copy);
    // One equation between two variables, hence room for two entries.
    addCall(d, 0, 2);
  }
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("pressure"); }
  // Only the copy is defined here; the source is merely read and must get its value elsewhere.
  std::vector<int64_t> defines() const override { return {copy_}; }

 private:
  void call(const char* mode, const int64_t* d, double* x, double* f, double* jac, int64_t* count,
            int64_t* equations, int64_t* positions) const override {
    lib_.ukinceqn(mode, nullptr, nullptr, nullptr, d, x, nullptr, f, jac, count, equations, positions, 1);
  }
  int64_t copy_;
};

}  // namespace

// The block classes are local to this file, so other code adds them through these functions. The
// model's block refers to the library and network, which must stay alive as long as it is used.
void addFractionBlock(Model& model, const std::string& name, const support::Library& library,
                      const Network& network, const Tank& tank) {
  model.addBlock<FractionBlock>(name, library, network, tank);
}

// Both source and copy are the model's indices counted from 0; the block shifts them for the
// library.
void addPressureBlock(Model& model, const std::string& name, const support::Library& library,
                      int64_t source, int64_t copy) {
  model.addBlock<PressureBlock>(name, library, source, copy);
}

void addReactorWideBlock(Model& model, const std::string& name, const support::Library& library,
                         const Tank& tank, int64_t parameters) {
  model.addBlock<ReactorWideBlock>(name, library, tank, parameters);
}

// Adds one row per reaction of the network. The pressure is passed as an index of its own instead
// of being taken from the tank, so the caller chooses which pressure variable the rates read.
void addRateBlock(Model& model, const std::string& name, const support::Library& library,
                  const Network& network, const Tank& tank, int64_t pressure, int64_t parameters) {
  model.addBlock<RateBlock>(name, library, network, tank, pressure, parameters);
}

}  // namespace reformer::host
