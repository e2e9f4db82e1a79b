/*
 * Calls the kinetics entry points in mode "S" and draws the structure entries they report as one
 * SVG picture per entry point. writeSpyPictures sorts the entries of an entry point's targets into
 * SpyRows, one per reaction or equation, and picture turns the rows into text without calling the
 * library or touching files. Positions, equations and entry numbers count from 1; they become
 * indices or pixels just where they are used.
 */
#include "tools/spy.hpp"

#include "support/svg.hpp"

#include "tools/kinetics_calls.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <stdexcept>

namespace reformer::check {

namespace {

// One line of the grid. Several entry numbers under one position mean that the library named this
// position more than once in the same equation, which picture paints red.
struct SpyRow {
  std::string label;
  std::map<int64_t, std::vector<std::size_t>> entries;  // position -> entry numbers
};


// Width of text at font size 11: 6.5 pixels a character, a little above a
// sans-serif font's average, so that no label runs into the columns or into
// the next label.
int textWidth(const std::string& text) { return static_cast<int>(text.size()) * 13 / 2; }

std::string picture(const std::string& title, const std::vector<SpyRow>& rows, const Case& c) {
  constexpr int cell = 6, rowHeight = 16, top = 48, lane = 14;
  int labels = 0;
  for (const SpyRow& r : rows) labels = std::max(labels, textWidth(r.label));
  const int left = 8 + labels + 16;
  const int columns = static_cast<int>(c.size());
  const int gridRight = left + columns * cell;
  const int bandBottom = top + static_cast<int>(rows.size()) * rowHeight;
  // x(1) stands at the left edge of the grid, so x(121) starts 120 · 6 = 720 pixels to its right.
  const auto x = [&](int64_t position) { return left + static_cast<int>(position - 1) * cell; };

  // The descriptor's blocks, shaded behind the entries; each is named below
  // the grid, in the first lane where its name does not touch another.
  const struct {
    // Number of the descriptor word, counted from 1, that holds the block's first position.
    int word;
    int64_t length;
    const char* name;
    const char* colour;
  } blocks[] = {{2, 1, "P", "#fbd3a9"},        {3, c.speciesCount, "species c(i)", "#e3f1dc"},
                {7, 8, "g(1..8)", "#fbe3ef"},  {8, 40, "p(1..40)", "#e4e9f7"},
                {9, 1, "copy", "#fff2b3"},     {11, 1, "ratio", "#d9f2f2"},
                {12, 1, "divisor", "#eadcf5"}};
  // placed[i] belongs to blocks[i]; the drawing loop below relies on the two having the same
  // order.
  struct Placed {
    int x, lane;
    const char* name;
  };
  std::vector<Placed> placed;
  std::vector<int> laneEnds;  // right end of the last name in each lane
  // textWidth measures at size 11 and the title is set at 14: 40 characters give 260, scaled to
  // 330.
  int width = std::max(gridRight + 20, 8 + textWidth(title) * 14 / 11 + 8);
  for (const auto& b : blocks) {
    const int at = x(c.word(b.word));
    // A lane is free when its last name ends 8 pixels or more before this block: for a block at
    // 100, an end of 92 will do and 93 will not. Without a free lane a new one is opened below.
    std::size_t l = 0;
    while (l < laneEnds.size() && at < laneEnds[l] + 8) ++l;
    if (l == laneEnds.size()) laneEnds.push_back(0);
    laneEnds[l] = at + textWidth(b.name);
    width = std::max(width, laneEnds[l] + 8);
    placed.push_back({at, static_cast<int>(l), b.name});
  }
  const int legendY = bandBottom + 16 + static_cast<int>(laneEnds.size()) * lane + 16;
  const std::string legend =
      "variable positions x(k); blue: one entry, red: a position standing more than once";
  width = std::max(width, 8 + 16 + textWidth(legend));
  const int height = legendY + 24;

  // The opening tag states the size, which is why the layout is worked out before any text is
  // written.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"8\" y=\"18\" font-size=\"14\">" + support::xmlEscaped(title) + "</text>\n";
  // SVG paints in document order: the shading has to come before the grid lines and entries, or it
  // would hide them.
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    const auto& b = blocks[i];
    const Placed& p = placed[i];
    svg += "<rect x=\"" + std::to_string(p.x) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(static_cast<int>(b.length) * cell) + "\" height=\"" + std::to_string(bandBottom - top) +
           "\" fill=\"" + b.colour + "\"/>\n";
    const int y = bandBottom + 16 + p.lane * lane;
    svg += "<line x1=\"" + std::to_string(p.x + 1) + "\" x2=\"" + std::to_string(p.x + 1) + "\" y1=\"" +
           std::to_string(bandBottom) + "\" y2=\"" + std::to_string(y - 9) + "\" stroke=\"#999999\" stroke-width=\"1\"/>\n";
    svg += "<rect x=\"" + std::to_string(p.x) + "\" y=\"" + std::to_string(y - 9) +
           "\" width=\"8\" height=\"9\" fill=\"" + b.colour + "\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
    svg += "<text x=\"" + std::to_string(p.x + 11) + "\" y=\"" + std::to_string(y) + "\">" + b.name + "</text>\n";
  }
  for (int64_t k = 1; k <= c.size(); ++k)
    if (k == 1 || k % 10 == 0)
      svg += "<text x=\"" + std::to_string(x(k)) + "\" y=\"" + std::to_string(top - 6) + "\">" + std::to_string(k) +
             "</text>\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = top + static_cast<int>(r) * rowHeight;
    svg += "<text x=\"8\" y=\"" + std::to_string(y + 12) + "\">" + support::xmlEscaped(rows[r].label) + "</text>\n";
    svg += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(gridRight) + "\" y1=\"" +
           std::to_string(y + rowHeight) + "\" y2=\"" + std::to_string(y + rowHeight) +
           "\" stroke=\"#dddddd\" stroke-width=\"0.5\"/>\n";
    for (const auto& [position, entries] : rows[r].entries) {
      std::string tip = c.describe(position) + ": entr" + (entries.size() > 1 ? "ies " : "y ");
      for (std::size_t i = 0; i < entries.size(); ++i) tip += (i ? ", " : "") + std::to_string(entries[i]);
      svg += "<rect x=\"" + std::to_string(x(position)) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
             std::to_string(cell - 1) + "\" height=\"" + std::to_string(rowHeight - 4) + "\" fill=\"" +
             (entries.size() > 1 ? "#b3261e" : "#1f4e79") + "\"><title>" + support::xmlEscaped(tip) + "</title></rect>\n";
    }
  }
  // Legend and block names are constants without markup characters, so they go in unescaped,
  // unlike title, labels and tooltips.
  svg += "<text x=\"8\" y=\"" + std::to_string(legendY) + "\">" + legend + "</text>\n";
  return svg + "</svg>\n";
}

}  // namespace

std::vector<std::string> writeSpyPictures(const support::Library& library, const Case& c, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());
  const std::vector<KineticsTarget> targets = kineticsTargets(library, c);
  std::vector<std::string> written;
  for (const char* entry : kKineticsEntries) {
    std::vector<SpyRow> rows;
    std::size_t total = 0;
    for (const KineticsTarget& t : targets) {
      if (t.entry != entry) continue;
      // A copy per target, so that nothing a call writes into x reaches the next one.
      std::vector<double> x = c.x;
      KineticsOutputs out = t.outputs();
      t.call("S", x, out);
      // Row of this target's equation 1. A reaction gets a single row, so the index first + e − 1
      // relies on such a target having one equation.
      const std::size_t first = rows.size();
      if (t.reaction)
        rows.push_back({"reaction " + std::to_string(t.reaction) + ": " + c.reactions[t.reaction - 1].name, {}});
      else
        for (int64_t e = 1; e <= t.equations; ++e) rows.push_back({"equation " + std::to_string(e), {}});
      // With a count that the outputs do not hold, nothing is read from them; the rows stay in the
      // picture, empty.
      if (!out.holds(out.count)) continue;
      for (std::size_t m = 0; m < static_cast<std::size_t>(out.count); ++m) {
        const int64_t e = out.equation(m), k = out.positions[m];
        // Entries outside the equations or x have no place in the grid; they are left out of the
        // total in the title too.
        if (e < 1 || e > t.equations || k < 1 || k > c.size()) continue;
        rows[first + static_cast<std::size_t>(e - 1)].entries[k].push_back(m + 1);
        ++total;
      }
    }
    const std::string path = (std::filesystem::path(dir) / (std::string(entry) + ".svg")).string();
    std::ofstream out(path);
    out << picture(std::string(entry) + ": " + std::to_string(total) + " structure entries (mode S), case " + c.name,
                   rows, c);
    // Catches a failed open as well: the stream then stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + path);
    written.push_back(path);
  }
  return written;
}

}  // namespace reformer::check
