// The loop's pressures as one chain: how a case gives it, that R1's inlet
// pressure is the flowsheet's one pressure that is data, and that the
// optimiser and a sweep, moving it, move the whole loop with it.
#include "optimise_commands.hpp"

#include <host/model_library.hpp>
#include <reformer_host_data/case.hpp>
#include <studies/flowsheet_sweep.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace reformer::optimise {
namespace {

namespace data = host::data;
using host::Flowsheet;
using nlohmann::ordered_json;

constexpr int kTanks = 3;
// The chain's links are linear rows: solved, they hold to the rounding of
// their sums.
constexpr double kLinked = 1e-9;  // bar

// The pressures of `sheet` as the chain makes them: each interheater's outlet
// its reactor's outlet less the reactor's drop; the separator R3's outlet less
// R3's drop and the effluent train's; its liquid, the net gas and the recycle
// at its pressure; the mixer at R1's inlet, lifted there by the compressor.
void expectChain(const Flowsheet& sheet, const std::string& where) {
  SCOPED_TRACE(where);
  const host::Model& m = sheet.model();
  const data::Case& c = sheet.caseData();
  for (std::size_t n = 1; n < 3; ++n)
    EXPECT_NEAR(m[sheet.heaters[n].out.pressure], m[sheet.reactors[n - 1].outlet().pressure] - c.pressureDrop[n - 1],
                kLinked) << sheet.heaters[n].name;
  const double separator = m[sheet.vapour.pressure];
  EXPECT_NEAR(separator, m[sheet.reactors[2].outlet().pressure] - c.pressureDrop[2] - c.effluentTrainDrop, kLinked);
  for (const host::Stream* s : {&sheet.liquid, &sheet.netGas, &sheet.recycle}) EXPECT_EQ(m[s->pressure], separator);
  EXPECT_EQ(m[sheet.mixed.pressure], m[sheet.heaters[0].out.pressure]);
  EXPECT_NEAR(m[sheet.compressorRatio] * separator, m[sheet.mixed.pressure], kLinked);
  EXPECT_GE(m[sheet.compressorRatio], 1.0);
}

// A solved flowsheet: the chain holds, and the flash is taken at its
// pressure, V_i / V = K_i(P) L_i / L.
void expectSolvedChain(const Flowsheet& sheet, const std::string& where) {
  expectChain(sheet, where);
  SCOPED_TRACE(where);
  const host::Model& m = sheet.model();
  const double separator = m[sheet.vapour.pressure];
  for (int i : {0, 3, 4}) {  // H2, propane, the butanes: light enough to be in both phases
    const double K = sheet.separatorK[static_cast<std::size_t>(i)].at(separator);
    const double y = m[sheet.vapour.flow(i)] / m[sheet.vapour.total];
    const double x = m[sheet.liquid.flow(i)] / m[sheet.liquid.total];
    EXPECT_NEAR(y / (K * x), 1.0, 1e-8) << "species " << i;
  }
}

// A case's pressures given at R1's inlet, at the separator, at both
// (agreeing), or as cases gave them before the effluent train's drop was a
// field: each reads as the same chain.
TEST(LoopPressure, CaseGivesItsAnchorOnceAndTheReaderFillsInTheOther) {
  struct Row {
    const char* form;
    std::function<void(ordered_json&)> change;
  };
  const Row rows[] = {
      {"at R1's inlet", [](ordered_json&) {}},
      {"at the separator", [](ordered_json& j) {
         j["reactors"].erase("inlet_pressure_bar");
         j["separator"]["pressure_bar"] = 12.0;
       }},
      {"at both, agreeing", [](ordered_json& j) { j["separator"]["pressure_bar"] = 12.0; }},
      {"at both, without the effluent train's drop", [](ordered_json& j) {
         j["separator"].erase("effluent_train_drop_bar");
         j["separator"]["pressure_bar"] = 12.0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    ordered_json j = ordered_json::parse(data::caseToJson(data::builtinCase()));
    row.change(j);
    const data::Case c = data::parseCase(j.dump());
    EXPECT_NEAR(c.inletPressure, 15.0, 1e-12);
    EXPECT_NEAR(c.separatorPressure, 12.0, 1e-12);
    EXPECT_NEAR(c.effluentTrainDrop, 1.2, 1e-12);
    EXPECT_EQ(c.pressureDrop, (std::array<double, 3>{0.5, 0.6, 0.7}));
  }
}

// Of the flowsheet's pressures only the feed's and R1's inlet are data; every
// other one is defined by an equation, and the built flowsheet holds the chain.
TEST(LoopPressure, R1InletIsTheLoopsOnlyPressureThatIsData) {
  Flowsheet sheet(data::builtinCase(), 1, host::modelLibrary());
  const host::Model& m = sheet.model();
  std::set<int64_t> defined;
  for (const auto& b : m.blocks())
    for (int64_t v : b->defines()) defined.insert(v);
  std::set<std::string> given;
  for (int64_t v = 0; v < m.size(); ++v) {
    const std::string& name = m.info(v).name;
    const bool pressure = name.ends_with(".P") || name.ends_with(".P out");
    if (pressure && !defined.contains(v)) given.insert(name);
  }
  EXPECT_EQ(given, (std::set<std::string>{"feed.P", "charge heater.P out"}));
  EXPECT_EQ(m[sheet.vapour.pressure], 12.0);
  EXPECT_EQ(m[sheet.compressorRatio], 1.25);
  expectChain(sheet, "as built");
}

// The optimiser's pressure decision is R1's inlet alone; at its optimum the
// separator is R3's outlet less the drops, wherever the decision went.
TEST(LoopPressure, OptimumKeepsTheSeparatorOnTheChain) {
  const data::Case c = data::builtinCase();
  Flowsheet sheet(c, kTanks, host::modelLibrary());
  const std::string dir = (std::filesystem::temp_directory_path() / "reformer-optimise-test-loop-pressure").string();
  ASSERT_EQ(runOptimise(sheet, OptimiseSettings{}, dir, true), 0);
  const host::Model& m = sheet.model();
  const double inlet = m[sheet.heaters[0].out.pressure];
  EXPECT_GT(std::abs(inlet - c.inletPressure), 0.1) << "the pressure decision did not move";
  EXPECT_NEAR(m[sheet.vapour.pressure],
              inlet - c.pressureDrop[0] - c.pressureDrop[1] - c.pressureDrop[2] - c.effluentTrainDrop, kLinked);
  expectSolvedChain(sheet, "at the optimum");
}

// A sweep of R1's inlet pressure moves the separator with it, point by point.
TEST(LoopPressure, SweepOfTheInletPressureMovesTheSeparator) {
  const data::Case c = data::builtinCase();
  Flowsheet sheet(c, kTanks, host::modelLibrary());
  studies::FlowsheetSweepOptions o;
  o.variable = "charge heater.P out";
  o.from = 15, o.to = 10, o.steps = 2;
  int points = 0;
  o.onPoint = [&](const auto&) {
    const double inlet = sheet.model()[sheet.heaters[0].out.pressure];
    EXPECT_NEAR(inlet, 15 - 2.5 * points, 1e-12);
    EXPECT_NEAR(sheet.model()[sheet.vapour.pressure], inlet - 3.0, kLinked);
    expectSolvedChain(sheet, "at " + std::to_string(inlet) + " bar");
    ++points;
  };
  const studies::SweepTables t = studies::flowsheetSweep(sheet, o, nullptr);
  EXPECT_TRUE(t.result.complete);
  EXPECT_EQ(points, 3);
}

}  // namespace
}  // namespace reformer::optimise
