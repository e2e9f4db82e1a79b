// KLU, SuiteSparse's sparse LU, on one square pattern: the symbolic analysis
// (block triangular form, then a fill-reducing order of each block) is made
// once, and every factorisation after it reuses it. A factorisation is fresh
// (pivots chosen anew) or a refactorisation on the old pivot order; factor()
// refactorises while the old order holds and factorises afresh when it has
// gone bad, which is what a sequence of matrices on one pattern (a sweep, the
// steps of an integrator) gains over factorising each afresh. KLU's objects
// are freed with this one; KLU's failures other than a singular matrix throw
// KluError, naming the call and KLU's status.
//
// An analysis depends on the pattern and the ordering alone, so a solver that
// meets the same pattern again and again (repeated solves of one flowsheet,
// base solves of an optimiser, every point of a sweep solved afresh) may take
// it from a store kept for the process (KluOptions::shareAnalysis): the first
// Klu on a pattern analyses it, the later ones reuse that analysis.
#pragma once

#include "csc.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace reformer::sparse {

class KluError : public std::runtime_error {
 public:
  KluError(const std::string& call, int status);
  int status;  // KLU's: KLU_OUT_OF_MEMORY, KLU_INVALID, KLU_TOO_LARGE
};

struct KluOptions {
  // The fill-reducing order of each diagonal block. Everything else is KLU's
  // default: BTF on, rows scaled by their largest entry, pivot tolerance 0.001.
  enum class Ordering { Amd = 0, Colamd = 1 };
  Ordering ordering = Ordering::Amd;
  // factor() keeps a refactorisation while its pivot ratio (KLU's rcond)
  // stays within this factor of the last fresh factorisation's. The ratio
  // itself is no guide to trouble: a matrix whose rows and columns differ by
  // orders of magnitude has a tiny one at every factorisation.
  double refactorLimit = 1e-3;
  // Take the analysis from the process's store, and put the one made there.
  bool shareAnalysis = false;
};

class Klu {
 public:
  // Throws std::invalid_argument unless the pattern is square and well formed
  // (Csc::check); its values, if any, are not used.
  explicit Klu(const Csc& pattern, const KluOptions& options = {});
  ~Klu();
  Klu(Klu&&) noexcept;
  Klu& operator=(Klu&&) noexcept;

  std::int64_t size() const;

  // The symbolic analysis, once; the first factorisation makes it if need be.
  // With shareAnalysis, one the process's store holds for this pattern and
  // ordering is taken instead (and not counted in analyses()).
  void analyse();

  // Each factorises the matrix with these values, one per entry of the
  // pattern, and returns false when it is singular (then singularColumn()
  // names the column without a pivot where KLU says, and factorised() is false).
  // factor: a refactorisation while the old pivot order holds, else afresh.
  bool factor(const double* values);
  // With pivots chosen anew.
  bool factorAfresh(const double* values);
  // On the pivot order of the factorisation in hand (std::logic_error without one).
  bool refactor(const double* values);
  bool factorised() const;

  // Of the factorisation in hand: the smallest over the largest |pivot|, and
  // the estimate of the 1-norm condition number of the matrix factorised.
  double pivotRatio();
  double condition();

  // Solves A·X = B, or Aᵀ·X = B, in place for `count` right-hand sides
  // stored one after another (size() values each).
  void solve(double* b, std::int64_t count = 1);
  void solveTransposed(double* b, std::int64_t count = 1);

  std::int64_t singularColumn() const { return singularColumn_; }
  long analyses() const { return analyses_; }
  long factorisations() const { return factorisations_; }      // fresh ones
  long refactorisations() const { return refactorisations_; }  // on the old pivot order, tried
  long conditionEstimates() const { return conditionEstimates_; }
  long solves() const { return solves_; }  // calls of solve() and solveTransposed()
  // Of the analysis: the blocks of the block triangular form; of the
  // factorisation in hand: the entries of L and U.
  std::int64_t blocks() const;
  std::int64_t factorEntries() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int64_t singularColumn_ = -1;
  long analyses_ = 0, factorisations_ = 0, refactorisations_ = 0, conditionEstimates_ = 0, solves_ = 0;
};

// Empties the process's store of analyses (those in use stay with their Klu).
void forgetSharedAnalyses();

}  // namespace reformer::sparse
