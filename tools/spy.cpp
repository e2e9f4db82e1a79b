#include "tools/spy.hpp"

#include "tools/kinetics_calls.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace reformer::check {

namespace {

struct SpyRow {
  std::string label;
  std::map<int64_t, std::vector<std::size_t>> entries;  // position -> entry numbers
};

std::string escaped(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else if (ch == '"') out += "&quot;";
    else out += ch;
  }
  return out;
}

std::string picture(const std::string& title, const std::vector<SpyRow>& rows, const Case& c) {
  constexpr int cell = 6, rowHeight = 16, left = 300, top = 48, bottom = 40;
  const int columns = static_cast<int>(c.size());
  const int width = left + columns * cell + 20;
  const int height = top + static_cast<int>(rows.size()) * rowHeight + bottom;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"8\" y=\"18\" font-size=\"14\">" + escaped(title) + "</text>\n";
  const auto x = [&](int64_t position) { return left + static_cast<int>(position - 1) * cell; };
  // The descriptor's blocks, shaded behind the entries.
  const struct {
    int word;
    int64_t length;
    const char* name;
    const char* colour;
  } blocks[] = {{2, 1, "P", "#fde2c8"}, {3, c.speciesCount, "species c(i)", "#e3f1dc"},
                {7, 8, "g(1..8)", "#fbe3ef"}, {8, 40, "p(1..40)", "#e4e9f7"},
                {9, 1, "copy", "#fff2b3"},   {11, 1, "ratio", "#fff2b3"}, {12, 1, "divisor", "#fff2b3"}};
  const int bandBottom = top + static_cast<int>(rows.size()) * rowHeight;
  for (const auto& b : blocks) {
    svg += "<rect x=\"" + std::to_string(x(c.word(b.word))) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(static_cast<int>(b.length) * cell) + "\" height=\"" +
           std::to_string(bandBottom - top) + "\" fill=\"" + b.colour + "\"/>\n";
    if (b.length > 4)
      svg += "<text x=\"" + std::to_string(x(c.word(b.word))) + "\" y=\"" + std::to_string(bandBottom + 28) +
             "\">" + b.name + "</text>\n";
  }
  for (int64_t k = 1; k <= c.size(); ++k)
    if (k == 1 || k % 10 == 0)
      svg += "<text x=\"" + std::to_string(x(k)) + "\" y=\"" + std::to_string(top - 6) + "\">" + std::to_string(k) +
             "</text>\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = top + static_cast<int>(r) * rowHeight;
    svg += "<text x=\"8\" y=\"" + std::to_string(y + 12) + "\">" + escaped(rows[r].label) + "</text>\n";
    svg += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(left + columns * cell) + "\" y1=\"" +
           std::to_string(y + rowHeight) + "\" y2=\"" + std::to_string(y + rowHeight) +
           "\" stroke=\"#dddddd\" stroke-width=\"0.5\"/>\n";
    for (const auto& [position, entries] : rows[r].entries) {
      std::string tip = c.describe(position) + ": entr" + (entries.size() > 1 ? "ies " : "y ");
      for (std::size_t i = 0; i < entries.size(); ++i) tip += (i ? ", " : "") + std::to_string(entries[i]);
      svg += "<rect x=\"" + std::to_string(x(position)) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
             std::to_string(cell - 1) + "\" height=\"" + std::to_string(rowHeight - 4) + "\" fill=\"" +
             (entries.size() > 1 ? "#b3261e" : "#1f4e79") + "\"><title>" + escaped(tip) + "</title></rect>\n";
    }
  }
  svg += "<text x=\"8\" y=\"" + std::to_string(height - 8) +
         "\">variable positions x(k); blue: one entry, red: a position standing more than once</text>\n";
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
      std::vector<double> x = c.x;
      KineticsOutputs out = t.outputs();
      t.call("S", x, out);
      const std::size_t first = rows.size();
      if (t.reaction)
        rows.push_back({"reaction " + std::to_string(t.reaction) + ": " + c.reactions[t.reaction - 1].name, {}});
      else
        for (int64_t e = 1; e <= t.equations; ++e) rows.push_back({"equation " + std::to_string(e), {}});
      if (!out.holds(out.count)) continue;
      for (std::size_t m = 0; m < static_cast<std::size_t>(out.count); ++m) {
        const int64_t e = out.equation(m), k = out.positions[m];
        if (e < 1 || e > t.equations || k < 1 || k > c.size()) continue;
        rows[first + static_cast<std::size_t>(e - 1)].entries[k].push_back(m + 1);
        ++total;
      }
    }
    const std::string path = (std::filesystem::path(dir) / (std::string(entry) + ".svg")).string();
    std::ofstream out(path);
    out << picture(std::string(entry) + ": " + std::to_string(total) + " structure entries (mode S), case " + c.name,
                   rows, c);
    if (!out) throw std::runtime_error("cannot write " + path);
    written.push_back(path);
  }
  return written;
}

}  // namespace reformer::check
