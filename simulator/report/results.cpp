#include "results.hpp"

#include "output_file.hpp"
#include "plot.hpp"
#include "quantities.hpp"

#include "plant/calculator_blocks.hpp"

#include <reformer_host_data/network.hpp>

#include <cmath>
#include <cstdio>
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

// A summary figure in `width` characters, "n/a" where it is not available.
std::string figure(double v, int digits, int width = 6) {
  char buffer[64];
  if (std::isnan(v))
    std::snprintf(buffer, sizeof buffer, "%*s", width, "n/a");
  else
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, digits, v);
  return buffer;
}

// A summary figure in JSON, null where it is not available.
nlohmann::json figure(double v) { return std::isnan(v) ? nlohmann::json(nullptr) : nlohmann::json(v); }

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
      cumulative += r.tanks[t].span;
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
  std::printf("\nC5+ yield             %s LV %%   %s wt %%\n", figure(s.c5plusLv, 2).c_str(),
              figure(s.c5plusWt, 2).c_str());
  if (std::isnan(s.ron) || s.ron > 0)
    std::printf("C5+ RON / MON         %s / %s\n", figure(s.ron, 1).c_str(), figure(s.mon, 1, 0).c_str());
  std::printf("recycle H2 purity     %s mol %%\n", figure(s.recyclePurity, 2).c_str());
  std::printf("H2 yield (net gas)    %s wt %% of feed\n", figure(s.hydrogenYield, 2).c_str());
  std::printf("aromatics             %s wt %% in feed, %s wt %% in reformate\n", figure(s.aromaticsFeed, 2).c_str(),
              figure(s.aromaticsReformate, 2, 0).c_str());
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
  // KLU's work in the simultaneous solve, and its share of the solve's time.
  const LinearCounts& lu = run.solve.linear;
  j["solve"]["linear algebra"] = {
      {"symbolic analyses", lu.analyses}, {"factorisations", lu.factorisations},
      {"refactorisations", lu.refactorisations}, {"condition estimates", lu.conditionEstimates},
      {"solves", lu.solves}, {"seconds", run.solve.linearSeconds},
      {"share of the solve", run.solve.seconds > 0 ? run.solve.linearSeconds / run.solve.seconds : 0.0}};
  for (const ReactorSummary& r : s.reactors)
    j["reactors"].push_back({{"name", r.name}, {"inlet T", r.inletT}, {"outlet T", r.outletT},
                             {"dT", r.outletT - r.inletT}, {"catalyst", r.catalyst}, {"coke", r.coke}});
  for (const HeaterSummary& h : s.heaters)
    j["heaters"].push_back({{"name", h.name}, {"duty", h.duty}, {"peak wall T", h.wallT},
                            {"TST duty", h.tstDuty}});
  j["products"] = {{"C5+ LV %", figure(s.c5plusLv)}, {"C5+ wt %", figure(s.c5plusWt)}, {"C5+ RON", figure(s.ron)},
                   {"C5+ MON", figure(s.mon)}, {"recycle H2 mol %", figure(s.recyclePurity)},
                   {"H2 yield wt %", figure(s.hydrogenYield)}, {"aromatics in feed wt %", figure(s.aromaticsFeed)},
                   {"aromatics in reformate wt %", figure(s.aromaticsReformate)},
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
  std::string text = "reactor,tank,catalyst_fraction,T_K,P_bar,y_H2,paraffins,naphthenes,aromatics\n";
  char line[256];
  for (const ProfileRow& p : rows) {
    std::snprintf(line, sizeof line, "%s,%d,%.6f,%.4f,%.4f,%.6f,%.6f,%.6f,%.6f\n", p.reactor.c_str(),
                  p.tank, p.catalystFraction, p.T, p.P, p.hydrogen, p.paraffins, p.naphthenes,
                  p.aromatics);
    text += line;
  }
  output::writeFile(path, text);
}

void writePlots(const std::vector<ProfileRow>& rows, const std::string& caseName,
                const std::string& directory) {
  plot::Table table({{"cumulative catalyst", "% of total"}, {"T", "K"}, {"H2", "-"}, {"paraffins", "-"},
                     {"naphthenes", "-"}, {"aromatics", "-"}});
  for (const ProfileRow& r : rows)
    table.addRow({100.0 * r.catalystFraction, r.T, r.hydrogen, r.paraffins, r.naphthenes, r.aromatics});
  const std::string x = "cumulative catalyst";
  plot::writePicture(table, {{{x, "T", ""}}, "", "temperature / K",
                             caseName + ": temperature over R1, R2, R3, with the interheaters' steps"},
                     directory + "/temperature.svg");
  plot::writePicture(table, {{{x, "paraffins", ""}, {x, "naphthenes", ""}, {x, "aromatics", ""}}, "",
                             "mole fraction of the C6+ lumps / -", caseName + ": P/N/A along the beds"},
                     directory + "/pna.svg");
  plot::writePicture(table, {{{x, "H2", ""}}, "", "H2 mole fraction / -", caseName + ": hydrogen along the beds"},
                     directory + "/hydrogen.svg");
}

}  // namespace reformer::host
