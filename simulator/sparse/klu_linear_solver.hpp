// A SUNDIALS direct linear solver over a sparse::Klu, for KINSOL and IDA:
// each setup factorises the matrix through Klu::factor (a refactorisation on
// the old pivots while their ratio holds, afresh when it has gone bad), each
// solve is one Klu::solve. SUNDIALS' own KLU module instead follows every
// refactorisation whose pivot ratio is below ε^(2/3) with a condition
// estimate and, when that is large, a fresh factorisation: on a system whose
// columns are of different sizes that is every setup, three factorisations'
// work for one. The Klu is the caller's, as is the guard through which every
// call runs (so that the caller rethrows what a call threw); both outlive
// this. Header only: its users link SUNDIALS already.
#pragma once

#include "sparse/klu.hpp"
#include "support/sundials_handles.hpp"

#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <chrono>
#include <memory>

namespace reformer::sparse {

class KluLinearSolver {
 public:
  // The matrices SUNDIALS hands to setup are sparse (CSC) on the Klu's pattern.
  KluLinearSolver(Klu& lu, support::sundials::CallbackGuard& guard, SUNContext context)
      : content_(std::make_unique<Content>(Content{lu, guard, 0.0, 0.0})),
        solver_(support::sundials::own<support::sundials::LinearSolver>(SUNLinSolNewEmpty(context),
                                                                          "SUNLinSolNewEmpty")) {
    solver_->content = content_.get();
    solver_->ops->gettype = [](SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; };
    solver_->ops->setup = setup;
    solver_->ops->solve = solve;
    solver_->ops->free = [](SUNLinearSolver S) {
      S->content = nullptr;  // the content is this object's
      SUNLinSolFreeEmpty(S);
      return static_cast<int>(SUNLS_SUCCESS);
    };
  }

  SUNLinearSolver get() const { return solver_.get(); }
  // Spent in the Klu's factorisations and solves; of that, in the setups
  // that kept the pivots (a refactorisation and its pivot ratio, no more).
  double seconds() const { return content_->seconds; }
  double refactorSeconds() const { return content_->refactorSeconds; }

 private:
  struct Content {
    Klu& lu;
    support::sundials::CallbackGuard& guard;
    double seconds, refactorSeconds;
  };
  struct Timed {
    double& total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timed() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  };

  static int setup(SUNLinearSolver S, SUNMatrix A) {
    Content& c = *static_cast<Content*>(S->content);
    return c.guard(
        [&] {
          const long fresh = c.lu.factorisations();
          double spent = 0;
          bool factorised = false;
          {
            const Timed timed{spent};
            factorised = c.lu.factor(SUNSparseMatrix_Data(A));
          }
          c.seconds += spent;
          if (c.lu.factorisations() == fresh) c.refactorSeconds += spent;
          return factorised ? SUNLS_SUCCESS : SUNLS_LUFACT_FAIL;
        },
        SUNLS_PACKAGE_FAIL_UNREC);
  }
  static int solve(SUNLinearSolver S, SUNMatrix, N_Vector x, N_Vector b, realtype) {
    Content& c = *static_cast<Content*>(S->content);
    return c.guard(
        [&] {
          if (!c.lu.factorised()) return SUNLS_PACKAGE_FAIL_UNREC;
          const Timed timed{c.seconds};
          N_VScale(1.0, b, x);
          c.lu.solve(N_VGetArrayPointer(x));
          return SUNLS_SUCCESS;
        },
        SUNLS_PACKAGE_FAIL_UNREC);
  }

  std::unique_ptr<Content> content_;
  support::sundials::LinearSolver solver_;  // freed before the content
};

}  // namespace reformer::sparse
