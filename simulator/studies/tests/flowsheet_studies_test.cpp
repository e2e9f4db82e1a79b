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

// The built-in case's flowsheet as constructed, before any solve.
class FlowsheetStudies : public testing::Test {
 protected:
  // The host's own solve from the constructed start, with `change` made to
  // each of `inputs` first.
  template <class Change>
  void solveFromConstruction(const std::vector<int64_t>& inputs, Change change) {
    sheet_.model().x() = constructed_;
    for (int64_t v : inputs) change(sheet_.model()[v]);
    hostSolution(sheet_);
  }

  host::Flowsheet sheet_{host::data::builtinCase(), kTanks, host::modelLibrary()};
  const std::vector<double> constructed_ = sheet_.model().x();
};

// A sweep of the system's parameter at the solve's tolerance, from the
// system's unknowns as they stand.
SweepResult sweepFromHere(FlowsheetSystem& system, double from, double to, int steps) {
  SweepOptions o;
  o.from = from, o.to = to, o.steps = steps, o.newton.tolerance = 1e-9;
  return sweep(system, system.unknowns(), o);
}

TEST_F(FlowsheetStudies, QuantitiesAreFoundByNameAndOnlyDataCanBeSet) {
  EXPECT_EQ(parameterVariables(sheet_, "*.T out").size(), 3u);
  EXPECT_THROW(parameterVariables(sheet_, "no such quantity"), std::invalid_argument);
  EXPECT_THROW(parameterVariables(sheet_, "R1.tank1.T"), std::invalid_argument);  // solved for

  // As a factor: the feed's flows and its total move together.
  const std::vector<int64_t> feed = parameterVariables(sheet_, "feed.F*");
  EXPECT_EQ(feed.size(), 50u);
  const std::vector<double> before = sheet_.model().x();
  FlowsheetSystem system(sheet_, feed, FlowsheetSystem::Mode::Scale);
  system.setState(system.unknowns().data(), 1.25);
  for (int64_t v : feed)
    EXPECT_EQ(sheet_.model()[v], before[static_cast<std::size_t>(v)] * 1.25) << sheet_.model().info(v).name;
}

// A sweep of the three heater outlets ends on the solution the host finds
// for the last value from its own start: the parameter reaches every
// heater, and no state is carried over wrongly from point to point.
TEST_F(FlowsheetStudies, SweepEndsWhereTheHostsSolveDoes) {
  const std::vector<int64_t> heaters = parameterVariables(sheet_, "*.T out");
  solveFromConstruction(heaters, [](double& t) { t = 765.0; });
  FlowsheetSystem system(sheet_, heaters, FlowsheetSystem::Mode::Value);
  const SweepResult r = sweepFromHere(system, 765, 781, 4);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.analyses, 0);  // the host's solve above analysed this pattern
  for (std::size_t k = 1; k < r.points.size(); ++k) EXPECT_LE(r.points[k].newton.iterations, 4) << k;

  solveFromConstruction(heaters, [](double& t) { t = 781.0; });
  std::string where;
  EXPECT_LT(largestDifference(system, r.points.back().x, system.unknowns(), &where), 1e-8) << where;
}

// H2/HC is a quantity of the model: swept, each point meets its own value
// at R1's inlet (the ratio block reads the quantity, not the case).
TEST_F(FlowsheetStudies, SweptHydrogenRatioIsMetAtEachPoint) {
  const std::vector<int64_t> ratio = parameterVariables(sheet_, "R1 inlet.H2/HC");
  ASSERT_EQ(ratio, std::vector<int64_t>{sheet_.h2hcRatio});
  hostSolution(sheet_);
  FlowsheetSystem system(sheet_, ratio, FlowsheetSystem::Mode::Value);
  const SweepResult r = sweepFromHere(system, 4.5, 5.5, 2);
  ASSERT_TRUE(r.complete);
  double previous = 0;
  for (const SweepPoint& p : r.points) {
    system.setState(p.x.data(), p.lambda);
    const host::Summary s = host::summarise(sheet_);
    EXPECT_NEAR(s.h2hc, p.lambda, 1e-9 * p.lambda);
    EXPECT_GT(s.recycleRatio, previous) << "more hydrogen needs more recycle";
    previous = s.recycleRatio;
  }
}

// The flowsheet solved, its heater outlets as offsets.
class FlowsheetTransient : public FlowsheetStudies {
 protected:
  void SetUp() override {
    heaters_ = parameterVariables(sheet_, "*.T out");
    hostSolution(sheet_);
    system_ = std::make_unique<FlowsheetSystem>(sheet_, heaters_, FlowsheetSystem::Mode::Offset);
    steady_ = system_->unknowns();
  }
  std::vector<double> steady_;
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
    const std::vector<double> saved = sheet_.model().x();
    solveFromConstruction(heaters_, [](double& t) { t += 5.0; });
    expected = system_->unknowns();
    sheet_.model().x() = saved;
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

namespace reformer::studies {
namespace {

// The beds' heat capacity, each tank's or collocation point's share: after
// a +5 K step on every heater outlet, R3's outlet comes half its way at the
// same time on both bed models (the thermal wave through the catalyst, the
// slowest thing in the unit; a point given its quadrature weight instead
// would halve that time).
TEST(BedHeatCapacity, BothBedModelsRespondAlike) {
  std::vector<double> halfway;
  for (const char* bed : {"tanks:6", "collocation:2x3:4"}) {
    SCOPED_TRACE(bed);
    host::Flowsheet sheet(host::data::builtinCase(), host::data::parseBed(bed), host::modelLibrary());
    const std::vector<int64_t> heaters = parameterVariables(sheet, "*.T out");
    hostSolution(sheet);
    FlowsheetSystem system(sheet, heaters, FlowsheetSystem::Mode::Offset);
    const std::string outlet = sheet.model().info(sheet.reactors[2].outlet().temperature).name;
    int64_t column = -1;
    for (int64_t j = 0; j < system.size(); ++j)
      if (system.columnName(j) == outlet) column = j;
    ASSERT_GE(column, 0) << outlet;
    DaeForm dae(system, system.bedInertia(1.0));
    TransientOptions o;
    o.after = 5.0, o.until = 0.15, o.outputs = 30;
    const TransientResult r = transient(dae, system.unknowns(), o);
    ASSERT_TRUE(r.completed) << r.failure;
    auto at = [&](std::size_t k) { return r.states[k][static_cast<std::size_t>(column)]; };
    const double from = at(0), to = at(r.states.size() - 1);
    ASSERT_GT(to - from, 1.0);
    for (std::size_t k = 1; k < r.states.size(); ++k) {
      const double before = (at(k - 1) - from) / (to - from), after = (at(k) - from) / (to - from);
      if (after < 0.5) continue;
      halfway.push_back(r.times[k - 1] + (0.5 - before) / (after - before) * (r.times[k] - r.times[k - 1]));
      break;
    }
  }
  ASSERT_EQ(halfway.size(), 2u);
  EXPECT_NEAR(halfway[1], halfway[0], 0.15 * halfway[0]) << "collocation against tanks, h";
}

}  // namespace
}  // namespace reformer::studies
