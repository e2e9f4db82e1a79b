// Tables as CSV and JSON.
#include "report/table.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace reformer::studies {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The middle row has text with both a comma and quotes, and a NaN; 0.1 and 1e-300 would lose
// digits in a fixed-decimal format.
Table sample() {
  Table t({{"T_in", "K"}, {"status", ""}, {"yield", "%"}});
  t.addRow({760.0, std::string("converged"), 0.1});
  t.addRow({770.0, std::string("failed: x, \"y\""), nan});
  t.addRow({780.0, std::string("converged"), 1e-300});
  return t;
}

TEST(Table, CsvKeepsUnitsTextAndEveryDigit) {
  std::ostringstream out;
  writeCsv(sample(), out);
  EXPECT_EQ(out.str(),
            "T_in (K),status,yield (%)\n"
            "760,converged,0.1\n"
            "770,\"failed: x, \"\"y\"\"\",nan\n"
            "780,converged,1e-300\n");
}

// The numbers are compared exactly, without a tolerance, because the written digits must read back
// as the same doubles.
TEST(Table, JsonRoundTripsNumbersAndWritesNullForNaN) {
  std::ostringstream out;
  writeJson(sample(), out);
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["columns"][2]["unit"], "%");
  EXPECT_EQ(j["rows"][0]["yield"].get<double>(), 0.1);
  EXPECT_EQ(j["rows"][2]["yield"].get<double>(), 1e-300);
  EXPECT_TRUE(j["rows"][1]["yield"].is_null());
  EXPECT_EQ(j["rows"][1]["status"], "failed: x, \"y\"");
}

// One cell against three columns must throw; the unknown column name is checked here too, since
// numbers finds its column through index.
TEST(Table, RowOfTheWrongWidthIsRefused) {
  Table t = sample();
  EXPECT_THROW(t.addRow({1.0}), std::invalid_argument);
  EXPECT_THROW(t.index("missing"), std::out_of_range);
}

}  // namespace
}  // namespace reformer::studies
