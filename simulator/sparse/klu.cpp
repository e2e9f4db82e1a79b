/*
 * Drives KLU through analysis, factorisation and solve, keeping its objects in a private state.
 * The pattern is copied and checked at construction; the first factorisation analyses it or takes
 * an equal analysis from a mutex-guarded store. Each factorisation copies the caller's values,
 * then either reuses the old pivots or chooses new ones. A singular matrix leaves no factorisation
 * behind, and solves and estimates throw std::logic_error until another succeeds.
 */
#include "klu.hpp"

#include <klu.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

namespace reformer::sparse {

namespace {

static_assert(sizeof(SuiteSparse_long) == sizeof(std::int64_t), "KLU's long index must be 64 bits");

std::string statusName(int status) {
  switch (status) {
    case KLU_OK: return "ok";
    case KLU_SINGULAR: return "singular";
    case KLU_OUT_OF_MEMORY: return "out of memory";
    case KLU_INVALID: return "invalid input";
    case KLU_TOO_LARGE: return "integer overflow";
  }
  return "status " + std::to_string(status);
}

// A pattern in KLU's index type and its symbolic analysis for one ordering.
// KLU only reads an analysis once made, so one serves any number of
// factorisations at once.
struct Analysis {
  SuiteSparse_long n = 0;
  std::vector<SuiteSparse_long> start, index;
  int ordering = 0;
  klu_l_symbolic* symbolic = nullptr;

  // The last owner frees the analysis, which may be long after the Klu that made it has gone, so a
  // default common is set up here instead of borrowing that Klu's.
  ~Analysis() {
    if (!symbolic) return;
    klu_l_common common;
    klu_l_defaults(&common);
    klu_l_free_symbolic(&symbolic, &common);
  }
  // The arrays are compared as stored: the same entries with a column's rows in another order
  // count as a different pattern.
  bool samePattern(const Analysis& o) const {
    return ordering == o.ordering && n == o.n && start == o.start && index == o.index;
  }
};

// The process's analyses, the last used first. A bound keeps a process that
// meets pattern after pattern from holding every analysis it ever made.
class SharedAnalyses {
 public:
  static constexpr std::size_t limit = 64;

  std::shared_ptr<Analysis> find(const Analysis& pattern) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& a) { return a->samePattern(pattern); });
    if (it == held_.end()) return nullptr;
    // splice relinks the node at the front without copying it. The caller gets shared ownership,
    // so a later eviction or clear() cannot free an analysis in use.
    held_.splice(held_.begin(), held_, it);
    return held_.front();
  }
  // No search for an equal analysis is made here: two Klus that both missed in find() each put
  // theirs, and the one nearer the front is found from then on. The 65th entry pushes out the one
  // unused for longest.
  void put(std::shared_ptr<Analysis> analysis) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.push_front(std::move(analysis));
    if (held_.size() > limit) held_.pop_back();
  }
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
  }

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<Analysis>> held_;
};

SharedAnalyses& sharedAnalyses() {
  static SharedAnalyses store;
  return store;
}

}  // namespace

void forgetSharedAnalyses() { sharedAnalyses().clear(); }

KluError::KluError(const std::string& call, int status)
    : std::runtime_error("KLU: " + call + " failed (" + statusName(status) + ")"), status(status) {}

// KLU's objects: the pattern and its analysis (perhaps shared), this one's
// factorisation, and the values last factorised, which the condition
// estimate reads again.
struct Klu::State {
  std::shared_ptr<Analysis> analysis = std::make_shared<Analysis>();
  SuiteSparse_long n = 0;
  std::vector<double> values;
  double refactorLimit = 0;
  double freshRatio = 0;  // pivot ratio of the last fresh factorisation
  bool share = false;
  klu_l_common common{};
  klu_l_symbolic* symbolic = nullptr;  // the analysis's, once made or found
  klu_l_numeric* numeric = nullptr;

  SuiteSparse_long* start() { return analysis->start.data(); }
  SuiteSparse_long* index() { return analysis->index.data(); }

  // This body runs before the members are destroyed, so common is still there for KLU to free the
  // factorisation with.
  ~State() { freeNumeric(); }
  void freeNumeric() {
    if (numeric) klu_l_free_numeric(&numeric, &common);
  }
  // A copy, because condition() reads the values again when the caller's array may have changed or
  // gone.
  void take(const double* v) { values.assign(v, v + analysis->index.size()); }
  void needFactorisation(const char* what) const {
    if (!numeric) throw std::logic_error(std::string("KLU: ") + what + " without a factorisation");
  }
};

Klu::Klu(const Csc& pattern, const KluOptions& options) : state_(std::make_unique<State>()) {
  pattern.check();
  if (!pattern.square())
    throw std::invalid_argument("KLU: the matrix is not square (" + std::to_string(pattern.rows) + " rows, " +
                                std::to_string(pattern.columns) + " columns)");
  State& s = *state_;
  s.n = pattern.columns;
  Analysis& a = *s.analysis;
  a.n = s.n;
  a.start.assign(pattern.columnStart.begin(), pattern.columnStart.end());
  a.index.assign(pattern.rowIndex.begin(), pattern.rowIndex.end());
  a.ordering = static_cast<int>(options.ordering);
  s.refactorLimit = options.refactorLimit;
  s.share = options.shareAnalysis;
  // The defaults fill the whole of common, so the ordering has to be set after them or it would be
  // lost.
  klu_l_defaults(&s.common);
  s.common.ordering = a.ordering;
}

Klu::~Klu() = default;
Klu::Klu(Klu&&) noexcept = default;
Klu& Klu::operator=(Klu&&) noexcept = default;

std::int64_t Klu::size() const { return state_->n; }

void Klu::analyse() {
  State& s = *state_;
  if (s.symbolic) return;
  if (s.share) {
    if (std::shared_ptr<Analysis> found = sharedAnalyses().find(*s.analysis)) {
      // The Klu's own copy of the pattern is dropped here; start() and index() then point into the
      // shared arrays, which find() has shown to be equal.
      s.analysis = std::move(found);
      s.symbolic = s.analysis->symbolic;
      return;
    }
  }
  s.analysis->symbolic = klu_l_analyze(s.n, s.start(), s.index(), &s.common);
  if (!s.analysis->symbolic) throw KluError("klu_l_analyze", s.common.status);
  s.symbolic = s.analysis->symbolic;
  ++analyses_;
  // Stored only once symbolic is set, so whatever find() returns is a finished analysis.
  if (s.share) sharedAnalyses().put(s.analysis);
}

bool Klu::factor(const double* values) {
  State& s = *state_;
  // The tests run in this order because a singular refactorisation frees numeric, and the ratio
  // must not then be asked for. Such a failure is not final, since new pivots may still succeed
  // below. With a fresh ratio of 1e-12 and a limit of 1e-3, the old pivots are kept down to a
  // ratio of 1e-15.
  if (s.numeric && refactor(values) && klu_l_rcond(s.symbolic, s.numeric, &s.common) &&
      s.common.rcond >= s.refactorLimit * s.freshRatio)
    return true;
  return factorAfresh(values);
}

bool Klu::factorAfresh(const double* values) {
  State& s = *state_;
  s.take(values);
  singularColumn_ = -1;
  analyse();
  // The old factorisation goes before numeric is overwritten, or it would leak.
  s.freeNumeric();
  ++factorisations_;
  s.numeric = klu_l_factor(s.start(), s.index(), s.values.data(), s.symbolic, &s.common);
  // A null result with any status but singular is a failure of KLU and throws. For a singular
  // matrix freeNumeric() serves whether or not KLU handed back an object, and factorised() is then
  // false.
  if (!s.numeric || s.common.status == KLU_SINGULAR) {
    if (s.common.status != KLU_SINGULAR) throw KluError("klu_l_factor", s.common.status);
    singularColumn_ = s.common.singular_col;
    s.freeNumeric();
    return false;
  }
  // This is the yardstick for later calls of factor(). If KLU cannot give the ratio it becomes 0,
  // and then any refactorisation with a ratio of 0 or more is kept.
  s.freshRatio = klu_l_rcond(s.symbolic, s.numeric, &s.common) ? s.common.rcond : 0.0;
  return true;
}

bool Klu::refactor(const double* values) {
  State& s = *state_;
  s.needFactorisation("refactorisation");
  s.take(values);
  singularColumn_ = -1;
  ++refactorisations_;
  if (klu_l_refactor(s.start(), s.index(), s.values.data(), s.symbolic, s.numeric, &s.common))
    return true;
  if (s.common.status != KLU_SINGULAR) throw KluError("klu_l_refactor", s.common.status);
  // Freed so that a factorisation broken off at a zero pivot cannot be used by a solve; refactor()
  // itself then needs a fresh factorisation first.
  s.freeNumeric();
  return false;
}

bool Klu::factorised() const { return state_->numeric != nullptr; }

double Klu::pivotRatio() {
  State& s = *state_;
  s.needFactorisation("pivot ratio");
  if (!klu_l_rcond(s.symbolic, s.numeric, &s.common)) throw KluError("klu_l_rcond", s.common.status);
  return s.common.rcond;
}

double Klu::condition() {
  State& s = *state_;
  s.needFactorisation("condition estimate");
  ++conditionEstimates_;
  // KLU's estimate needs the matrix as well as its factors, hence the values kept by take().
  if (!klu_l_condest(s.start(), s.values.data(), s.symbolic, s.numeric, &s.common))
    throw KluError("klu_l_condest", s.common.status);
  return s.common.condest;
}

void Klu::solve(double* b, std::int64_t count) {
  State& s = *state_;
  s.needFactorisation("solve");
  ++solves_;
  // The second s.n is the distance between right-hand sides: with n = 3, the second one starts at
  // b[3].
  if (!klu_l_solve(s.symbolic, s.numeric, s.n, count, b, &s.common)) throw KluError("klu_l_solve", s.common.status);
}

void Klu::solveTransposed(double* b, std::int64_t count) {
  State& s = *state_;
  s.needFactorisation("transposed solve");
  ++solves_;
  if (!klu_l_tsolve(s.symbolic, s.numeric, s.n, count, b, &s.common))
    throw KluError("klu_l_tsolve", s.common.status);
}

// 0 until an analysis has been made or found.
std::int64_t Klu::blocks() const { return state_->symbolic ? state_->symbolic->nblocks : 0; }

std::int64_t Klu::factorEntries() const {
  return state_->numeric ? state_->numeric->lnz + state_->numeric->unz : 0;
}

}  // namespace reformer::sparse
