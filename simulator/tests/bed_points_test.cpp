// Every point along the beds in the results: its species flows in
// results.json and profiles.csv account for its total, the last point is
// R3's outlet, and Q/K is formed from the point's partial pressures in the
// units of the model's K, so that the net rate runs forward exactly where
// Q/K is below 1.
#include "host/model_library.hpp"
#include "plant/flowsheet.hpp"
#include "report/equilibrium.hpp"
#include "report/results.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {
namespace {

namespace fs = std::filesystem;

class BedPoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheet_ = new Flowsheet(data::builtinCase(), 2, modelLibrary());
    run_ = new RunResult(solveFlowsheet(*sheet_, RunOptions{}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete sheet_;
  }
  static const Flowsheet& sheet() { return *sheet_; }
  static const RunResult& run() { return *run_; }

  // R3's outlet stream: its flows in the network's order.
  static std::vector<double> outletFlows() {
    const Stream& out = sheet().reactors.back().outlet();
    std::vector<double> flows;
    for (int i = 0; i < kSpecies; ++i) flows.push_back(sheet().model()[out.flow(i)]);
    return flows;
  }

 private:
  static inline Flowsheet* sheet_ = nullptr;
  static inline RunResult* run_ = nullptr;
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

TEST_F(BedPoints, ResultsJsonCarriesEveryPointsFlowsAndEndsAtR3sOutlet) {
  ASSERT_TRUE(run().solve.converged);
  const nlohmann::json profiles = resultsJson(sheet(), summarise(sheet()), run())["profiles"];
  const data::Network& net = data::network();
  // Each reactor's inlet, then the points along its bed, in flow order.
  std::vector<std::pair<std::string, int>> expected;
  for (const Reactor& r : sheet().reactors)
    for (int point = 0; point <= static_cast<int>(r.tanks.size()); ++point) expected.emplace_back(r.name, point);
  ASSERT_EQ(profiles.size(), expected.size());
  double position = 0;
  for (std::size_t n = 0; n < profiles.size(); ++n) {
    const nlohmann::json& p = profiles[n];
    EXPECT_EQ(p["reactor"], expected[n].first);
    EXPECT_EQ(p["tank"], expected[n].second);
    EXPECT_GE(p["catalyst"].get<double>(), position);
    position = p["catalyst"].get<double>();
    ASSERT_EQ(p["flows"].size(), static_cast<std::size_t>(kSpecies));
    double sum = 0;
    for (const data::Species& s : net.species) sum += p["flows"][s.name].get<double>();
    EXPECT_NEAR(sum, p["total"].get<double>(), 1e-9 * p["total"].get<double>()) << n;
  }
  EXPECT_NEAR(position, sheet().caseData().catalyst, 1e-9 * position);
  const std::vector<double> outlet = outletFlows();
  for (std::size_t i = 0; i < outlet.size(); ++i)
    EXPECT_EQ(profiles.back()["flows"][net.species[i].name].get<double>(), outlet[i]) << net.species[i].name;
}

TEST_F(BedPoints, ProfilesCsvCarriesEveryPointsFlowsAndEndsAtR3sOutlet) {
  ASSERT_TRUE(run().solve.converged);
  const fs::path path =
      fs::temp_directory_path() / ("reformer-host-bed-points-" + std::to_string(::getpid()) + ".csv");
  writeProfilesCsv(profiles(sheet()), path.string());
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const std::vector<std::string> head = split(line);
  std::vector<std::size_t> flowColumns;
  std::size_t totalColumn = 0;
  for (std::size_t k = 0; k < head.size(); ++k) {
    if (head[k] == "F_total_kmol_h")
      totalColumn = k;
    else if (head[k].starts_with("F_"))
      flowColumns.push_back(k);
  }
  ASSERT_EQ(flowColumns.size(), static_cast<std::size_t>(kSpecies));
  const data::Network& net = data::network();
  for (std::size_t i = 0; i < flowColumns.size(); ++i)
    EXPECT_EQ(head[flowColumns[i]], "F_" + net.species[i].name + "_kmol_h");
  std::vector<std::string> last;
  int rows = 0;
  while (std::getline(in, line)) {
    last = split(line);
    ASSERT_EQ(last.size(), head.size()) << line;
    double sum = 0;
    for (std::size_t k : flowColumns) sum += std::strtod(last[k].c_str(), nullptr);
    const double total = std::strtod(last[totalColumn].c_str(), nullptr);
    EXPECT_NEAR(sum, total, 1e-9 * total) << line;
    ++rows;
  }
  fs::remove(path);
  EXPECT_EQ(rows, static_cast<int>(bedPoints(sheet()).size()));
  EXPECT_EQ(last[0], "R3");
  const std::vector<double> outlet = outletFlows();
  for (std::size_t i = 0; i < outlet.size(); ++i)
    EXPECT_EQ(std::strtod(last[flowColumns[i]].c_str(), nullptr), outlet[i]) << net.species[i].name;
}

// Q by partial pressures, one reaction of each change in moles, at R3's
// outlet: p_products / p_reactant with p = y P.
TEST_F(BedPoints, QuotientIsTheProductOfPartialPressuresInBarToTheChangeInMoles) {
  ASSERT_TRUE(run().solve.converged);
  const data::Network& net = data::network();
  const BedPoint last = bedPoints(sheet()).back();
  auto p = [&](const char* species) {
    return last.flows[static_cast<std::size_t>(net.find(species) - 1)] / last.total * last.P;
  };
  struct Case {
    const char* reaction;
    double quotient;
  };
  const Case cases[] = {
      {"nP_7 <-> P1_7", p("P1_7") / p("nP_7")},
      {"N5_7 <-> N6_7", p("N6_7") / p("N5_7")},
      {"nP_7 <-> N5_7 + H2", p("N5_7") * p("H2") / p("nP_7")},
      {"N6_7 <-> A_7 + 3 H2", p("A_7") * p("H2") * p("H2") * p("H2") / p("N6_7")},
  };
  for (const Case& c : cases) {
    const Approach* found = nullptr;
    for (const Approach& a : last.reversible)
      if (net.reactions[static_cast<std::size_t>(a.reaction)].name == c.reaction) found = &a;
    ASSERT_NE(found, nullptr) << c.reaction;
    EXPECT_NEAR(found->quotient, c.quotient, 1e-12 * c.quotient) << c.reaction;
    EXPECT_NEAR(found->ratio, c.quotient / found->equilibrium, 1e-12 * found->ratio) << c.reaction;
  }
}

// The library's rate of a reversible step vanishes at its equilibrium: the
// net rate at a point along a bed runs forward exactly where Q/K < 1 (beyond
// the solve's noise near 1), for every reversible reaction.
TEST_F(BedPoints, NetRateRunsForwardExactlyWhereQOverKIsBelowOne) {
  ASSERT_TRUE(run().solve.converged);
  const data::Network& net = data::network();
  for (const BedPoint& p : bedPoints(sheet())) {
    if (p.point == 0) continue;
    for (const Approach& a : p.reversible) {
      const data::Reaction& r = net.reactions[static_cast<std::size_t>(a.reaction)];
      if (std::abs(std::log(a.ratio)) < 1e-6) continue;
      EXPECT_EQ(a.rate > 0, a.ratio < 1) << p.reactor << " point " << p.point << " " << r.name << " Q/K " << a.ratio
                                         << " rate " << a.rate;
    }
  }
}

}  // namespace
}  // namespace reformer::host
