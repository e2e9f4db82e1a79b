// KLU through SparseLu: one analysis, refactorisation kept while the old
// pivot order holds, a fresh factorisation when it does not.
#include "sparse_lu.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::studies {
namespace {

// A full 2x2 matrix, columns stored in turn: a00, a10, a01, a11.
CscPattern full2x2() {
  CscPattern p;
  p.size = 2;
  p.columnStart = {0, 2, 4};
  p.rowIndex = {0, 1, 0, 1};
  return p;
}

// Solves A z = b and returns the largest residual of A z - b.
double solveResidual(SparseLu& lu, const double* a, const double* b) {
  double z[2] = {b[0], b[1]};
  lu.solve(z);
  return std::max(std::abs(a[0] * z[0] + a[2] * z[1] - b[0]), std::abs(a[1] * z[0] + a[3] * z[1] - b[1]));
}

// A first column in units 1e-12 of the second: the pivot ratio is tiny at
// every factorisation, which must not be taken as a reason to factorise
// afresh; a pivot that collapses must be.
TEST(SparseLu, RefactorisesABadlyScaledMatrixAndRefactorsAfreshWhenPivotsCollapse) {
  const CscPattern p = full2x2();
  SparseLu lu(p);
  const double b[] = {1.0, 2.0};
  const double first[] = {2e-12, 1e-12, 1.0, 3.0}, second[] = {2.1e-12, 1.1e-12, 1.0, 3.0};
  ASSERT_TRUE(lu.factor(first));
  ASSERT_TRUE(lu.factor(second));
  EXPECT_EQ(lu.analyses(), 1);
  EXPECT_EQ(lu.factorisations(), 1);
  EXPECT_EQ(lu.refactorisations(), 1);
  EXPECT_LT(solveResidual(lu, second, b), 1e-14);

  const double collapsed[] = {1e-24, 1e-12, 1.0, 3.0};  // the old pivot a00 all but vanishes
  ASSERT_TRUE(lu.factor(collapsed));
  EXPECT_EQ(lu.analyses(), 1);
  EXPECT_EQ(lu.factorisations(), 2);
  EXPECT_LT(solveResidual(lu, collapsed, b), 1e-14);
}

TEST(SparseLu, SingularMatrixIsReportedWithItsColumn) {
  const CscPattern p = full2x2();
  SparseLu lu(p);
  const double singular[] = {1.0, 2.0, 2.0, 4.0};
  EXPECT_FALSE(lu.factor(singular));
  EXPECT_FALSE(lu.factorised());
  EXPECT_EQ(lu.singularColumn(), 1);
  CscPattern bad = full2x2();
  bad.rowIndex = {1, 0, 0, 1};  // rows not ascending
  EXPECT_THROW(SparseLu{bad}, std::invalid_argument);
}

}  // namespace
}  // namespace reformer::studies
