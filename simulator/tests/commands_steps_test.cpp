// The steps the commands share: where the flowsheet comes from, the start
// named on the command line, and the report of a solve that failed.
#include "solve/load.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace reformer::host {
namespace {

// Loads flowsheets under different options and compares them with the built-in case, passes names
// to the start parser, and gives a hand-filled result to the failure report. No test relies on
// another, since each builds what it checks. Bad input must throw: the line after the call records
// a failure, and the handler compares the whole message.
TEST(CommandSteps, TheFlowsheetTakesTheCaseTanksUnlessGivenAndLeavesOutTheCalculatorsOnRequest) {
  const int caseTanks = data::builtinCase().bed.pointsPerReactor();
  const auto asCase = loadFlowsheet({});
  EXPECT_EQ(static_cast<int>(asCase->reactors[0].tanks.size()), caseTanks);
  EXPECT_EQ(asCase->caseData().name, data::builtinCase().name);
  const auto smaller = loadFlowsheet({.tanks = 2, .calculators = false});
  // Were the case itself at two tanks, the next check would pass even with the option ignored.
  EXPECT_NE(caseTanks, 2);
  EXPECT_EQ(smaller->reactors[0].tanks.size(), 2u);
  // Both sheets have two tanks per reactor, so only the calculators can account for the smaller
  // block count.
  EXPECT_LT(smaller->model().blocks().size(), loadFlowsheet({.tanks = 2})->model().blocks().size());
  // The case is read before the library is looked for.
  try {
    // Both paths are bad, so the message shows which one was tried first.
    loadFlowsheet({.caseFile = "/nonexistent/case.json", .libraryPath = "/nonexistent/library.so"});
    ADD_FAILURE() << "a missing case file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "case: cannot read /nonexistent/case.json");
  }
}

TEST(CommandSteps, TheCalculatorsDifferenceAsTheSourceSays) {
  for (const auto d : {CalculatorBlock::Differences::Forward, CalculatorBlock::Differences::Central}) {
    const auto sheet = loadFlowsheet({.tanks = 2, .calculatorDifferences = d});
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(sheet->calculators.blocks.empty());
    for (const CalculatorBlock* b : sheet->calculators.blocks) EXPECT_EQ(b->differences(), d) << b->name();
  }
}

TEST(CommandSteps, StartsByName) {
  EXPECT_EQ(startNamed("auto"), Start::Auto);
  EXPECT_EQ(startNamed("cold"), Start::Cold);
  EXPECT_EQ(startNamed("flow"), Start::AlongFlow);
  try {
    startNamed("warm");
    ADD_FAILURE() << "warm was taken for a start";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "start must be auto, cold or flow, not warm");
  }
}

TEST(CommandSteps, AFailedSolveListsItsLargestResidualsOnStderr) {
  SolveResult solve;
  solve.worst = {{"R1.tank1 energy", 1.5e3, 2.25}, {"feed.F", -3e-7, 1e-9}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(convergedOrReported(solve, "the base case does not converge (7 steps)"));
  // The false drops the scaled column: the first row then ends at 1.5000e+03, without (scaled
  // 2.250e+00).
  EXPECT_FALSE(convergedOrReported(solve, "no convergence", false));
  // The worst list stays filled, so the flag alone must silence the report.
  solve.converged = true;
  EXPECT_TRUE(convergedOrReported(solve, "not printed"));
  // Comparing the entire capture also proves that the converged call printed nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "reformer-host: the base case does not converge (7 steps); largest residuals:\n"
            "  R1.tank1 energy                                      1.5000e+03 (scaled 2.250e+00)\n"
            "  feed.F                                              -3.0000e-07 (scaled 1.000e-09)\n"
            "reformer-host: no convergence; largest residuals:\n"
            "  R1.tank1 energy                                      1.5000e+03\n"
            "  feed.F                                              -3.0000e-07\n");
}

}  // namespace
}  // namespace reformer::host
