#include "plot.hpp"

#include "output_file.hpp"

#include "support/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace reformer::plot {

namespace {

// The plot area; the margins around it grow with the tick labels and the legend.
constexpr double plotWidth = 450, plotHeight = 330, top = 30, bottom = 80;
// Width of one character of the 12 px sans-serif text, a little generous.
constexpr double charWidth = 7;
const char* const colours[] = {"#c0392b", "#2471a3", "#28b463", "#8e44ad", "#d68910", "#17a589", "#566573"};

std::string axisLabel(const Column& c) { return c.unit.empty() ? c.name : c.name + " / " + c.unit; }

// A tick spacing of 1, 2 or 5 times a power of ten giving about five intervals.
double tickStep(double span) {
  const double raw = span / 5, decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * decade) return m * decade;
  return 10 * decade;
}

std::string tickText(double v, double step) {
  char buffer[32];
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 8);
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::abs(v) < 1e-12 * step ? 0.0 : v);
  return buffer;
}

struct Tick {
  double value;
  std::string text;
};
std::vector<Tick> ticks(double from, double to) {
  const double step = tickStep(to - from);
  std::vector<Tick> out;
  for (double v = std::ceil(from / step) * step; v <= to + 1e-9 * step; v += step) out.push_back({v, tickText(v, step)});
  return out;
}

double textWidth(const std::string& s) { return charWidth * static_cast<double>(s.size()); }

}  // namespace

std::string linePlot(const Table& table, const Layout& layout) {
  if (layout.series.empty()) throw std::invalid_argument("a plot needs a series");
  struct Line {
    std::string label;
    std::vector<std::vector<std::pair<double, double>>> pieces;
  };
  std::vector<Line> lines;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const Series& s : layout.series) {
    const std::vector<double> xs = table.numbers(s.x), ys = table.numbers(s.y);
    Line line{s.label.empty() ? s.y : s.label, {{}}};
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
        if (!line.pieces.back().empty()) line.pieces.emplace_back();
        continue;
      }
      line.pieces.back().push_back({xs[i], ys[i]});
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    lines.push_back(std::move(line));
  }
  if (!(x0 <= x1)) x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // nothing finite to draw
  if (x1 == x0) x0 -= 0.5 * std::max(std::abs(x0), 1.0), x1 += 0.5 * std::max(std::abs(x1), 1.0);
  if (y1 == y0) y0 -= 0.5 * std::max(std::abs(y0), 1.0), y1 += 0.5 * std::max(std::abs(y1), 1.0);
  const double pad = 0.05 * (y1 - y0);
  y0 -= pad, y1 += pad;
  const std::vector<Tick> xTicks = ticks(x0, x1), yTicks = ticks(y0, y1);

  // The y label's line is centred 20 px from the left edge; the tick labels
  // end 6 px left of the axis and start at least 12 px right of that line.
  double widest = 0, longest = 0;
  for (const Tick& t : yTicks) widest = std::max(widest, textWidth(t.text));
  for (const Line& l : lines) longest = std::max(longest, textWidth(l.label));
  const double left = std::max(70.0, 20 + 6 + 12 + 6 + widest), right = std::max(120.0, 42 + longest + 12);
  const double width = left + plotWidth + right, height = top + plotHeight + bottom;
  auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * plotWidth; };
  auto Y = [&](double y) { return top + plotHeight - (y - y0) / (y1 - y0) * plotHeight; };

  const std::string xLabel = layout.xLabel.empty() ? axisLabel(table.columns()[table.index(layout.series[0].x)])
                                                 : layout.xLabel;
  const std::string yLabel = layout.yLabel.empty() ? axisLabel(table.columns()[table.index(layout.series[0].y)])
                                                 : layout.yLabel;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotWidth << "\" height=\"" << plotHeight
    << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double axis = top + plotHeight;
  for (const Tick& t : xTicks)
    o << "<line x1=\"" << X(t.value) << "\" x2=\"" << X(t.value) << "\" y1=\"" << axis << "\" y2=\"" << axis + 5
      << "\" stroke=\"black\"/>\n<text x=\"" << X(t.value) << "\" y=\"" << axis + 18 << "\" text-anchor=\"middle\">"
      << t.text << "</text>\n";
  for (const Tick& t : yTicks)
    o << "<line x1=\"" << left << "\" x2=\"" << left + plotWidth << "\" y1=\"" << Y(t.value) << "\" y2=\""
      << Y(t.value) << "\" stroke=\"#ddd\"/>\n<text x=\"" << left - 6 << "\" y=\"" << Y(t.value) + 4
      << "\" text-anchor=\"end\">" << t.text << "</text>\n";
  o << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << axis + 38 << "\" text-anchor=\"middle\">"
    << support::xmlEscaped(xLabel) << "</text>\n"
    << "<text transform=\"translate(20," << top + plotHeight / 2 << ") rotate(-90)\" text-anchor=\"middle\">"
    << support::xmlEscaped(yLabel) << "</text>\n"
    << "<text x=\"" << left << "\" y=\"" << height - 14 << "\" font-size=\"11\">" << support::xmlEscaped(layout.caption)
    << "</text>\n";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const char* colour = colours[k % std::size(colours)];
    for (const auto& piece : lines[k].pieces) {
      if (piece.empty()) continue;
      o << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
      for (auto [x, y] : piece) o << X(x) << "," << Y(y) << " ";
      o << "\"/>\n";
    }
    const double ly = top + 16 + 18.0 * static_cast<double>(k), lx = left + plotWidth;
    o << "<line x1=\"" << lx + 12 << "\" x2=\"" << lx + 36 << "\" y1=\"" << ly << "\" y2=\"" << ly << "\" stroke=\""
      << colour << "\" stroke-width=\"2\"/>\n<text x=\"" << lx + 42 << "\" y=\"" << ly + 4 << "\">"
      << support::xmlEscaped(lines[k].label) << "</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

Table plotted(const Table& table, const Layout& layout) {
  std::vector<std::size_t> picked;
  for (const Series& s : layout.series)
    for (const std::string* name : {&s.x, &s.y}) {
      const std::size_t c = table.index(*name);
      if (std::find(picked.begin(), picked.end(), c) == picked.end()) picked.push_back(c);
    }
  std::vector<Column> columns;
  for (std::size_t c : picked) columns.push_back(table.columns()[c]);
  Table out(std::move(columns));
  for (const auto& row : table.rows()) {
    std::vector<Table::Cell> cells;
    for (std::size_t c : picked) cells.push_back(row[c]);
    out.addRow(std::move(cells));
  }
  return out;
}

void writePicture(const Table& table, const Layout& layout, const std::string& path) {
  const std::filesystem::path csv = std::filesystem::path(path).replace_extension(".csv");
  studies::writeCsv(plotted(table, layout), csv.string());
  Layout captioned = layout;
  captioned.caption += (layout.caption.empty() ? "(from " : " (from ") + csv.filename().string() + ")";
  output::writeFile(path, linePlot(table, captioned));
}

}  // namespace reformer::plot
