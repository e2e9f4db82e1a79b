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
// Lines of more points than this carry no markers (a transient's thousand steps).
constexpr std::size_t kMostMarkers = 120;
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
  double value;  // on the axis's own scale: log10 of the value on a decade axis
  std::string text;
};
// Ticks every 1, 2 or 5 times a power of ten; at least 1 apart on an axis of
// whole numbers (iterations, tanks), so that no tick reads 2.5.
std::vector<Tick> ticks(double from, double to, bool whole) {
  double step = tickStep(to - from);
  if (whole) step = std::max(step, 1.0);
  std::vector<Tick> out;
  for (double v = std::ceil(from / step) * step; v <= to + 1e-9 * step; v += step) out.push_back({v, tickText(v, step)});
  return out;
}

// A decade axis over log10 values from..to: a tick at every power of ten, and
// at 2 and 5 times it where fewer than three decades show.
std::vector<Tick> decadeTicks(double from, double to) {
  const bool fine = to - from < 3;
  std::vector<Tick> out;
  for (double d = std::floor(from); d <= std::ceil(to); ++d)
    for (double m : {1.0, 2.0, 5.0}) {
      if (m != 1 && !fine) continue;
      const double v = d + std::log10(m);
      if (v < from - 1e-9 || v > to + 1e-9) continue;
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", m * std::pow(10.0, d));
      out.push_back({v, buffer});
    }
  return out;
}

bool wholeNumbers(const std::vector<double>& values) {
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (v != std::floor(v)) return false;
    any = true;
  }
  return any;
}

// The padded range [lo, hi] of the data, not padded across zero when the
// data stay on one side of it (a mole fraction's axis does not go negative).
void pad(double& lo, double& hi) {
  const double p = 0.05 * (hi - lo);
  lo = lo >= 0 && lo - p < 0 ? 0.0 : lo - p;
  hi = hi <= 0 && hi + p > 0 ? 0.0 : hi + p;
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
  const auto onAxis = [&](double y) { return layout.logY ? (y > 0 ? std::log10(y) : NAN) : y; };
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  bool wholeX = true, wholeY = !layout.logY;
  for (const Series& s : layout.series) {
    const std::vector<double> xs = table.numbers(s.x), ys = table.numbers(s.y);
    wholeX = wholeX && wholeNumbers(xs);
    wholeY = wholeY && wholeNumbers(ys);
    Line line{s.label.empty() ? s.y : s.label, {{}}};
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double y = onAxis(ys[i]);
      if (!std::isfinite(xs[i]) || !std::isfinite(y)) {
        if (!line.pieces.back().empty()) line.pieces.emplace_back();
        continue;
      }
      line.pieces.back().push_back({xs[i], y});
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    lines.push_back(std::move(line));
  }
  std::vector<std::pair<double, double>> points;  // on the axes' scales
  for (const Point& p : layout.points) {
    const double y = onAxis(p.y);
    if (!std::isfinite(p.x) || !std::isfinite(y)) continue;
    points.push_back({p.x, y});
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (!(x0 <= x1)) x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // nothing finite to draw
  if (x1 == x0) x0 -= 0.5 * std::max(std::abs(x0), 1.0), x1 += 0.5 * std::max(std::abs(x1), 1.0);
  if (y1 == y0) y0 -= 0.5 * std::max(std::abs(y0), 1.0), y1 += 0.5 * std::max(std::abs(y1), 1.0);
  if (layout.logY)
    y0 = std::floor(y0), y1 = std::ceil(y1);  // whole decades
  else
    pad(y0, y1);
  const std::vector<Tick> xTicks = ticks(x0, x1, wholeX), yTicks = layout.logY ? decadeTicks(y0, y1) : ticks(y0, y1, wholeY);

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
      << "\" stroke=\"black\"/>\n<text class=\"x-tick\" x=\"" << X(t.value) << "\" y=\"" << axis + 18
      << "\" text-anchor=\"middle\">"
      << t.text << "</text>\n";
  for (const Tick& t : yTicks)
    o << "<line x1=\"" << left << "\" x2=\"" << left + plotWidth << "\" y1=\"" << Y(t.value) << "\" y2=\""
      << Y(t.value) << "\" stroke=\"#ddd\"/>\n<text class=\"y-tick\" x=\"" << left - 6 << "\" y=\"" << Y(t.value) + 4
      << "\" text-anchor=\"end\">" << t.text << "</text>\n";
  o << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << axis + 38 << "\" text-anchor=\"middle\">"
    << support::xmlEscaped(xLabel) << "</text>\n"
    << "<text transform=\"translate(20," << top + plotHeight / 2 << ") rotate(-90)\" text-anchor=\"middle\">"
    << support::xmlEscaped(yLabel) << "</text>\n"
    << "<text x=\"" << left << "\" y=\"" << height - 14 << "\" font-size=\"11\">" << support::xmlEscaped(layout.caption)
    << "</text>\n";
  for (const Mark& m : layout.marks) {
    if (!(m.x >= x0 && m.x <= x1)) continue;
    o << "<line x1=\"" << X(m.x) << "\" x2=\"" << X(m.x) << "\" y1=\"" << top << "\" y2=\"" << axis
      << "\" stroke=\"#888\" stroke-dasharray=\"4,3\"/>\n<text x=\"" << X(m.x) + 4 << "\" y=\"" << top - 6
      << "\" font-size=\"11\">" << support::xmlEscaped(m.label) << "</text>\n";
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const char* colour = colours[k % std::size(colours)];
    for (const auto& piece : lines[k].pieces) {
      if (piece.empty()) continue;
      o << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
      for (auto [x, y] : piece) o << X(x) << "," << Y(y) << " ";
      o << "\"/>\n";
      // A marker at every point, unless the points are too dense to tell apart.
      if (piece.size() <= kMostMarkers)
        for (auto [x, y] : piece)
          o << "<circle cx=\"" << X(x) << "\" cy=\"" << Y(y) << "\" r=\"2.5\" fill=\"" << colour << "\"/>\n";
    }
    const double ly = top + 16 + 18.0 * static_cast<double>(k), lx = left + plotWidth;
    o << "<line x1=\"" << lx + 12 << "\" x2=\"" << lx + 36 << "\" y1=\"" << ly << "\" y2=\"" << ly << "\" stroke=\""
      << colour << "\" stroke-width=\"2\"/>\n<text x=\"" << lx + 42 << "\" y=\"" << ly + 4 << "\">"
      << support::xmlEscaped(lines[k].label) << "</text>\n";
  }
  for (std::size_t k = 0, n = 0; k < layout.points.size(); ++k) {
    const Point& p = layout.points[k];
    if (!std::isfinite(p.x) || !std::isfinite(onAxis(p.y))) continue;
    const auto [x, y] = points[n++];
    o << "<circle cx=\"" << X(x) << "\" cy=\"" << Y(y) << "\" r=\"5\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/>\n"
      << "<text x=\"" << X(x) + 8 << "\" y=\"" << Y(y) - 8 << "\">" << support::xmlEscaped(p.label) << "</text>\n";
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
