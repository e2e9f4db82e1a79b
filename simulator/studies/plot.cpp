/*
 * Draws columns of a Table as one SVG text: it first collects the finite points and their extent,
 * then settles the axis ranges, and last writes frame, ticks, labels, curves and legend. Values
 * come through Table::numbers, so a text cell reads as NaN and breaks a curve just as a missing
 * result does. The two pixel maps read the ranges by reference, so the ranges must be final before
 * anything is drawn. The file variant writes the same text that the string variant returns.
 */
#include "plot.hpp"

#include "support/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace reformer::studies {

namespace {

// The margins leave a plot area of 450 by 330 pixels. The wide right margin holds the legend, the
// bottom one the tick texts, the x label and the caption.
constexpr double width = 720, height = 440, left = 90, right = 180, top = 30, bottom = 80;
const char* const colours[] = {"#c0392b", "#2471a3", "#28b463", "#8e44ad", "#d68910", "#17a589", "#566573"};

std::string axisLabel(const Column& c) { return c.unit.empty() ? c.name : c.name + " / " + c.unit; }


// A tick spacing of 1, 2 or 5 times a power of ten giving about five intervals.
double tickStep(double span) {
  // The span must be positive for the logarithm. A span of 3 gives raw 0.6 and decade 0.1; 0.1,
  // 0.2 and 0.5 are all too small, so the step is 1.
  const double raw = span / 5, decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * decade) return m * decade;
  return 10 * decade;
}

std::string tickText(double v, double step) {
  char buffer[32];
  // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 has floor(log10) = -1 and
  // gets one, a step of 20 would get -1 and is clamped to none.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 8);
  // Summed steps can miss zero by a rounding error, and ceil can return negative zero; both would
  // print with a minus sign or stray digits' sign, so they are replaced by plain 0.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::abs(v) < 1e-12 * step ? 0.0 : v);
  return buffer;
}

}  // namespace

std::string linePlot(const Table& table, const PlotLayout& layout) {
  if (layout.series.empty()) throw std::invalid_argument("a plot needs a series");
  struct Line {
    std::string label;
    std::vector<std::vector<std::pair<double, double>>> pieces;
  };
  std::vector<Line> lines;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const PlotSeries& s : layout.series) {
    const std::vector<double> xs = table.numbers(s.x), ys = table.numbers(s.y);
    // A line starts with one empty piece, so that back() is valid for the first row.
    Line line{s.label.empty() ? s.y : s.label, {{}}};
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
        // A new piece is opened only after a non-empty one, so a run of missing rows makes a
        // single gap and only the last piece can be empty.
        if (!line.pieces.back().empty()) line.pieces.emplace_back();
        continue;
      }
      line.pieces.back().push_back({xs[i], ys[i]});
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    lines.push_back(std::move(line));
  }
  // With no finite point the extents are still +infinity and -infinity, and the maps below would
  // give NaN; a unit square stands in.
  if (!(x0 <= x1)) x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // nothing finite to draw
  // A single value has no span to divide by, so it is widened by half its size, at least 0.5 each
  // way: 4 becomes 2 to 6, and 0 becomes -0.5 to 0.5.
  if (x1 == x0) x0 -= 0.5 * std::max(std::abs(x0), 1.0), x1 += 0.5 * std::max(std::abs(x1), 1.0);
  if (y1 == y0) y0 -= 0.5 * std::max(std::abs(y0), 1.0), y1 += 0.5 * std::max(std::abs(y1), 1.0);
  // Only y is padded, by 5% at each end; curves may touch the left and right edges of the frame.
  const double pad = 0.05 * (y1 - y0);
  y0 -= pad, y1 += pad;
  auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * (width - left - right); };
  // SVG's y grows downwards, hence the subtraction: y0 lands at pixel 360 and y1 at pixel 30.
  auto Y = [&](double y) { return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom); };

  const std::string xLabel = layout.xLabel.empty() ? axisLabel(table.columns()[table.index(layout.series[0].x)])
                                                 : layout.xLabel;
  const std::string yLabel = layout.yLabel.empty() ? axisLabel(table.columns()[table.index(layout.series[0].y)])
                                                 : layout.yLabel;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << width - left - right << "\" height=\""
    << height - top - bottom << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double xs = tickStep(x1 - x0), ys = tickStep(y1 - y0);
  // Ticks start at the first multiple of the step inside the range. The slack keeps the last one:
  // for 0 to 0.3 the step is 0.1, and three additions give slightly more than 0.3.
  for (double v = std::ceil(x0 / xs) * xs; v <= x1 + 1e-9 * xs; v += xs)
    o << "<line x1=\"" << X(v) << "\" x2=\"" << X(v) << "\" y1=\"" << height - bottom << "\" y2=\""
      << height - bottom + 5 << "\" stroke=\"black\"/>\n<text x=\"" << X(v) << "\" y=\"" << height - bottom + 18
      << "\" text-anchor=\"middle\">" << tickText(v, xs) << "</text>\n";
  for (double v = std::ceil(y0 / ys) * ys; v <= y1 + 1e-9 * ys; v += ys)
    o << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << Y(v) << "\" y2=\"" << Y(v)
      << "\" stroke=\"#ddd\"/>\n<text x=\"" << left - 6 << "\" y=\"" << Y(v) + 4
      << "\" text-anchor=\"end\">" << tickText(v, ys) << "</text>\n";
  o << "<text x=\"" << (left + width - right) / 2 << "\" y=\"" << height - bottom + 38
    << "\" text-anchor=\"middle\">" << support::xmlEscaped(xLabel) << "</text>\n"
    << "<text transform=\"translate(20," << (top + height - bottom) / 2
    << ") rotate(-90)\" text-anchor=\"middle\">" << support::xmlEscaped(yLabel) << "</text>\n"
    << "<text x=\"" << left << "\" y=\"" << height - 14 << "\" font-size=\"11\">" << support::xmlEscaped(layout.caption)
    << "</text>\n";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Colours repeat from the eighth series on.
    const char* colour = colours[k % std::size(colours)];
    for (const auto& piece : lines[k].pieces) {
      if (piece.empty()) continue;
      o << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
      for (auto [x, y] : piece) o << X(x) << "," << Y(y) << " ";
      o << "\"/>\n";
    }
    const double ly = top + 16 + 18.0 * static_cast<double>(k);
    o << "<line x1=\"" << width - right + 12 << "\" x2=\"" << width - right + 36 << "\" y1=\"" << ly
      << "\" y2=\"" << ly << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/>\n<text x=\""
      << width - right + 42 << "\" y=\"" << ly + 4 << "\">" << support::xmlEscaped(lines[k].label) << "</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

void writeLinePlot(const Table& table, const PlotLayout& layout, const std::string& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << linePlot(table, layout);
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace reformer::studies
