/*
 * Draws one or more data series as a single SVG chart and writes it to the given path. A first
 * pass over the points finds the shared data range, which is then widened so that it can't be
 * empty, and two lambdas map data coordinates to pixels. Axes, tick labels, curves and series
 * labels go through the same mapping, so the range must be final before anything is drawn.
 */
#include "plots.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace reformer::optimise {

void writeLinePlot(const std::string& path, const std::string& title, const std::string& xLabel,
                   const std::string& yLabel, const std::vector<Series>& series) {
  // Each range starts inverted, so the first finite point sets both ends. With no finite point it
  // stays inverted, and the checks after the loop fall back to 0..1.
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const Series& s : series)
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      // A point counts only if both coordinates are finite, so an x whose y is NaN doesn't stretch
      // the axis. Each y must be at least as long as its x.
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      x0 = std::min(x0, s.x[i]);
      x1 = std::max(x1, s.x[i]);
      y0 = std::min(y0, s.y[i]);
      y1 = std::max(y1, s.y[i]);
    }
  if (!(x1 >= x0)) x0 = 0, x1 = 1;
  if (!(y1 >= y0)) y0 = 0, y1 = 1;
  if (x1 == x0) x1 = x0 + 1;
  // A zero span would divide by zero in px and py. A constant y of 3 becomes 2.5..3.5 here, and
  // 2.45..3.55 after the padding.
  if (y1 == y0) y0 -= 0.5, y1 += 0.5;
  const double pad = 0.05 * (y1 - y0);
  y0 -= pad;
  y1 += pad;
  const double w = 640, h = 400, left = 70, right = 20, top = 40, bottom = 50;
  auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * (w - left - right); };
  // SVG's y axis points down, hence the subtraction: y0 lands at pixel 350 and y1 at 40.
  auto py = [&](double y) { return h - bottom - (y - y0) / (y1 - y0) * (h - top - bottom); };
  std::ofstream out(path);
  if (!out) throw std::runtime_error(path + ": cannot be written");
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << w / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">" << title << "</text>\n"
      << "<line x1=\"" << left << "\" y1=\"" << h - bottom << "\" x2=\"" << w - right << "\" y2=\"" << h - bottom
      << "\" stroke=\"black\"/>\n"
      << "<line x1=\"" << left << "\" y1=\"" << top << "\" x2=\"" << left << "\" y2=\"" << h - bottom
      << "\" stroke=\"black\"/>\n";
  for (int t = 0; t <= 4; ++t) {
    const double xv = x0 + (x1 - x0) * t / 4, yv = y0 + (y1 - y0) * t / 4;
    out << "<text x=\"" << px(xv) << "\" y=\"" << h - bottom + 16 << "\" text-anchor=\"middle\">" << xv
        << "</text>\n<text x=\"" << left - 6 << "\" y=\"" << py(yv) + 4 << "\" text-anchor=\"end\">" << yv
        << "</text>\n";
  }
  out << "<text x=\"" << w / 2 << "\" y=\"" << h - 10 << "\" text-anchor=\"middle\">" << xLabel << "</text>\n"
      << "<text x=\"16\" y=\"" << h / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " << h / 2
      << ")\">" << yLabel << "</text>\n";
  const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Series& s = series[k];
    out << "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" << colours[k % 4] << "\" points=\"";
    // Skipped points leave no gap, because the polyline joins their neighbours directly.
    for (std::size_t i = 0; i < s.x.size(); ++i)
      if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) out << px(s.x[i]) << "," << py(s.y[i]) << " ";
    out << "\"/>\n<text x=\"" << w - right - 4 << "\" y=\"" << top + 14 * (k + 1) << "\" text-anchor=\"end\" fill=\""
        << colours[k % 4] << "\">" << s.label << "</text>\n";
  }
  out << "</svg>\n";
}

}  // namespace reformer::optimise
