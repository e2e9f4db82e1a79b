// Pictures drawn from a table: what they draw, their texts made safe, their
// ticks, and the data each is written with.
#include "report/plot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

namespace reformer::plot {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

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
    for (auto p = svg.find(what); p != std::string::npos; p = svg.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<polyline"), 3u) << "RON in two pieces around its NaN, MON in one";
  EXPECT_NE(svg.find(">T_in / K<"), std::string::npos);
  EXPECT_NE(svg.find(">octane / -<"), std::string::npos);
  EXPECT_NE(svg.find(">case A: octane (sweep.csv)<"), std::string::npos);
  EXPECT_NE(svg.find(">MON<"), std::string::npos);
  EXPECT_THROW(linePlot(t, {{{"T_in", "MOTOR", ""}}, "", "", ""}), std::out_of_range);
}

// Names, labels and the caption holding & < > " stand escaped; the ticks
// fall on round values (not the data's 0.599992) and the y label stays left
// of the widest tick label; the CSV beside the picture holds the drawn
// columns only, each once, and the caption names it.
TEST(Plot, WritesEscapedTextRoundTicksAndItsDataBeside) {
  Table t({{"x <&>", "-"}, {"y \"1\"", "K"}, {"unused", ""}, {"y2", "K"}});
  t.addRow({0.0, 0.599992, 1.0, 0.6});
  t.addRow({1.0, 0.600008, 2.0, 0.6});
  const std::string dir = (std::filesystem::temp_directory_path() / "reformer-plot-test").string();
  std::filesystem::create_directories(dir);
  writePicture(t, {{{"x <&>", "y \"1\"", "A&B <one>"}, {"x <&>", "y2", ""}}, "", "", "case \"A&B\" <test>"},
               dir + "/picture.svg");
  std::ifstream in(dir + "/picture.svg");
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find(">x &lt;&amp;&gt; / -<"), std::string::npos);
  EXPECT_NE(svg.find(">y &quot;1&quot; / K<"), std::string::npos);
  EXPECT_NE(svg.find(">A&amp;B &lt;one&gt;<"), std::string::npos);
  EXPECT_NE(svg.find(">case &quot;A&amp;B&quot; &lt;test&gt; (from picture.csv)<"), std::string::npos);
  EXPECT_EQ(svg.find("&B"), std::string::npos);

  const std::regex tick("text-anchor=\"end\">([^<]*)<");
  std::size_t widest = 0, ticks = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it, ++ticks) {
    const std::string text = (*it)[1];
    EXPECT_EQ(text.size(), std::string("0.599995").size()) << text;
    EXPECT_TRUE(text.back() == '0' || text.back() == '5') << text;
    widest = std::max(widest, text.size());
  }
  EXPECT_GE(ticks, 3u);
  std::smatch area;
  ASSERT_TRUE(std::regex_search(svg, area, std::regex("<rect x=\"([0-9.]+)\"")));
  EXPECT_GT(std::stod(area[1]) - 6 - 7.0 * static_cast<double>(widest), 26.0) << "tick labels run into the y label";

  std::ifstream csv(dir + "/picture.csv");
  std::stringstream data;
  data << csv.rdbuf();
  EXPECT_EQ(data.str(), "x <&> (-),\"y \"\"1\"\" (K)\",y2 (K)\n0,0.599992,0.6\n1,0.600008,0.6\n");
}

}  // namespace
}  // namespace reformer::plot
