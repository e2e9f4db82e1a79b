// The summary's figures of a stream that is the solve's noise are not
// available: "n/a" in the printed summary, null in results.json, never a
// purity above 100 % or a yield of rounding errors; every other figure
// stays as computed.
#include "host/model_library.hpp"
#include "plant/flowsheet.hpp"
#include "report/results.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace reformer::host {
namespace {

// A stream made noise of the solve: a total of 1e-7 kmol/h with hydrogen
// above it and the light ends below zero (what a plant without a recycle
// leaves in the recycle's variables).
void makeNoise(Model& m, const Stream& s) {
  for (int i = 0; i < kSpecies; ++i) m[s.flow(i)] = 0;
  m[s.flow(0)] = 1.05e-7;
  int light = 0;
  for (int i = 1; i < kSpecies; ++i) light += data::network().species[static_cast<std::size_t>(i)].carbon <= 5;
  for (int i = 1; i < kSpecies; ++i)
    if (data::network().species[static_cast<std::size_t>(i)].carbon <= 5) m[s.flow(i)] = -0.05e-7 / light;
  m[s.total] = 1e-7;
}

struct Row {
  const char* name;
  std::vector<Stream Flowsheet::*> noise;  // the streams made noise
  std::vector<std::string> absent;         // results.json's products not available
};

const std::vector<std::string> kProducts{"C5+ LV %",      "C5+ wt %",  "C5+ RON", "C5+ MON", "recycle H2 purity",
                                         "H2 yield", "aromatics in feed wt %", "aromatics in reformate wt %"};

TEST(AbsentQuantities, AFigureOfANoiseStreamIsNotAvailableAndTheRestStand) {
  Flowsheet sheet(data::builtinCase(), 2, modelLibrary());
  const RunResult run = solveFlowsheet(sheet, RunOptions{});
  ASSERT_TRUE(run.solve.converged);
  const std::vector<double> solved = sheet.model().x();
  const nlohmann::json good = resultsJson(sheet, summarise(sheet), run)["products"];
  const std::vector<Row> rows{
      {"none", {}, {}},
      {"recycle", {&Flowsheet::recycle}, {"recycle H2 purity"}},
      {"net gas", {&Flowsheet::netGas}, {"H2 yield"}},
      {"reformate", {&Flowsheet::liquid}, {"aromatics in reformate wt %"}},
      {"both products",
       {&Flowsheet::liquid, &Flowsheet::netGas},
       {"C5+ LV %", "C5+ wt %", "C5+ RON", "C5+ MON", "H2 yield", "aromatics in reformate wt %"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("noise: ") + row.name);
    sheet.model().x() = solved;
    bool product = false;
    for (Stream Flowsheet::*s : row.noise) {
      makeNoise(sheet.model(), sheet.*s);
      product |= s != &Flowsheet::recycle;
    }
    const Summary summary = summarise(sheet);
    const nlohmann::json products = resultsJson(sheet, summary, run)["products"];
    for (const std::string& name : kProducts) {
      const bool absent = std::find(row.absent.begin(), row.absent.end(), name) != row.absent.end();
      if (absent) {
        EXPECT_TRUE(products[name].is_null()) << name << " is " << products[name];
      } else {
        ASSERT_TRUE(products[name].is_number()) << name;
        const double v = products[name], healthy = good[name];
        // Figures of other streams are those of the healthy plant; the
        // C5+ yields are of both products, the lesser one left.
        if (!product || (name != "C5+ LV %" && name != "C5+ wt %")) {
          EXPECT_EQ(v, healthy) << name;
        }
        EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 110) << name << " is " << v;
      }
    }
    testing::internal::CaptureStdout();
    printSummary(summary, run);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("n/a") != std::string::npos, !row.absent.empty()) << printed;
    EXPECT_EQ(printed.find("nan"), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace reformer::host
