// The optimise command on the reference host's flowsheet (built-in case,
// three tanks per reactor), read back from the results it writes.
#include "optimise_commands.hpp"

#include <host/model_library.hpp>
#include <report/results.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace reformer::optimise {
namespace {

constexpr int kTanks = 3;

nlohmann::json optimised(const OptimiseSettings& settings, const std::string& name, int& code) {
  using namespace reformer::host;
  const data::Case c = data::builtinCase();
  Flowsheet sheet(c, kTanks, modelLibrary());
  const std::string dir = (std::filesystem::temp_directory_path() / ("reformer-optimise-test-" + name)).string();
  code = runOptimise(sheet, settings, dir, true);
  std::ifstream in(dir + "/optimise.json");
  return nlohmann::json::parse(in);
}

double valueAt(const nlohmann::json& j, const std::string& constraint, const char* where) {
  for (const auto& c : j["constraints"])
    if (c["name"] == constraint) return c[where].get<double>();
  ADD_FAILURE() << "no constraint " << constraint;
  return 0;
}

// The decisions scaled wrongly, a multiplier sign slip or an octane
// constraint read on the wrong side show as no optimum, a KKT residual, a
// yield no better than the base case's, or a yield that does not fall as the
// octane target rises.
TEST(FlowsheetOptimise, OptimumMeetsKktBeatsTheBaseCaseAndTradesYieldForOctane) {
  double previous = 1e9;
  for (double target : {-1.0, 96.0, 99.0}) {  // -1: the base case's octane
    OptimiseSettings settings;
    settings.ronMin = target;
    int code = -1;
    const nlohmann::json j = optimised(settings, "trade-off", code);
    ASSERT_EQ(code, 0) << "target " << target << ": " << j["status"];
    const double base = j["objective"]["base"], optimum = j["objective"]["optimum"];
    if (target < 0) {
      EXPECT_GT(optimum, base + 0.5);
    }
    EXPECT_LT(optimum, previous - 0.1) << "target " << target;
    previous = optimum;
    EXPECT_NEAR(valueAt(j, "C5+ RON", "optimum"), target < 0 ? valueAt(j, "C5+ RON", "base") : target, 1e-4);
    EXPECT_LT(j["kkt"]["stationarity"].get<double>(), 1e-4) << j["kkt"]["worst column"];
    EXPECT_LT(j["kkt"]["feasibility"].get<double>(), 1e-5);
  }
}

// From the base case and from a start with every inlet 10 K colder (the
// flowsheet solved there) Ipopt reaches one optimum: each decision and the
// objective agree to 1e-6 (relative to the value, or absolute below 1).
TEST(FlowsheetOptimise, TwoStartsReachTheSameOptimum) {
  int code = -1;
  const nlohmann::json from = optimised(OptimiseSettings{}, "start-base", code);
  ASSERT_EQ(code, 0) << from["status"];
  OptimiseSettings shifted;
  shifted.startShift = -10;
  const nlohmann::json other = optimised(shifted, "start-shifted", code);
  ASSERT_EQ(code, 0) << other["status"];
  auto close = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a)); };
  EXPECT_TRUE(close(from["objective"]["optimum"], other["objective"]["optimum"]));
  ASSERT_EQ(from["decisions"].size(), other["decisions"].size());
  for (std::size_t k = 0; k < from["decisions"].size(); ++k)
    EXPECT_TRUE(close(from["decisions"][k]["optimum"], other["decisions"][k]["optimum"]))
        << from["decisions"][k]["name"] << ": " << from["decisions"][k]["optimum"] << " and "
        << other["decisions"][k]["optimum"];
}

// An octane no operating point within the bounds reaches: Ipopt's status,
// a non-zero exit, and the octane constraint named first among what binds
// (violated where Ipopt stops, or short in the elastic problem).
TEST(FlowsheetOptimise, UnreachableOctaneEndsWithStatusAndNamesTheOctaneConstraint) {
  OptimiseSettings settings;
  settings.ronMin = 115.0;
  settings.maxIterations = 40;  // Ipopt keeps trying for long before it gives up
  int code = 0;
  const nlohmann::json j = optimised(settings, "infeasible", code);
  EXPECT_EQ(code, 4);
  EXPECT_NE(j["status"], "Solve_Succeeded");
  ASSERT_FALSE(j["binding"].empty());
  EXPECT_EQ(j["binding"][0]["name"], "C5+ RON");
}

// The constraint Jacobian as Ipopt receives it (the library's "J" for the
// tanks, coloured differences for the calculators, the constraints'
// gradients) against central differences of what Ipopt receives, at the base
// case and where Ipopt stops: a wrong entry is named by row and column.
TEST(FlowsheetOptimise, ConstraintJacobianAgreesWithCentralDifferences) {
  OptimiseSettings settings;
  settings.checkJacobian = true;
  settings.maxIterations = 2;
  int code = -1;
  const nlohmann::json j = optimised(settings, "audit", code);
  ASSERT_EQ(j["jacobian audits"].size(), 2u);
  for (const auto& a : j["jacobian audits"]) {
    EXPECT_GT(a["entries"].get<long>(), 20000) << a["at"];
    EXPECT_TRUE(a["disagreeing"].empty()) << a["at"] << ": " << a["disagreeing"].dump(1);
  }
}

// The margin as objective: the optimum meets KKT and earns more than the
// base case; a case without one of the prices is refused with that price named.
TEST(FlowsheetOptimise, MarginObjectiveFromTheCasesPrices) {
  OptimiseSettings settings;
  settings.objective = "margin";
  int code = -1;
  const nlohmann::json j = optimised(settings, "margin", code);
  ASSERT_EQ(code, 0) << j["status"];
  EXPECT_EQ(j["objective"]["name"], "margin (k per h)");
  EXPECT_GT(j["objective"]["optimum"].get<double>(), j["objective"]["base"].get<double>());
  EXPECT_LT(j["kkt"]["stationarity"].get<double>(), 1e-4) << j["kkt"]["worst column"];
  EXPECT_LT(j["kkt"]["feasibility"].get<double>(), 1e-5);

  host::data::Case c = host::data::builtinCase();
  c.prices.erase("lpg_per_t");
  host::Flowsheet sheet(c, kTanks, host::modelLibrary());
  BlockModel model(sheet.model(), sheet.model().allBlocks(), {});
  try {
    marginFunction(sheet, model);
    ADD_FAILURE() << "a missing price was not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("lpg_per_t"), std::string::npos) << e.what();
  }
}

// The optimiser's quantities are the summary's definitions: at the solution
// and at a point moved off it (every column shifted, so that a denominator
// taken as constant where it moves, or a coefficient from the wrong term,
// shows), each function's value is what the summary reports there, and its
// gradient is the central difference of its value.
TEST(FlowsheetOptimise, QuantitiesAreTheSummarysWithTheirGradients) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  ASSERT_TRUE(host::solveFlowsheet(sheet, host::RunOptions{}).solve.converged);
  BlockModel model(sheet.model(), sheet.model().allBlocks(), {});
  const FlowsheetQuantities q = flowsheetQuantities(sheet, model);
  std::vector<double> x = model.gather();
  for (std::size_t j = 0; j < x.size(); ++j) x[j] *= 1 + 0.01 * static_cast<double>(j % 7 + 1);
  model.scatter(x.data());
  const host::Summary s = host::summarise(sheet);
  const std::vector<std::pair<const Function*, double>> pairs = {
      {&q.c5plusLv, s.c5plusLv}, {&q.c5plusWt, s.c5plusWt}, {&q.hydrogenPurity, s.recyclePurity},
      {&q.hydrogenYield, s.hydrogenYield}, {&q.ron, s.ron}, {&q.mon, s.mon}, {&q.h2hc, s.h2hc},
      {&q.wallT[0], s.heaters[0].wallT}, {&q.wallT[2], s.heaters[2].wallT}, {&q.outletT[1], s.reactors[1].outletT},
      {&q.coke[0], s.reactors[0].coke}, {&q.coke[2], s.reactors[2].coke}};
  for (const auto& [f, reported] : pairs) {
    EXPECT_NEAR(f->value(x.data()), reported, 1e-12 * std::abs(reported)) << f->name;
    std::vector<double> g(f->columns.size());
    f->gradient(x.data(), g.data());
    for (std::size_t k = 0; k < f->columns.size(); ++k) {
      std::vector<double> up = x, down = x;
      const auto c = static_cast<std::size_t>(f->columns[k]);
      const double h = 1e-4 * std::max(std::abs(x[c]), 1.0);
      up[c] += h, down[c] -= h;
      const double differenced = (f->value(up.data()) - f->value(down.data())) / (2 * h);
      EXPECT_NEAR(g[k], differenced, 1e-6 * std::abs(differenced) + 1e-9)
          << f->name << " by " << model.columnName(f->columns[k]);
    }
  }
}

}  // namespace
}  // namespace reformer::optimise
