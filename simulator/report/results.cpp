#include "results.hpp"

#include "quantities.hpp"

#include "plant/calculator_blocks.hpp"

#include <reformer_host_data/network.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace reformer::host {

namespace {

using data::Kind;

Kind kindOf(int i) { return data::network().species[static_cast<std::size_t>(i)].kind; }

std::string fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

}  // namespace

Summary summarise(const Flowsheet& sheet) {
  const Model& m = sheet.model();
  const SummaryQuantities q = summaryQuantities(sheet);
  Summary s;
  s.caseName = sheet.caseData().name;
  for (std::size_t n = 0; n < sheet.reactors.size(); ++n) {
    const ReactorQuantities& r = q.reactors[n];
    s.reactors.push_back({sheet.reactors[n].name, value(r.inletT, m), value(r.outletT, m), sheet.reactors[n].catalyst,
                          value(r.coke, m)});
  }
  for (std::size_t n = 0; n < sheet.heaters.size(); ++n) {
    const HeaterQuantities& h = q.heaters[n];
    s.heaters.push_back({sheet.heaters[n].name, value(h.duty, m), value(h.wallT, m), value(h.tstDuty, m)});
  }
  s.ron = value(q.ron, m);
  s.mon = value(q.mon, m);
  s.c5plusWt = value(q.c5plusWt, m);
  s.c5plusLv = value(q.c5plusLv, m);
  s.recyclePurity = value(q.recyclePurity, m);
  s.hydrogenYield = value(q.hydrogenYield, m);
  s.aromaticsFeed = value(q.aromaticsFeed, m);
  s.aromaticsReformate = value(q.aromaticsReformate, m);
  s.recycleRatio = value(q.recycleRatio, m);
  s.h2hc = value(q.h2hc, m);
  return s;
}

std::vector<ProfileRow> profiles(const Flowsheet& sheet) {
  const Model& m = sheet.model();
  double total = 0;
  for (const Reactor& r : sheet.reactors) total += r.catalyst;
  std::vector<ProfileRow> rows;
  double cumulative = 0;
  auto row = [&](const std::string& reactor, int tank, const Stream& st) {
    ProfileRow p;
    p.reactor = reactor;
    p.tank = tank;
    p.catalystFraction = cumulative / total;
    p.T = m[st.temperature];
    p.P = m[st.pressure];
    const double F = m[st.total];
    p.hydrogen = m[st.flow(0)] / F;
    double lumps = 0;
    for (int i = kFirstLump; i < kSpecies; ++i) lumps += m[st.flow(i)];
    for (int i = kFirstLump; i < kSpecies; ++i) {
      const double y = m[st.flow(i)] / lumps;
      switch (kindOf(i)) {
        case Kind::Paraffin: p.paraffins += y; break;
        case Kind::FiveRing:
        case Kind::SixRing: p.naphthenes += y; break;
        case Kind::Aromatic: p.aromatics += y; break;
        default: break;
      }
    }
    rows.push_back(p);
  };
  for (const Reactor& r : sheet.reactors) {
    row(r.name, 0, r.inlet);
    for (std::size_t t = 0; t < r.tanks.size(); ++t) {
      cumulative += r.tanks[t].catalyst;
      row(r.name, static_cast<int>(t + 1), r.tanks[t].out);
    }
  }
  return rows;
}

void printSummary(const Summary& s, const RunResult& run) {
  std::printf("\n%s: converged in %ld Newton steps (start %s, %ld steps), |F| %.2e, %.2f s\n\n",
              s.caseName.c_str(), run.solve.iterations, run.start.c_str(), run.startIterations,
              run.solve.scaledNorm, run.seconds);
  std::printf("reactor  inlet T/K  outlet T/K   dT/K  catalyst/kg  coke/(kg/h)\n");
  for (const ReactorSummary& r : s.reactors)
    std::printf("%-7s  %9.1f  %10.1f  %6.1f  %11.0f  %11.4f\n", r.name.c_str(), r.inletT, r.outletT,
                r.outletT - r.inletT, r.catalyst, r.coke);
  std::printf("\nheater          duty/MW  TST duty/MW  peak tube wall T/K\n");
  for (const HeaterSummary& h : s.heaters)
    std::printf("%-14s  %7.2f  %11s  %18s\n", h.name.c_str(), h.duty,
                h.wallT > 0 ? fixed(h.tstDuty, 2).c_str() : "-",
                h.wallT > 0 ? fixed(h.wallT, 1).c_str() : "-");
  std::printf("\nC5+ yield             %6.2f LV %%   %6.2f wt %%\n", s.c5plusLv, s.c5plusWt);
  if (s.ron > 0) std::printf("C5+ RON / MON         %6.1f / %.1f\n", s.ron, s.mon);
  std::printf("recycle H2 purity     %6.2f mol %%\n", s.recyclePurity);
  std::printf("H2 yield (net gas)    %6.2f wt %% of feed\n", s.hydrogenYield);
  std::printf("aromatics             %6.2f wt %% in feed, %.2f wt %% in reformate\n",
              s.aromaticsFeed, s.aromaticsReformate);
  std::printf("H2/HC at R1 inlet     %6.3f mol H2 per mol of the C6+ lumps (recycle fraction %.3f)\n",
              s.h2hc, s.recycleRatio);
}

nlohmann::json resultsJson(const Flowsheet& sheet, const Summary& s, const RunResult& run) {
  using nlohmann::json;
  json j;
  j["case"] = s.caseName;
  j["units"] = {{"T", "K"}, {"P", "bar"}, {"flow", "kmol/h"}, {"duty", "MW"}, {"catalyst", "kg"},
                {"coke", "kg/h"}};
  j["solve"] = {{"converged", run.solve.converged}, {"iterations", run.solve.iterations},
                {"scaled residual", run.solve.scaledNorm}, {"start", run.start},
                {"start iterations", run.startIterations}, {"seconds", run.seconds},
                {"unknowns", run.unknowns}};
  for (const ReactorSummary& r : s.reactors)
    j["reactors"].push_back({{"name", r.name}, {"inlet T", r.inletT}, {"outlet T", r.outletT},
                             {"dT", r.outletT - r.inletT}, {"catalyst", r.catalyst}, {"coke", r.coke}});
  for (const HeaterSummary& h : s.heaters)
    j["heaters"].push_back({{"name", h.name}, {"duty", h.duty}, {"peak wall T", h.wallT},
                            {"TST duty", h.tstDuty}});
  j["products"] = {{"C5+ LV %", s.c5plusLv}, {"C5+ wt %", s.c5plusWt}, {"C5+ RON", s.ron},
                   {"C5+ MON", s.mon}, {"recycle H2 mol %", s.recyclePurity},
                   {"H2 yield wt %", s.hydrogenYield}, {"aromatics in feed wt %", s.aromaticsFeed},
                   {"aromatics in reformate wt %", s.aromaticsReformate},
                   {"H2/HC", s.h2hc}, {"recycle fraction", s.recycleRatio}};
  const Model& m = sheet.model();
  auto stream = [&](const Stream& st) {
    json f = json::object();
    for (int i = 0; i < kSpecies; ++i)
      f[sheet.network().species[static_cast<std::size_t>(i)].name] = m[st.flow(i)];
    return json{{"T", m[st.temperature]}, {"P", m[st.pressure]}, {"total", m[st.total]}, {"flows", f}};
  };
  j["streams"] = {{"feed", stream(sheet.feed)}, {"recycle", stream(sheet.recycle)},
                  {"mixer outlet", stream(sheet.mixed)}, {"reformate", stream(sheet.liquid)},
                  {"net gas", stream(sheet.netGas)}, {"separator vapour", stream(sheet.vapour)}};
  for (const CalculatorBlock* b : sheet.calculators.blocks) {
    json results = json::object();
    for (const CalculatorBlock::Result& r : b->results()) results[r.name] = m[r.variable];
    j["calculators"][b->name()] = results;
  }
  for (const ProfileRow& p : profiles(sheet))
    j["profiles"].push_back({{"reactor", p.reactor}, {"tank", p.tank},
                             {"catalyst fraction", p.catalystFraction}, {"T", p.T}, {"P", p.P},
                             {"H2", p.hydrogen}, {"paraffins", p.paraffins},
                             {"naphthenes", p.naphthenes}, {"aromatics", p.aromatics}});
  return j;
}

void writeProfilesCsv(const std::vector<ProfileRow>& rows, const std::string& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "reactor,tank,catalyst_fraction,T_K,P_bar,y_H2,paraffins,naphthenes,aromatics\n";
  char line[256];
  for (const ProfileRow& p : rows) {
    std::snprintf(line, sizeof line, "%s,%d,%.6f,%.4f,%.4f,%.6f,%.6f,%.6f,%.6f\n", p.reactor.c_str(),
                  p.tank, p.catalystFraction, p.T, p.P, p.hydrogen, p.paraffins, p.naphthenes,
                  p.aromatics);
    out << line;
  }
}

namespace {

struct Series {
  std::string label, colour;
  std::vector<std::pair<double, double>> points;
};

// A line plot: axes with ticks, labels with units, a legend, a caption.
std::string linePlot(const std::vector<Series>& series, const std::string& xLabel,
                     const std::string& yLabel, const std::string& caption) {
  const double W = 720, H = 440, left = 80, right = 170, top = 30, bottom = 80;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const Series& s : series)
    for (auto [x, y] : s.points) {
      x0 = std::min(x0, x); x1 = std::max(x1, x);
      y0 = std::min(y0, y); y1 = std::max(y1, y);
    }
  if (!(x1 > x0)) x1 = x0 + 1;
  const double pad = (y1 > y0 ? (y1 - y0) : 1.0) * 0.06;
  y0 -= pad; y1 += pad;
  auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * (W - left - right); };
  auto Y = [&](double y) { return H - bottom - (y - y0) / (y1 - y0) * (H - top - bottom); };
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << W - left - right << "\" height=\""
    << H - top - bottom << "\" fill=\"none\" stroke=\"black\"/>\n";
  for (int k = 0; k <= 5; ++k) {
    const double xv = x0 + (x1 - x0) * k / 5, yv = y0 + (y1 - y0) * k / 5;
    o << "<text x=\"" << X(xv) << "\" y=\"" << H - bottom + 16 << "\" text-anchor=\"middle\">"
      << fixed(xv, 1) << "</text>\n";
    o << "<text x=\"" << left - 6 << "\" y=\"" << Y(yv) + 4 << "\" text-anchor=\"end\">"
      << fixed(yv, std::abs(y1 - y0) < 2 ? 3 : 1) << "</text>\n";
    o << "<line x1=\"" << left << "\" x2=\"" << W - right << "\" y1=\"" << Y(yv) << "\" y2=\"" << Y(yv)
      << "\" stroke=\"#ddd\"/>\n";
  }
  o << "<text x=\"" << (left + W - right) / 2 << "\" y=\"" << H - bottom + 36
    << "\" text-anchor=\"middle\">" << xLabel << "</text>\n";
  o << "<text transform=\"translate(18," << (top + H - bottom) / 2 << ") rotate(-90)\" text-anchor=\"middle\">"
    << yLabel << "</text>\n";
  o << "<text x=\"" << left << "\" y=\"" << H - 12 << "\" font-size=\"11\">" << caption << "</text>\n";
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Series& s = series[k];
    o << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"2\" points=\"";
    for (auto [x, y] : s.points) o << X(x) << "," << Y(y) << " ";
    o << "\"/>\n";
    const double ly = top + 16 + 18.0 * static_cast<double>(k);
    o << "<line x1=\"" << W - right + 12 << "\" x2=\"" << W - right + 36 << "\" y1=\"" << ly << "\" y2=\""
      << ly << "\" stroke=\"" << s.colour << "\" stroke-width=\"2\"/>\n<text x=\"" << W - right + 42
      << "\" y=\"" << ly + 4 << "\">" << s.label << "</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << text;
}

}  // namespace

void writePlots(const std::vector<ProfileRow>& rows, const std::string& caseName,
                const std::string& directory) {
  Series T{"T", "#c0392b", {}}, P{"paraffins", "#2471a3", {}}, N{"naphthenes", "#28b463", {}},
      A{"aromatics", "#8e44ad", {}}, H{"H2", "#d68910", {}};
  for (const ProfileRow& r : rows) {
    const double x = 100.0 * r.catalystFraction;
    T.points.push_back({x, r.T});
    P.points.push_back({x, r.paraffins});
    N.points.push_back({x, r.naphthenes});
    A.points.push_back({x, r.aromatics});
    H.points.push_back({x, r.hydrogen});
  }
  const std::string source = " (from profiles.csv)";
  writeFile(directory + "/temperature.svg",
            linePlot({T}, "cumulative catalyst / % of total", "temperature / K",
                     caseName + ": temperature over R1, R2, R3, with the interheaters' steps" + source));
  writeFile(directory + "/pna.svg",
            linePlot({P, N, A}, "cumulative catalyst / % of total",
                     "mole fraction of the C6+ lumps / -", caseName + ": P/N/A along the beds" + source));
  writeFile(directory + "/hydrogen.svg",
            linePlot({H}, "cumulative catalyst / % of total", "H2 mole fraction / -",
                     caseName + ": hydrogen along the beds" + source));
}

}  // namespace reformer::host
