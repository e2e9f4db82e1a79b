// KLU's work in the solve of the built-in case (10 tanks per reactor): one
// analysis, none when the process has analysed the pattern before, one fresh
// factorisation, a refactorisation at every later Newton setup, no
// condition estimate; and the unknowns in units of their typical sizes move
// the solution only within the solver's tolerance of the one in natural units,
// as do the calculators' forward differences in place of central ones.
#include "host/model_library.hpp"
#include "host/services.hpp"
#include "plant/calculator_blocks.hpp"
#include "plant/flowsheet.hpp"
#include "solve/start.hpp"
#include "sparse/klu.hpp"

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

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
  static SolveResult solveFromStart(SolveOptions::Linear linear = SolveOptions::Linear::Scaled) {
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
  // The steps of the solve in natural units, through SUNDIALS' own KLU module
  // (which keeps no analysis in the store): scaling keeps them.
  const long steps = solveFromStart(SolveOptions::Linear::Natural).iterations;
  sparse::forgetSharedAnalyses();
  std::vector<double> first;
  for (const long analyses : {1, 0}) {
    const SolveResult r = solveFromStart(SolveOptions::Linear::Scaled);
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, steps);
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

// The largest difference of the model's values from `reference`, relative
// to each variable's size, and the variable's name in `where`.
double largestChange(const Model& m, const std::vector<double>& reference, std::string& where) {
  double worst = 0;
  for (int64_t v = 0; v < static_cast<int64_t>(reference.size()); ++v) {
    const double d = std::abs(m[v] - reference[v]) / std::max(std::abs(reference[v]), m.info(v).typical);
    if (!(d <= worst)) worst = d, where = m.info(v).name;
  }
  return worst;
}

// Both settings take Newton's steps of one system; scaling changes their
// rounding only, so each ends within the tolerance of the other's solution.
TEST_F(SolveLinearAlgebra, ScaledUnknownsGiveTheNaturalSolutionToTheTolerance) {
  const SolveResult natural = solveFromStart(SolveOptions::Linear::Natural);
  ASSERT_TRUE(natural.converged);
  const std::vector<double> reference = sheet_->model().x();
  const SolveResult scaled = solveFromStart();
  ASSERT_TRUE(scaled.converged);
  EXPECT_EQ(scaled.iterations, natural.iterations);
  EXPECT_EQ(scaled.residualEvaluations, natural.residualEvaluations);
  std::string where;
  EXPECT_LT(largestChange(sheet_->model(), reference, where), 1e-9) << where;
}

// Forward differences of the calculators take one call per column group and
// one more where central ones take two per group, and leave Newton's steps
// and solution as they were, to the tolerance; central ones are the default.
TEST_F(SolveLinearAlgebra, ForwardDifferencedCalculatorsSolveAlike) {
  const std::vector<CalculatorBlock*>& blocks = sheet_->calculators.blocks;
  auto callsOfOneJacobian = [&] {
    System system(sheet_->model(), sheet_->model().allBlocks());
    std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
    long calls = 0;
    for (const CalculatorBlock* b : blocks) calls -= b->evaluations();
    system.jacobian(values.data());
    for (const CalculatorBlock* b : blocks) calls += b->evaluations();
    return calls;
  };
  auto differenceBy = [&](CalculatorBlock::Differences d) {
    for (CalculatorBlock* b : blocks) b->setDifferences(d);
  };
  for (const CalculatorBlock* b : blocks)
    EXPECT_EQ(b->differences(), CalculatorBlock::Differences::Central) << b->name();
  const SolveResult central = solveFromStart();
  ASSERT_TRUE(central.converged);
  const std::vector<double> reference = sheet_->model().x();
  const long centralCalls = callsOfOneJacobian();

  differenceBy(CalculatorBlock::Differences::Forward);
  const SolveResult forward = solveFromStart();
  const long forwardCalls = callsOfOneJacobian();
  differenceBy(CalculatorBlock::Differences::Central);
  ASSERT_TRUE(forward.converged);
  EXPECT_EQ(forward.iterations, central.iterations);
  std::string where;
  EXPECT_LT(largestChange(sheet_->model(), reference, where), 1e-9) << where;
  EXPECT_EQ(forwardCalls, centralCalls / 2 + std::ssize(blocks));
}

}  // namespace
}  // namespace reformer::host
