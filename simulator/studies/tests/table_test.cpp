// Tables as CSV and JSON, and plots drawn from them.
#include "plot.hpp"
#include "table.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace reformer::studies {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Each row holds a case the writers must get right: a plain decimal, text with both a comma and
// quotes beside a NaN, and a magnitude that fixed-point output would round to zero.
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

TEST(Table, JsonRoundTripsNumbersAndWritesNullForNaN) {
  std::ostringstream out;
  writeJson(sample(), out);
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["columns"][2]["unit"], "%");
  // Exact comparison is intended: the text has to carry enough digits for the parser to recover
  // the same double.
  EXPECT_EQ(j["rows"][0]["yield"].get<double>(), 0.1);
  EXPECT_EQ(j["rows"][2]["yield"].get<double>(), 1e-300);
  EXPECT_TRUE(j["rows"][1]["yield"].is_null());
  EXPECT_EQ(j["rows"][1]["status"], "failed: x, \"y\"");
}

TEST(Table, RowOfTheWrongWidthIsRefused) {
  Table t = sample();
  // One value for three columns is refused, and an unknown name raises a different exception type
  // from a wrong width.
  EXPECT_THROW(t.addRow({1.0}), std::invalid_argument);
  EXPECT_THROW(t.index("missing"), std::out_of_range);
}

// The picture comes from the table: a NaN breaks the line, the axes carry
// the columns' names and units, the caption and legend are there.
TEST(Plot, DrawsTheTablesColumnsWithUnitsCaptionAndLegend) {
  Table t({{"T_in", "K"}, {"RON", "-"}, {"MON", "-"}});
  t.addRow({760.0, 95.0, 85.0});
  t.addRow({770.0, nan, 86.0});
  t.addRow({780.0, 97.0, 87.0});
  t.addRow({790.0, 98.0, 88.0});
  const std::string svg =
      linePlot(t, {{{"T_in", "RON", "RON"}, {"T_in", "MON", ""}}, "", "octane / -", "case A: octane (sweep.csv)"});
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so n counts the occurrences of the tag in
    // the whole drawing.
    for (auto p = svg.find(what); p != std::string::npos; p = svg.find(what, p + 1)) ++n;
    return n;
  };
  // The NaN at 770 leaves RON the single point at 760 and the pair 780 to 790, so even a lone
  // point gets its own polyline: 2 + 1 = 3.
  EXPECT_EQ(count("<polyline"), 3u) << "RON in two pieces around its NaN, MON in one";
  EXPECT_NE(svg.find(">T_in / K<"), std::string::npos);
  // The enclosing angle brackets pin the whole text of an element, so a longer label containing
  // these words would not match.
  EXPECT_NE(svg.find(">octane / -<"), std::string::npos);
  EXPECT_NE(svg.find(">case A: octane (sweep.csv)<"), std::string::npos);
  EXPECT_NE(svg.find(">MON<"), std::string::npos);
  EXPECT_THROW(linePlot(t, {{{"T_in", "MOTOR", ""}}, "", "", ""}), std::out_of_range);
}

}  // namespace
}  // namespace reformer::studies
