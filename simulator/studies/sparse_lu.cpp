/*
 * Wraps KLU's analyse, factor and solve steps around one pattern. The first factor() makes the
 * symbolic analysis; later calls try the cheaper refactorisation first and fall back to fresh
 * pivoting when it fails or its pivot ratio drops too far. solve() uses whatever numeric
 * factorisation the latest factor() left, so it must follow a successful one.
 */
#include "sparse_lu.hpp"

#include <stdexcept>

namespace reformer::studies {

namespace {
// A refactorisation on the old pivot order is kept while its pivot ratio
// stays within this factor of the last fresh factorisation's. The ratio
// itself is no guide to trouble: a system whose rows and columns differ by
// orders of magnitude has a tiny one at every factorisation.
constexpr double refactorLimit = 1e-3;
}  // namespace

int64_t CscPattern::slot(int64_t row, int64_t column) const {
  for (int64_t k = columnStart[static_cast<std::size_t>(column)];
       k < columnStart[static_cast<std::size_t>(column + 1)]; ++k)
    if (rowIndex[static_cast<std::size_t>(k)] == row) return k;
  return -1;
}

void CscPattern::check() const {
  // The order of the tests matters: once the length is known to be size + 1, with size not
  // negative, the first and last elements exist and can be read.
  if (size < 0 || columnStart.size() != static_cast<std::size_t>(size + 1) || columnStart[0] != 0 ||
      columnStart.back() != nonZeros())
    throw std::invalid_argument("CSC pattern: column starts do not match the size");
  for (int64_t j = 0; j < size; ++j) {
    const auto a = columnStart[static_cast<std::size_t>(j)], b = columnStart[static_cast<std::size_t>(j + 1)];
    if (b < a) throw std::invalid_argument("CSC pattern: column starts decrease");
    for (int64_t k = a; k < b; ++k) {
      const int64_t r = rowIndex[static_cast<std::size_t>(k)];
      // The comparison is strict, so a duplicate row within a column is rejected too.
      if (r < 0 || r >= size || (k > a && r <= rowIndex[static_cast<std::size_t>(k - 1)]))
        throw std::invalid_argument("CSC pattern: rows out of range or not ascending in column " +
                                    std::to_string(j));
    }
  }
}

// The pattern is kept by reference and must outlive this object, unchanged; the index arrays are
// copied into the integer type KLU takes.
SparseLu::SparseLu(const CscPattern& pattern)
    : pattern_(pattern),
      columnStart_(pattern.columnStart.begin(), pattern.columnStart.end()),
      rowIndex_(pattern.rowIndex.begin(), pattern.rowIndex.end()),
      values_(pattern.rowIndex.size()) {
  pattern.check();
  klu_l_defaults(&common_);
}

SparseLu::~SparseLu() {
  if (numeric_) klu_l_free_numeric(&numeric_, &common_);
  if (symbolic_) klu_l_free_symbolic(&symbolic_, &common_);
}

bool SparseLu::factor(const double* values) {
  values_.assign(values, values + pattern_.nonZeros());
  singularColumn_ = -1;
  if (!symbolic_) {
    symbolic_ = klu_l_analyze(pattern_.size, columnStart_.data(), rowIndex_.data(), &common_);
    if (!symbolic_) throw std::runtime_error("KLU: symbolic analysis failed");
    ++analyses_;
  }
  // The old pivots are kept while the ratio holds up: after a fresh ratio of 1e-6, anything down
  // to 1e-9 is accepted. Otherwise the numeric part is freed and made anew, and the call counts in
  // both counters.
  if (numeric_) {
    ++refactorisations_;
    if (klu_l_refactor(columnStart_.data(), rowIndex_.data(), values_.data(), symbolic_, numeric_,
                       &common_) &&
        klu_l_rcond(symbolic_, numeric_, &common_) && common_.rcond >= refactorLimit * freshRcond_)
      return true;
    klu_l_free_numeric(&numeric_, &common_);
  }
  ++factorisations_;
  numeric_ = klu_l_factor(columnStart_.data(), rowIndex_.data(), values_.data(), symbolic_, &common_);
  // Singularity can show as a null result or as a status, so both are tested. Freeing the numeric
  // part makes factorised() false and sends the next call to a fresh factorisation.
  if (!numeric_ || common_.status == KLU_SINGULAR) {
    singularColumn_ = common_.singular_col;
    if (numeric_) klu_l_free_numeric(&numeric_, &common_);
    return false;
  }
  freshRcond_ = klu_l_rcond(symbolic_, numeric_, &common_) ? common_.rcond : 0.0;
  return true;
}

// A failed factor() leaves nothing to solve with, not even an earlier good factorisation, so this
// then throws.
void SparseLu::solve(double* rhs) {
  if (!numeric_) throw std::logic_error("KLU: solve without a factorisation");
  klu_l_solve(symbolic_, numeric_, pattern_.size, 1, rhs, &common_);
}

}  // namespace reformer::studies
