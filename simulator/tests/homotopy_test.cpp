// The march from the built-in case's numbers to a case's: the cases on the
// way, the solution it arrives at when the direct starts are cut short, and
// what a failure tells the user.
#include "host/model_library.hpp"
#include "solve/homotopy.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace reformer::host {
namespace {

constexpr int kTanks = 3;

// Far from the built-in case: hot inlets, little hydrogen, more feed at a lower pressure.
data::Case hardCase() {
  data::Case c = data::builtinCase();
  c.name = "hard";
  c.inletTemperature = {803.0, 798.0, 803.0};
  c.h2HcRatio = 3.0;
  c.feedRate *= 1.2;
  c.inletPressure -= 2.0;
  c.separatorPressure -= 2.0;
  return c;
}

std::vector<std::string> startsTried(const RunResult& run) {
  std::vector<std::string> names;
  for (const StartAttempt& a : run.attempts) names.push_back(a.start);
  return names;
}

TEST(Homotopy, CasesOnTheWayMoveOnlyTheOperatingNumbers) {
  const data::Case& from = data::builtinCase();
  const data::Case to = hardCase();
  EXPECT_TRUE(sameOperatingNumbers(caseBetween(from, to, 0.0), from));
  EXPECT_EQ(data::caseToJson(caseBetween(from, to, 1.0)), data::caseToJson(to));
  const data::Case half = caseBetween(from, to, 0.5);
  EXPECT_EQ(half.inletTemperature[1], (from.inletTemperature[1] + 798.0) / 2);
  EXPECT_EQ(half.h2HcRatio, (from.h2HcRatio + 3.0) / 2);
  EXPECT_EQ(half.feedRate, (from.feedRate + to.feedRate) / 2);
  EXPECT_EQ(half.name, "hard");
  EXPECT_FALSE(sameOperatingNumbers(half, to));
}

// With three Newton steps for each direct start, neither solves the hard
// case; the march from the built-in numbers arrives at the solution a full
// budget finds from the "I" start.
TEST(Homotopy, ReachesTheCaseWhereTheDirectStartsStop) {
  const data::Case c = hardCase();
  Flowsheet reference(c, kTanks, modelLibrary());
  RunOptions full;
  full.start = Start::Cold;
  ASSERT_TRUE(solveFlowsheet(reference, full).solve.converged);

  Flowsheet sheet(c, kTanks, modelLibrary());
  RunOptions cut;
  cut.maxIterations = 3;
  const RunResult run = solveFlowsheet(sheet, cut);
  ASSERT_TRUE(run.solve.converged) << run.solve.scaledNorm;
  EXPECT_EQ(run.start, "from the built-in case");
  // The direct starts, the built-in numbers' own (the last of them solving), the march.
  const std::vector<std::string> tried = startsTried(run);
  ASSERT_GE(tried.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(tried.begin(), tried.begin() + 2), (std::vector<std::string>{"cold", "along the flow"}));
  EXPECT_EQ(tried.back(), "from the built-in case");
  EXPECT_EQ(tried[tried.size() - 2].rfind("built-in numbers, ", 0), 0u) << tried[tried.size() - 2];
  EXPECT_EQ(run.attempts[tried.size() - 2].outcome, "converged");
  ASSERT_TRUE(run.homotopy);
  EXPECT_TRUE(run.homotopy->reached);
  EXPECT_EQ(run.homotopy->lambda, 1.0);
  EXPECT_TRUE(sameOperatingNumbers(run.homotopy->at, c));
  EXPECT_GT(run.startIterations, 0);

  System solved(sheet.model(), sheet.model().allBlocks()), expected(reference.model(), reference.model().allBlocks());
  std::vector<double> x(static_cast<std::size_t>(solved.size())), y(x.size());
  solved.gather(x.data());
  expected.gather(y.data());
  for (std::size_t k = 0; k < x.size(); ++k)
    EXPECT_NEAR(x[k], y[k], 1e-6 * std::max(1.0, std::abs(y[k]))) << solved.columnName(static_cast<int64_t>(k));
}

// The march cut short, by too few Newton steps for each point (the step
// halves until it is too small) or by too few points: the solve has not
// converged, and the report names every start with its steps, the last point
// reached with the case's numbers there, the residuals where it stopped, why
// it stopped and what to try.
struct Cut {
  const char* name;
  long stepIterations, maxPoints;
  const char* stopped;
};

class MarchCutShort : public testing::TestWithParam<Cut> {};

TEST_P(MarchCutShort, FailureSaysWhatWasTriedAndWhereItStopped) {
  Flowsheet sheet(hardCase(), kTanks, modelLibrary());
  RunOptions cut;
  cut.maxIterations = 3;
  cut.march.stepIterations = GetParam().stepIterations;
  cut.march.maxPoints = GetParam().maxPoints;
  const RunResult run = solveFlowsheet(sheet, cut);
  ASSERT_FALSE(run.solve.converged);
  ASSERT_TRUE(run.homotopy);
  EXPECT_FALSE(run.homotopy->reached);
  EXPECT_LT(run.homotopy->lambda, run.homotopy->tried);
  EXPECT_LE(run.homotopy->points, GetParam().maxPoints);
  ASSERT_FALSE(run.solve.worst.empty());
  EXPECT_GT(run.solve.scaledNorm, cut.tolerance);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(solvedOrReported(run));
  const std::string report = testing::internal::GetCapturedStderr();
  for (const std::string& expected : std::vector<std::string>{
           "no convergence; tried:", "cold ", "along the flow (", "from the built-in case", "last point reached λ",
           "kmol/h at ", "H2/HC ", "largest residuals at λ", run.solve.worst.front().row, GetParam().stopped,
           "try: --start cold"})
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Homotopy, MarchCutShort,
                         testing::Values(Cut{"OneNewtonStepAPoint", 1, 60, "fell below 1/1024"},
                                         Cut{"TwoPoints", 15, 2, "all 2 points were spent"}),
                         [](const testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// The built-in case itself has nothing nearer to start from: a failure says so.
TEST(Homotopy, NotTriedFromTheBuiltinCaseItself) {
  Flowsheet sheet(data::builtinCase(), kTanks, modelLibrary());
  RunOptions cut;
  cut.maxIterations = 1;
  const RunResult run = solveFlowsheet(sheet, cut);
  ASSERT_FALSE(run.solve.converged);
  EXPECT_FALSE(run.homotopy);
  EXPECT_EQ(startsTried(run), (std::vector<std::string>{"cold", "along the flow"}));
  EXPECT_NE(run.note.find("built-in case's"), std::string::npos) << run.note;
}

}  // namespace
}  // namespace reformer::host
