/*
 * Evaluates a set of host equation blocks as one sparse system, with the rows stacked block by
 * block and selected host variables as columns. The constructor and addOffset fix the rows and
 * columns, and build() then derives the sparse pattern and the value slot of each structure entry,
 * so that later evaluations only fill numbers. The host model's variable vector is shared state:
 * residuals and jacobian first write the caller's x into it, and variables that are not columns
 * keep the value the host holds. Tuning offsets are linear terms laid over the blocks, here and in
 * the wrapped blocks handed back to the host's solver.
 */
#include "block_model.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reformer::optimise {

// Columns are numbered in the order they are added: first what each block defines, block by block,
// then the extras. Blocks with 3 and 2 rows get first rows 0 and 3.
BlockModel::BlockModel(host::Model& model, std::vector<host::Block*> blocks, std::vector<int64_t> extra)
    : model_(model) {
  columnOf_.assign(static_cast<std::size_t>(model.size()), -1);
  auto addColumn = [&](int64_t v, const std::string& what) {
    if (v < 0 || v >= model.size()) throw std::invalid_argument(what + ": no such variable");
    // A second column for the same variable would leave columnOf_ pointing at only one of the two,
    // so it is refused.
    if (columnOf_[static_cast<std::size_t>(v)] >= 0)
      throw std::invalid_argument(model.info(v).name + " is a column twice (" + what + ")");
    columnOf_[static_cast<std::size_t>(v)] = static_cast<int64_t>(variables_.size());
    variables_.push_back(v);
  };
  for (host::Block* b : blocks) {
    placed_.push_back({b, rows_, {}, {}});
    rows_ += b->rows();
    for (int64_t v : b->defines()) addColumn(v, "defined by " + b->name());
  }
  for (int64_t v : extra) addColumn(v, "a decision or parameter");
  build();
  rowTypical_.assign(static_cast<std::size_t>(rows_), 1.0);
}

// The coefficient is taken from the Jacobian entry at the host's current point and stays fixed
// afterwards. With own = 2 the row becomes 2 (x - g) - 2 theta = 0, hence x = g + theta.
void BlockModel::addOffset(int64_t defined, int64_t variable) {
  // The row that defines `defined`, and the sign of its own entry.
  for (const PlacedBlock& placed : placed_) {
    const std::vector<int64_t> defines = placed.block->defines();
    const auto it = std::find(defines.begin(), defines.end(), defined);
    if (it == defines.end()) continue;
    // A block's i-th defined variable belongs to its i-th row, so the position in the list serves
    // as the row number.
    const int row = static_cast<int>(it - defines.begin());
    const std::vector<host::Entry> entries = host::structureOf(*placed.block);
    std::vector<double> values(entries.size());
    host::valuesOf(*placed.block, model_.x().data(), entries, values.data());
    // The structure may list the same position more than once, so the derivative is the sum over
    // the matches.
    double own = 0;
    for (std::size_t e = 0; e < entries.size(); ++e)
      if (entries[e].row == row && entries[e].column == defined) own += values[e];
    if (own == 0) throw std::invalid_argument(model_.info(defined).name + ": its row has no entry on it");
    // A variable that is already a column is reused, which lets one tuning variable shift several
    // rows. A new one goes at the end, so existing column numbers stay valid.
    if (columnOf_[static_cast<std::size_t>(variable)] < 0) {
      columnOf_[static_cast<std::size_t>(variable)] = static_cast<int64_t>(variables_.size());
      variables_.push_back(variable);
    }
    // f + c theta = 0 with f = own * (x - g): x = g - c theta / own.
    offsets_.push_back({placed.firstRow + row, columnOf_[static_cast<std::size_t>(variable)], -own});
    // The new term can add a position to the pattern and move the slots behind it, so all slots
    // are worked out again.
    build();
    return;
  }
  throw std::invalid_argument(model_.info(defined).name + " is defined by no block of the model");
}

// Positions are collected, sorted by column and then row, and made unique; the index in that list
// is then the value slot in compressed column storage. For (0,0), (0,2), (1,1) the column starts
// are 0, 2, 3 and the entry (1,1) has slot 2.
void BlockModel::build() {
  std::vector<std::pair<int64_t, int64_t>> positions;  // (column, row)
  for (PlacedBlock& placed : placed_) placed.entries = host::structureOf(*placed.block);
  for (std::size_t p = 0; p < placed_.size(); ++p) {
    for (const host::Entry& e : placed_[p].entries) {
      const int64_t c = columnOf_[static_cast<std::size_t>(e.column)];
      if (c >= 0) positions.push_back({c, placed_[p].firstRow + e.row});
    }
  }
  for (const Offset& o : offsets_) positions.push_back({o.column, o.row});
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  pattern_ = sparse::Csc{};
  pattern_.rows = rows_;
  pattern_.columns = columns();
  pattern_.columnStart.assign(static_cast<std::size_t>(columns()) + 1, 0);
  for (const auto& [c, r] : positions) {
    // Counts are stored one place ahead, so that the running sum below turns them into start
    // positions.
    ++pattern_.columnStart[static_cast<std::size_t>(c) + 1];
    pattern_.rowIndex.push_back(r);
  }
  for (std::size_t c = 0; c < static_cast<std::size_t>(columns()); ++c)
    pattern_.columnStart[c + 1] += pattern_.columnStart[c];
  // The search finds an exact match because each pair looked up was put into the list above.
  auto slotOf = [&](int64_t c, int64_t r) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), std::make_pair(c, r));
    return static_cast<int64_t>(it - positions.begin());
  };
  for (std::size_t p = 0; p < placed_.size(); ++p) {
    placed_[p].slots.clear();
    for (const host::Entry& e : placed_[p].entries) {
      const int64_t c = columnOf_[static_cast<std::size_t>(e.column)];
      placed_[p].slots.push_back(c >= 0 ? slotOf(c, placed_[p].firstRow + e.row) : -1);
    }
  }
  for (Offset& o : offsets_) o.slot = slotOf(o.column, o.row);
}

// Searching from the back, the first block that starts at or before the row is the one that holds
// it.
std::string BlockModel::rowName(int64_t row) const {
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (row >= it->firstRow) return it->block->rowName(static_cast<int>(row - it->firstRow));
  return "?";
}

std::string BlockModel::columnName(int64_t column) const { return model_.info(variableOf(column)).name; }

Range BlockModel::columnRange(int64_t column) const {
  if (!stateBounds_) return {};
  // Positive variables (temperatures, pressures, totals, equilibrium
  // constants) stay positive. Non-negative ones (flows, fractions, shares)
  // may dip a little below zero: many sit at zero, where a barrier method's
  // push off the bound and its barrier gradient would wreck a solved start,
  // and the library's guarded power extends smoothly below zero.
  const host::VariableInfo& info = model_.info(variableOf(column));
  switch (info.bound) {
    case host::Bound::Free: return {};
    // With a typical value of 50 the lower bound is -0.005.
    case host::Bound::NonNegative: return {-1e-4 * info.typical, unbounded};
    case host::Bound::Positive: return {0.0, unbounded};
  }
  return {};
}

// Replacement magnitudes are used for all columns or none, so the vector must have one entry per
// column.
double BlockModel::columnTypical(int64_t column) const {
  return typical_.empty() ? model_.info(variableOf(column)).typical : typical_[static_cast<std::size_t>(column)];
}

int64_t BlockModel::columnOf(int64_t variable) const {
  return variable >= 0 && variable < model_.size() ? columnOf_[static_cast<std::size_t>(variable)] : -1;
}

std::vector<double> BlockModel::gather() const {
  std::vector<double> x;
  for (int64_t v : variables_) x.push_back(model_[v]);
  return x;
}

// Overwrites the host's state in column order, the inverse of gather(). After residuals or
// jacobian the host therefore stays at the x last evaluated.
void BlockModel::scatter(const double* x) {
  for (std::size_t c = 0; c < variables_.size(); ++c) model_[variables_[c]] = x[c];
}

void BlockModel::residuals(const double* x, double* f) {
  scatter(x);
  for (PlacedBlock& p : placed_) p.block->residuals(model_.x().data(), f + p.firstRow);
  for (const Offset& o : offsets_) f[o.row] += o.coefficient * x[o.column];
}

void BlockModel::jacobian(const double* x, double* values) {
  scatter(x);
  // Several entries can add into one slot, so the values must start from zero.
  std::fill(values, values + pattern_.nonZeros(), 0.0);
  for (PlacedBlock& p : placed_) host::valuesOf(*p.block, model_.x().data(), p.entries, values, p.slots.data());
  for (const Offset& o : offsets_) values[o.slot] += o.coefficient;
}

namespace {

// A block with offset terms c * x[variable] added to some of its rows.
class OffsetBlock : public host::Block {
 public:
  // The row counts within the block, and the variable is a host index, not a column.
  struct Term {
    int row;
    int64_t variable;
    double coefficient;
  };
  OffsetBlock(host::Block& inner, std::vector<Term> terms)
      : host::Block(inner.name()), inner_(inner), terms_(std::move(terms)) {}
  int rows() const override { return inner_.rows(); }
  std::string rowName(int row) const override { return inner_.rowName(row); }
  std::vector<int64_t> defines() const override { return inner_.defines(); }
  // The coefficient is the derivative of the term added in residuals, so the two must change
  // together.
  void entries(host::Entries& e, double* x) override {
    inner_.entries(e, x);
    for (const Term& t : terms_) e.add(t.row, t.variable, t.coefficient);
  }
  void residuals(double* x, double* f) override {
    inner_.residuals(x, f);
    for (const Term& t : terms_) f[t.row] += t.coefficient * x[t.variable];
  }
  // The offset terms play no part in the inner block's initialisation; they act through the
  // residuals and entries.
  bool initialise(double* x) override { return inner_.initialise(x); }
  bool fromLibrary() const override { return inner_.fromLibrary(); }

 private:
  host::Block& inner_;
  std::vector<Term> terms_;
};

}  // namespace

// Offsets hold rows of the whole model, so each is matched to its block and made local: row 6 in a
// block starting at row 5 becomes 1. The terms are copied, so an offset added later is missing
// from blocks already returned.
std::vector<std::unique_ptr<host::Block>> BlockModel::hostBlocks() const {
  std::vector<std::unique_ptr<host::Block>> out;
  for (const PlacedBlock& placed : placed_) {
    std::vector<OffsetBlock::Term> terms;
    for (const Offset& o : offsets_)
      if (o.row >= placed.firstRow && o.row < placed.firstRow + placed.block->rows())
        terms.push_back({static_cast<int>(o.row - placed.firstRow), variableOf(o.column), o.coefficient});
    out.push_back(std::make_unique<OffsetBlock>(*placed.block, std::move(terms)));
  }
  return out;
}

// Entries 2 and -0.5 on columns of typical size 3 and 100 give 6 and 50, so the row's scale is 50.
// Column typicals must be set before this call, as later changes do not reach the stored scales.
void BlockModel::measureRowScales() {
  const std::vector<double> x = gather();
  std::vector<double> values(static_cast<std::size_t>(pattern_.nonZeros()));
  jacobian(x.data(), values.data());
  std::vector<double> largest(static_cast<std::size_t>(rows_), 0.0);
  for (int64_t c = 0; c < columns(); ++c)
    for (int64_t s = pattern_.columnStart[static_cast<std::size_t>(c)]; s < pattern_.columnStart[static_cast<std::size_t>(c) + 1]; ++s) {
      auto& l = largest[static_cast<std::size_t>(pattern_.rowIndex[static_cast<std::size_t>(s)])];
      l = std::max(l, std::abs(values[static_cast<std::size_t>(s)]) * columnTypical(c));
    }
  // A row whose entries all vanish at this point gets 1, so that no scale is zero.
  for (std::size_t r = 0; r < largest.size(); ++r) rowTypical_[r] = largest[r] > 0 ? largest[r] : 1.0;
}

}  // namespace reformer::optimise
