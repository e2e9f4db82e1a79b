// KLU through sparse::Klu: one analysis, refactorisation kept while the old
// pivot order holds, a fresh factorisation when it does not; an analysis
// shared per pattern and ordering; solves with A and Aᵀ; malformed patterns
// refused before KLU sees them.
#include "sparse/klu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace reformer::sparse {
namespace {

// A full 2x2 matrix, columns stored in turn: a00, a10, a01, a11.
Csc full2x2() {
  Csc p;
  p.rows = p.columns = 2;
  p.columnStart = {0, 2, 4};
  p.rowIndex = {0, 1, 0, 1};
  return p;
}

// Solves A z = b and returns the largest residual of A z - b.
double solveResidual(Klu& lu, const double* a, const double* b) {
  double z[2] = {b[0], b[1]};
  lu.solve(z);
  return std::max(std::abs(a[0] * z[0] + a[2] * z[1] - b[0]), std::abs(a[1] * z[0] + a[3] * z[1] - b[1]));
}

// A first column in units 1e-12 of the second: the pivot ratio is tiny at
// every factorisation, which must not be taken as a reason to factorise
// afresh; a pivot that collapses must be.
TEST(Klu, RefactorisesABadlyScaledMatrixAndFactorisesAfreshWhenPivotsCollapse) {
  Klu lu(full2x2());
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

  ASSERT_TRUE(lu.factorAfresh(second));  // asked for: no refactorisation tried
  EXPECT_EQ(lu.factorisations(), 3);
  EXPECT_EQ(lu.refactorisations(), 2);
  EXPECT_LT(solveResidual(lu, second, b), 1e-14);
}

// The process's store hands an analysis to every later Klu on the same
// pattern and ordering, and to no other; one taken stays valid when the Klu
// that made it and the store itself are gone.
TEST(Klu, SharedAnalysisServesTheSamePatternAndOrderingOnly) {
  forgetSharedAnalyses();
  KluOptions shared;
  shared.shareAnalysis = true;
  KluOptions colamd = shared;
  colamd.ordering = KluOptions::Ordering::Colamd;
  const double b[] = {1.0, 2.0};
  const double a1[] = {4.0, 1.0, 2.0, 3.0}, a2[] = {1.0, 5.0, 2.0, 1.0};
  // Same size and count of entries as each other, different places.
  Csc lower, upper;
  lower.rows = lower.columns = upper.rows = upper.columns = 2;
  lower.columnStart = {0, 2, 3};
  lower.rowIndex = {0, 1, 1};
  upper.columnStart = {0, 1, 3};
  upper.rowIndex = {0, 0, 1};
  const double triangular[] = {2.0, 1.0, 3.0};

  auto first = std::make_unique<Klu>(full2x2(), shared);
  ASSERT_TRUE(first->factor(a1));
  EXPECT_EQ(first->analyses(), 1);
  Klu second(full2x2(), shared);
  ASSERT_TRUE(second.factor(a2));
  EXPECT_EQ(second.analyses(), 0);
  EXPECT_LT(solveResidual(second, a2, b), 1e-14);
  EXPECT_EQ(second.solves(), 1);

  struct Case {
    const char* what;
    Csc pattern;
    KluOptions options;
    const double* values;
  };
  const Case others[] = {{"another ordering", full2x2(), colamd, a1},
                         {"not shared", full2x2(), KluOptions{}, a1},
                         {"another pattern", lower, shared, triangular},
                         {"the same counts elsewhere", upper, shared, triangular}};
  for (const Case& c : others) {
    Klu lu(c.pattern, c.options);
    ASSERT_TRUE(lu.factor(c.values)) << c.what;
    EXPECT_EQ(lu.analyses(), 1) << c.what;
  }

  first.reset();
  forgetSharedAnalyses();
  ASSERT_TRUE(second.factorAfresh(a1));
  EXPECT_LT(solveResidual(second, a1, b), 1e-14);
  Klu afterwards(full2x2(), shared);
  afterwards.analyse();
  EXPECT_EQ(afterwards.analyses(), 1);
}

TEST(Klu, SingularMatrixIsReportedWithItsColumn) {
  Klu lu(full2x2());
  const double singular[] = {1.0, 2.0, 2.0, 4.0};
  EXPECT_FALSE(lu.factor(singular));
  EXPECT_FALSE(lu.factorised());
  EXPECT_EQ(lu.singularColumn(), 1);
  double z[2] = {1.0, 1.0};
  EXPECT_THROW(lu.solve(z), std::logic_error);
}

// A = [[4, 0, 1], [2, 3, 0], [0, 1, 5]] with column 0's rows stored out of
// order, as a host may give them: A·X = B and Aᵀ·X = B for two columns of B.
TEST(Klu, SolvesWithTheMatrixAndItsTransposeForSeveralRightHandSides) {
  Csc a;
  a.rows = a.columns = 3;
  a.columnStart = {0, 2, 4, 6};
  a.rowIndex = {1, 0, 1, 2, 0, 2};
  const double values[] = {2, 4, 3, 1, 1, 5};
  const double dense[3][3] = {{4, 0, 1}, {2, 3, 0}, {0, 1, 5}};
  Klu lu(a);
  ASSERT_TRUE(lu.factor(values));
  const double b[6] = {1, 2, 3, -1, 0, 2};
  for (const bool transposed : {false, true}) {
    double x[6];
    std::copy(std::begin(b), std::end(b), x);
    transposed ? lu.solveTransposed(x, 2) : lu.solve(x, 2);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int j = 0; j < 3; ++j) sum += (transposed ? dense[j][i] : dense[i][j]) * x[3 * c + j];
        EXPECT_NEAR(sum, b[3 * c + i], 1e-14) << (transposed ? "transposed, " : "") << "column " << c;
      }
  }
  EXPECT_GE(lu.condition(), 1.0);
}

TEST(Klu, MalformedPatternsAreRefused) {
  Csc unsorted = full2x2();
  unsorted.rowIndex = {1, 0, 0, 1};  // rows not ascending: KLU takes them, a sorted check does not
  EXPECT_NO_THROW(Klu{unsorted});
  EXPECT_THROW(unsorted.check(Csc::Rows::Ascending), std::invalid_argument);
  struct Case {
    const char* what;
    Csc pattern;
  };
  Csc repeated = full2x2(), outOfRange = full2x2(), shortStarts = full2x2(), tall = full2x2();
  repeated.rowIndex = {0, 0, 0, 1};
  outOfRange.rowIndex = {0, 2, 0, 1};
  shortStarts.columnStart = {0, 2};
  tall.columns = 1;
  tall.columnStart = {0, 4};
  tall.rowIndex = {0, 1, 2, 3};
  tall.rows = 4;
  const Case cases[] = {{"a repeated row", repeated}, {"a row out of range", outOfRange},
                        {"too few column starts", shortStarts}, {"not square", tall}};
  for (const Case& c : cases) EXPECT_THROW(Klu{c.pattern}, std::invalid_argument) << c.what;
}

}  // namespace
}  // namespace reformer::sparse
