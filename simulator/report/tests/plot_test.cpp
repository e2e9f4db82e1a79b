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

std::vector<std::string> tickTexts(const std::string& svg, const std::string& axis) {
  const std::regex tick("class=\"" + axis + "-tick\"[^>]*>([^<]*)<");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

std::size_t occurrences(const std::string& svg, const std::string& what) {
  std::size_t n = 0;
  for (auto p = svg.find(what); p != std::string::npos; p = svg.find(what, p + 1)) ++n;
  return n;
}

// Four tanks read as four points: every point carries a marker. Iterations
// tick in whole numbers; a mole fraction's axis stops at zero; a decade axis
// ticks at powers of ten and drops what is not positive; marks and labelled
// points stand where they are asked, escaped.
TEST(Plot, MarkersWholeTicksZeroFloorDecadesMarksAndPoints) {
  Table t({{"iteration", "-"}, {"x", "-"}, {"inf", "-"}});
  t.addRow({0.0, 0.001, 3e-1});
  t.addRow({1.0, 0.2, 2e-3});
  t.addRow({2.0, 0.4, 0.0});
  t.addRow({3.0, 0.5, 4e-7});
  const std::string linear = linePlot(t, {{{"iteration", "x", ""}}, "", "", "",
                                          {{0.0, "R1"}, {2.0, "R2 & <R3>"}, {9.0, "outside"}},
                                          {{1.0, 0.2, "base"}, {3.0, 0.5, "optimum"}}});
  EXPECT_EQ(occurrences(linear, "<circle"), 4u + 2u) << "a marker per point and one per labelled point";
  EXPECT_EQ(tickTexts(linear, "x"), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(tickTexts(linear, "y").front(), "0.0") << "not padded below zero";
  EXPECT_NE(linear.find(">R2 &amp; &lt;R3&gt;<"), std::string::npos);
  EXPECT_EQ(linear.find(">outside<"), std::string::npos) << "a mark beyond the data is not drawn";
  EXPECT_EQ(occurrences(linear, "stroke-dasharray"), 2u);
  EXPECT_NE(linear.find(">optimum<"), std::string::npos);

  Layout decades{{{"iteration", "inf", ""}}, "", "", ""};
  decades.logY = true;
  const std::string log = linePlot(t, decades);
  EXPECT_EQ(tickTexts(log, "y"), (std::vector<std::string>{"1e-07", "1e-06", "1e-05", "0.0001", "0.001", "0.01", "0.1", "1"}));
  EXPECT_EQ(occurrences(log, "<polyline"), 2u) << "the zero breaks the line";
}

}  // namespace
}  // namespace reformer::plot
