// KLU on a fixed pattern: the symbolic analysis is made once, on the first
// factorisation, and every later factorisation reuses it (a numeric
// refactorisation on the old pivot order, or a fresh numeric factorisation
// when that order has gone bad). This reuse is what a sequence of solves on one pattern,
// such as a sweep, gains over solving each point afresh.
#pragma once

#include "system.hpp"

#include <klu.h>

#include <string>

namespace reformer::studies {

class SparseLu {
 public:
  explicit SparseLu(const CscPattern& pattern);
  ~SparseLu();
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;

  // Factorises the matrix with these values on the pattern; false when it is
  // singular (singularColumn() then names the first dependent column).
  bool factor(const double* values);
  bool factorised() const { return numeric_ != nullptr; }
  // Solves A·z = b in place (b in, z out) with the last good factorisation.
  void solve(double* rhs);

  int64_t singularColumn() const { return singularColumn_; }
  long analyses() const { return analyses_; }
  long factorisations() const { return factorisations_; }      // fresh numeric factorisations
  long refactorisations() const { return refactorisations_; }  // on the old pivot order

 private:
  const CscPattern& pattern_;
  std::vector<SuiteSparse_long> columnStart_, rowIndex_;
  std::vector<double> values_;
  klu_l_common common_;
  klu_l_symbolic* symbolic_ = nullptr;
  klu_l_numeric* numeric_ = nullptr;
  double freshRcond_ = 0;  // pivot ratio of the last fresh factorisation
  int64_t singularColumn_ = -1;
  long analyses_ = 0, factorisations_ = 0, refactorisations_ = 0;
};

}  // namespace reformer::studies
