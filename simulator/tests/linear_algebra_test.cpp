// KLU's work in the solve of the built-in case (10 tanks per reactor): one
// analysis, none when the process has analysed the pattern before, one fresh
// factorisation, a refactorisation at every later Newton setup, no
// condition estimate; and the unknowns in units of their typical sizes move
// the solution only within the solver's tolerance of the one in natural units.
#include "host/model_library.hpp"
#include "host/services.hpp"
#include "plant/flowsheet.hpp"
#include "solve/start.hpp"
#include "sparse/klu.hpp"

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace reformer::host {
namespace {

class SolveLinearAlgebra : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheet_ = std::make_unique<Flowsheet>(data::builtinCase(), 10, modelLibrary());
    RunContext::instance().setTimeOnStream(sheet_->caseData().timeOnStream);
    buildStartAlongFlow(*sheet_, RunOptions{});
    start_ = sheet_->model().x();
  }
  static void TearDownTestSuite() { sheet_.reset(); }

  // The whole flowsheet solved from the start along the flow.
  static SolveResult solveFromStart(SolveOptions::Linear linear) {
    sheet_->model().x() = start_;
    System system(sheet_->model(), sheet_->model().allBlocks());
    SolveOptions o;
    o.linear = linear;
    return solve(system, o);
  }

  static std::unique_ptr<Flowsheet> sheet_;
  static std::vector<double> start_;
};
std::unique_ptr<Flowsheet> SolveLinearAlgebra::sheet_;
std::vector<double> SolveLinearAlgebra::start_;

TEST_F(SolveLinearAlgebra, OneAnalysisOneFactorisationThenRefactorisationsOnly) {
  sparse::forgetSharedAnalyses();
  std::vector<double> first;
  for (const long analyses : {1, 0}) {
    const SolveResult r = solveFromStart(SolveOptions::Linear::Scaled);
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 13);
    EXPECT_EQ(r.linear.analyses, analyses);
    EXPECT_EQ(r.linear.factorisations, 1);
    EXPECT_EQ(r.linear.refactorisations, r.jacobianEvaluations - 1);
    EXPECT_EQ(r.linear.conditionEstimates, 0);
    EXPECT_EQ(r.linear.solves, r.iterations);
    EXPECT_GT(r.linearSeconds, 0);
    if (analyses == 1) {
      first = sheet_->model().x();
    } else {  // the shared analysis factorises as the solve's own did
      ASSERT_EQ(first.size(), sheet_->model().x().size());
      EXPECT_EQ(std::memcmp(first.data(), sheet_->model().x().data(), first.size() * sizeof(double)), 0);
    }
  }
}

// Both settings take Newton's steps of one system; scaling changes their
// rounding only, so each ends within the tolerance of the other's solution.
TEST_F(SolveLinearAlgebra, ScaledUnknownsGiveTheNaturalSolutionToTheTolerance) {
  const SolveResult natural = solveFromStart(SolveOptions::Linear::Natural);
  ASSERT_TRUE(natural.converged);
  const std::vector<double> reference = sheet_->model().x();
  const SolveResult scaled = solveFromStart(SolveOptions::Linear::Scaled);
  ASSERT_TRUE(scaled.converged);
  EXPECT_EQ(scaled.iterations, natural.iterations);
  EXPECT_EQ(scaled.residualEvaluations, natural.residualEvaluations);
  const Model& m = sheet_->model();
  double worst = 0;
  int64_t at = 0;
  for (int64_t v = 0; v < static_cast<int64_t>(reference.size()); ++v) {
    const double scale = std::max(std::abs(reference[v]), m.info(v).typical);
    const double d = std::abs(m[v] - reference[v]) / scale;
    if (!(d <= worst)) worst = d, at = v;
  }
  EXPECT_LT(worst, 1e-9) << m.info(at).name;
}

}  // namespace
}  // namespace reformer::host
