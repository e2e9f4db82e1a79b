// The studies on the reformer flowsheet itself, with few tanks per reactor:
// quantities found by name, a sweep that ends where the host's own solve
// does, and a transient that stays put undisturbed and, after a step,
// settles where the host's solve of the new input lies.
#include "continuation.hpp"
#include "dynamics.hpp"
#include "flowsheet_system.hpp"

#include <host/model_library.hpp>
#include <report/results.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::studies {
namespace {

constexpr int kTanks = 2;

std::vector<double> hostSolution(host::Flowsheet& sheet) {
  const host::RunResult run = host::solveFlowsheet(sheet, host::RunOptions{});
  EXPECT_TRUE(run.solve.converged);
  return sheet.model().x();
}

// The largest difference of the system's unknowns, relative to their typical values.
double largestDifference(FlowsheetSystem& system, const std::vector<double>& a, const std::vector<double>& b,
                         std::string* where) {
  double worst = 0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    const double d = std::abs(a[j] - b[j]) / std::max(std::abs(b[j]), system.typical(static_cast<int64_t>(j)));
    if (d > worst) worst = d, *where = system.columnName(static_cast<int64_t>(j));
  }
  return worst;
}

TEST(FlowsheetStudies, QuantitiesAreFoundByNameAndOnlyDataCanBeSet) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  EXPECT_EQ(parameterVariables(sheet, "*.T out").size(), 3u);
  EXPECT_THROW(parameterVariables(sheet, "no such quantity"), std::invalid_argument);
  EXPECT_THROW(parameterVariables(sheet, "R1.tank1.T"), std::invalid_argument);  // solved for

  // As a factor: the feed's flows and its total move together.
  const std::vector<int64_t> feed = parameterVariables(sheet, "feed.F*");
  EXPECT_EQ(feed.size(), 50u);
  const std::vector<double> before = sheet.model().x();
  FlowsheetSystem system(sheet, feed, FlowsheetSystem::Mode::Scale);
  system.setState(system.unknowns().data(), 1.25);
  for (int64_t v : feed)
    EXPECT_EQ(sheet.model()[v], before[static_cast<std::size_t>(v)] * 1.25) << sheet.model().info(v).name;
}

// A sweep of the three heater outlets ends on the solution the host finds
// for the last value from its own start: the parameter reaches every
// heater, and no state is carried over wrongly from point to point.
TEST(FlowsheetStudies, SweepEndsWhereTheHostsSolveDoes) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  const std::vector<double> constructed = sheet.model().x();
  const std::vector<int64_t> heaters = parameterVariables(sheet, "*.T out");
  for (int64_t v : heaters) sheet.model()[v] = 765.0;
  hostSolution(sheet);
  FlowsheetSystem system(sheet, heaters, FlowsheetSystem::Mode::Value);
  SweepOptions o;
  o.from = 765, o.to = 781, o.steps = 4, o.newton.tolerance = 1e-9;
  const SweepResult r = sweep(system, system.unknowns(), o);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.analyses, 1);
  for (std::size_t k = 1; k < r.points.size(); ++k) EXPECT_LE(r.points[k].newton.iterations, 4) << k;

  sheet.model().x() = constructed;
  for (int64_t v : heaters) sheet.model()[v] = 781.0;
  hostSolution(sheet);
  std::string where;
  EXPECT_LT(largestDifference(system, r.points.back().x, system.unknowns(), &where), 1e-8) << where;
}

// H2/HC is a quantity of the model: swept, each point meets its own value
// at R1's inlet (the ratio block reads the quantity, not the case).
TEST(FlowsheetStudies, SweptHydrogenRatioIsMetAtEachPoint) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  const std::vector<int64_t> ratio = parameterVariables(sheet, "R1 inlet.H2/HC");
  ASSERT_EQ(ratio, std::vector<int64_t>{sheet.h2hcRatio});
  hostSolution(sheet);
  FlowsheetSystem system(sheet, ratio, FlowsheetSystem::Mode::Value);
  SweepOptions o;
  o.from = 4.5, o.to = 5.5, o.steps = 2, o.newton.tolerance = 1e-9;
  const SweepResult r = sweep(system, system.unknowns(), o);
  ASSERT_TRUE(r.complete);
  double previous = 0;
  for (const SweepPoint& p : r.points) {
    system.setState(p.x.data(), p.lambda);
    const host::Summary s = host::summarise(sheet);
    EXPECT_NEAR(s.h2hc, p.lambda, 1e-9 * p.lambda);
    EXPECT_GT(s.recycleRatio, previous) << "more hydrogen needs more recycle";
    previous = s.recycleRatio;
  }
}

class FlowsheetTransient : public testing::Test {
 protected:
  void SetUp() override {
    sheet_ = std::make_unique<host::Flowsheet>(host::data::builtinCase(), kTanks, host::modelLibrary());
    constructed_ = sheet_->model().x();
    heaters_ = parameterVariables(*sheet_, "*.T out");
    hostSolution(*sheet_);
    system_ = std::make_unique<FlowsheetSystem>(*sheet_, heaters_, FlowsheetSystem::Mode::Offset);
    steady_ = system_->unknowns();
  }
  std::unique_ptr<host::Flowsheet> sheet_;
  std::vector<double> constructed_, steady_;
  std::vector<int64_t> heaters_;
  std::unique_ptr<FlowsheetSystem> system_;
};

TEST_F(FlowsheetTransient, UndisturbedStaysAtTheSteadyState) {
  DaeForm dae(*system_, system_->bedInertia(1.0));
  TransientOptions o;
  o.until = 0.1, o.outputs = 4, o.computeInitial = true;
  const TransientResult r = transient(dae, steady_, o);
  ASSERT_TRUE(r.completed) << r.failure;
  std::string where;
  EXPECT_LT(largestDifference(*system_, r.states.back(), steady_, &where), 1e-9) << where;
}

// A step of +5 K on every heater outlet: the bed temperatures are
// continuous at t = 0, and the unit settles on the host's solve for the new
// outlets; the integrator's figures lie in IDA's normal ranges.
TEST_F(FlowsheetTransient, AfterAStepSettlesOnTheHostsNewSteadyState) {
  const std::vector<DifferentialRow> beds = system_->bedInertia(1.0);
  ASSERT_EQ(beds.size(), 3u * kTanks);
  for (const DifferentialRow& d : beds) EXPECT_LT(d.mass, 0.0) << "energy balances are written out - in";
  DaeForm dae(*system_, beds);
  TransientOptions o;
  o.after = 5.0, o.until = 0.5, o.outputs = 5;
  const TransientResult r = transient(dae, steady_, o);
  ASSERT_TRUE(r.completed) << r.failure;
  for (const DifferentialRow& d : beds)
    EXPECT_EQ(r.states.front()[static_cast<std::size_t>(d.column)], steady_[static_cast<std::size_t>(d.column)]);

  std::vector<double> expected;
  {
    const std::vector<double> saved = sheet_->model().x();
    sheet_->model().x() = constructed_;
    for (int64_t v : heaters_) sheet_->model()[v] += 5.0;
    hostSolution(*sheet_);
    expected = system_->unknowns();
    sheet_->model().x() = saved;
  }
  std::string where;
  EXPECT_LT(largestDifference(*system_, r.states.back(), expected, &where), 1e-5) << where;
  EXPECT_GT(largestDifference(*system_, steady_, expected, &where), 1e-3) << "the step must move the unit";

  const TransientStatistics& s = r.statistics;
  EXPECT_GT(s.steps, 0);
  EXPECT_GE(s.minOrder, 1);
  EXPECT_LE(s.maxOrder, 5);
  EXPECT_GT(s.minStep, 0.0);
  EXPECT_LE(s.maxStep, o.until);
  EXPECT_LT(s.jacobianEvaluations, s.steps);
}

}  // namespace
}  // namespace reformer::studies
