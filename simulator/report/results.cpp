/*
 * Turns a solved flowsheet into a console table, JSON, CSV files and pictures, reading the model's
 * variables through a const flowsheet. Two intermediate forms carry the data: summarise evaluates
 * the plant-wide figures into a Summary, and profiles gives one row per point along the beds. The
 * printing, CSV and bed plotting code works from these alone, while the JSON and product plots
 * also go back to the flowsheet for streams. NaN travels through both forms as "not available" and
 * becomes text or null only at output. A wall temperature or octane number of 0 instead means that
 * nothing computed it.
 */
#include "results.hpp"

#include "output_file.hpp"
#include "plot.hpp"
#include "provenance.hpp"
#include "quantities.hpp"

#include "plant/calculator_blocks.hpp"

#include <reformer_host_data/network.hpp>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace reformer::host {

namespace {

using data::Kind;

// The index is a species' position in the network's order, the same order as a stream's flows, and
// is not range-checked.
Kind kindOf(int i) { return data::network().species[static_cast<std::size_t>(i)].kind; }

// The digits are those after the decimal point: fixed(812.345, 1) gives "812.3". The returned
// string is a copy, so the local buffer may go.
std::string fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

// A summary figure in `width` characters, "n/a" where it is not available.
std::string figure(double v, int digits, int width = 6) {
  // The width is a minimum, so a longer number pushes the line out instead of being cut. Both
  // branches pad to it, which keeps columns aligned: 95.123 with 2 digits gives " 95.12" and NaN
  // gives "   n/a". Width 0 means no padding, for a second figure in running text.
  char buffer[64];
  if (std::isnan(v))
    std::snprintf(buffer, sizeof buffer, "%*s", width, "n/a");
  else
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, digits, v);
  return buffer;
}

// A summary figure in JSON, null where it is not available.
nlohmann::json figure(double v) { return std::isnan(v) ? nlohmann::json(nullptr) : nlohmann::json(v); }

// A CSV column name: spaces as underscores.
std::string columnName(std::string s) {
  // The string came in by value, so the caller's name keeps its spaces.
  for (char& ch : s)
    if (ch == ' ') ch = '_';
  return s;
}

// Shortest round-trip form, "nan" for NaN.
std::string exact(double v) {
  // NaN is caught first because its spelling by to_chars may carry a sign or a suffix, and the CSV
  // needs one fixed word.
  if (std::isnan(v)) return "nan";
  char buffer[32];
  // to_chars writes no terminating zero, so the string's end is taken from the returned pointer.
  // The shortest form of a double takes at most 24 characters, so 32 are enough for the conversion
  // to succeed.
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

}  // namespace

// Each figure is a quantity evaluated at the model's present point, so the result is a snapshot:
// solve first, and call again after the point changes.
Summary summarise(const Flowsheet& sheet) {
  const Model& m = sheet.model();
  const SummaryQuantities q = summaryQuantities(sheet);
  Summary s;
  s.caseName = sheet.caseData().name;
  // Reactor n of the flowsheet is paired with entry n of the quantities by position alone, and the
  // heaters below likewise. Both lists must keep the same order and length.
  for (std::size_t n = 0; n < sheet.reactors.size(); ++n) {
    const ReactorQuantities& r = q.reactors[n];
    // The catalyst mass is taken from the flowsheet's reactor, as it is the one figure here that
    // is not a quantity.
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

// Works in two passes: masses are added up per carbon number and family, then divided by their
// common total. The flows are matched to species by position, so the vector must follow the
// network's order and be no longer than its species list.
std::vector<CarbonNumberRow> reformateComposition(const std::vector<double>& flows) {
  const data::Network& net = data::network();
  std::vector<CarbonNumberRow> rows;
  // One row per carbon number in rising order, even where nothing falls in it, so that a row's
  // index is its carbon number less 5: C8 is row 3.
  for (int c = kFirstReformateCarbon; c <= kLastReformateCarbon; ++c) rows.push_back({c});
  double total = 0;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    const data::Species& sp = net.species[i];
    // Hydrogen and the light gases are left out of the total too, so the shares refer to the C5+
    // mass and not to the whole stream.
    if (sp.atoms.C < kFirstReformateCarbon || sp.atoms.C > kLastReformateCarbon) continue;
    const double mass = flows[i] * sp.molarMass;
    total += mass;
    CarbonNumberRow& row = rows[static_cast<std::size_t>(sp.atoms.C - kFirstReformateCarbon)];
    // The deficit is the hydrogen missing against the open-chain alkane. For C7: C7H16 gives 16 -
    // 16 = 0, C7H14 gives 2 and C7H8 gives 8. Whatever is neither 0 nor 2 is added to the
    // aromatics, so a species of another deficit, such as a diolefin's 4, would land there.
    const int deficit = 2 * sp.atoms.C + 2 - sp.atoms.H;  // 0 paraffin, 2 naphthene, 8 aromatic
    (deficit == 0 ? row.paraffins : deficit == 2 ? row.naphthenes : row.aromatics) += mass;
  }
  // The guard avoids 0/0 for an empty stream. The loop overwrites masses with shares in place, so
  // the total must be complete before it starts: 30 kg/h out of 120 becomes 25.
  if (total > 0)
    for (CarbonNumberRow& row : rows)
      for (double* share : {&row.paraffins, &row.naphthenes, &row.aromatics}) *share = 100.0 * (*share / total);
  return rows;
}

// Extends each bed point with mole fractions on two different bases: hydrogen over the point's
// total flow, the three families over the lumps alone. The four therefore do not add up to 1.
std::vector<ProfileRow> profiles(const Flowsheet& sheet) {
  std::vector<ProfileRow> rows;
  for (BedPoint& point : bedPoints(sheet)) {
    ProfileRow p;
    // Assigns only the base part of the row, leaving the fractions at 0 for the sums below. The
    // flows are moved, not copied, so from here on they are read from p and no longer from point.
    static_cast<BedPoint&>(p) = std::move(point);
    // Hydrogen is taken by position, as the first species of the network's order.
    p.hydrogen = p.flows[0] / p.total;
    double lumps = 0;
    // The denominator needs the full sum first, hence a second loop over the same species for the
    // shares.
    for (int i = kFirstLump; i < kSpecies; ++i) lumps += p.flows[static_cast<std::size_t>(i)];
    for (int i = kFirstLump; i < kSpecies; ++i) {
      const double y = p.flows[static_cast<std::size_t>(i)] / lumps;
      switch (kindOf(i)) {
        case Kind::Paraffin: p.paraffins += y; break;
        case Kind::FiveRing:
        // Both ring sizes count as naphthenes, so isomerising one into the other does not show in
        // the profile.
        case Kind::SixRing: p.naphthenes += y; break;
        case Kind::Aromatic: p.aromatics += y; break;
        // A lump of any other kind would still be in the denominator, and the three fractions
        // would then add up to less than 1.
        default: break;
      }
    }
    rows.push_back(std::move(p));
  }
  return rows;
}

void printSummary(const Summary& s, const RunResult& run) {
  std::printf("\n%s: converged in %ld Newton steps (start %s, %ld steps), largest scaled residual %.2e, %.2f s\n\n",
              s.caseName.c_str(), run.solve.iterations, run.start.c_str(), run.startIterations,
              run.solve.scaledNorm, run.seconds);
  std::printf("reactor  inlet T/K  outlet T/K   dT/K  catalyst/kg  coke/(kg/h)\n");
  for (const ReactorSummary& r : s.reactors)
    std::printf("%-7s  %9.1f  %10.1f  %6.1f  %11.0f  %11.4f\n", r.name.c_str(), r.inletT, r.outletT,
                r.outletT - r.inletT, r.catalyst, r.coke);
  // A wall temperature of 0 marks a heater without a computed one, and its TST duty is then
  // equally void, so both print as "-" and not as a misleading 0.
  std::printf("\nheater          duty/MW  TST duty/MW  peak tube wall T/K\n");
  for (const HeaterSummary& h : s.heaters)
    std::printf("%-14s  %7.2f  %11s  %18s\n", h.name.c_str(), h.duty,
                h.wallT > 0 ? fixed(h.tstDuty, 2).c_str() : "-",
                h.wallT > 0 ? fixed(h.wallT, 1).c_str() : "-");
  std::printf("\nC5+ yield             %s LV %%   %s wt %%\n", figure(s.c5plusLv, 2).c_str(),
              figure(s.c5plusWt, 2).c_str());
  // NaN fails every comparison, so it is tested separately: an octane that is not available still
  // prints as "n/a", while 0, which means not computed, drops the line.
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
  // nlohmann::json sorts an object's keys by default, so the order of assignment does not set the
  // order in the output. Arrays keep theirs, which is why history, reactors, heaters and profiles
  // are arrays.
  json j;
  j["provenance"] = provenance(sheet.caseData());
  j["case"] = s.caseName;
  j["units"] = {{"T", "K"}, {"P", "bar"}, {"flow", "kmol/h"}, {"duty", "MW"}, {"catalyst", "kg"},
                {"coke", "kg/h"}, {"rate", "kmol/(h kg)"}, {"Q, K", "bar^(change in moles)"}};
  j["solve"] = {{"converged", run.solve.converged}, {"iterations", run.solve.iterations},
                {"scaled residual", run.solve.scaledNorm}, {"start", run.start},
                {"start iterations", run.startIterations}, {"seconds", run.seconds},
                {"unknowns", run.unknowns}};
  // Starts as an explicit array, so a solve without steps gives [] and not null. The reactors and
  // heaters further down are created by their first push_back, so without entries their keys are
  // absent.
  json history = json::array();
  for (const NewtonStep& h : run.solve.history)
    history.push_back({{"iteration", h.iteration}, {"||F||_2", h.residualNorm}, {"step", h.stepLength}});
  j["solve"]["history"] = std::move(history);
  // KLU's work in the simultaneous solve, and its share of the solve's time.
  const LinearCounts& lu = run.solve.linear;
  // The share is taken of the solve's own seconds, not of the run's seconds written above, and is
  // 0 when the clock measured none.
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
                   {"C5+ MON", figure(s.mon)}, {"recycle H2 purity", figure(s.recyclePurity)},
                   {"H2 yield", figure(s.hydrogenYield)}, {"aromatics in feed wt %", figure(s.aromaticsFeed)},
                   {"aromatics in reformate wt %", figure(s.aromaticsReformate)},
                   {"H2/HC", s.h2hc}, {"recycle fraction", s.recycleRatio}};
  const Model& m = sheet.model();
  // A stream holds indices of model variables, not numbers. This looks each one up at the model's
  // point and names the flows by species.
  auto stream = [&](const Stream& st) {
    json f = json::object();
    for (int i = 0; i < kSpecies; ++i)
      f[sheet.network().species[static_cast<std::size_t>(i)].name] = m[st.flow(i)];
    return json{{"T", m[st.temperature]}, {"P", m[st.pressure]}, {"total", m[st.total]}, {"flows", f}};
  };
  j["streams"] = {{"feed", stream(sheet.feed)}, {"recycle", stream(sheet.recycle)},
                  {"mixer outlet", stream(sheet.mixed)}, {"reformate", stream(sheet.liquid)},
                  {"net gas", stream(sheet.netGas)}, {"separator vapour", stream(sheet.vapour)}};
  // Results are grouped under their block's name, so two blocks may use the same result name. Two
  // blocks of the same name would overwrite each other.
  for (const CalculatorBlock* b : sheet.calculators.blocks) {
    json results = json::object();
    for (const CalculatorBlock::Result& r : b->results()) results[r.name] = m[r.variable];
    j["calculators"][b->name()] = results;
  }
  const data::Network& net = data::network();
  // The reversible reactions that each profile's "reactions" name, once.
  for (const data::Reaction& r : net.reactions)
    if (r.reversible)
      j["reversible reactions"].push_back(
          {{"reaction", r.name}, {"family", data::familyName(r.family)}, {"change in moles", r.deltaMoles}});
  // The profiles are computed afresh from the flowsheet here, so the model must still be at the
  // point the summary was taken from, or the two halves of the JSON disagree.
  for (const ProfileRow& p : profiles(sheet)) {
    json flows = json::object();
    for (std::size_t i = 0; i < p.flows.size(); ++i) flows[net.species[i].name] = p.flows[i];
    json reactions = json::object();
    for (const Approach& a : p.reversible) {
      // An approach carries its reaction's index in the network's full list, not its place among
      // the reversible ones.
      const std::string& name = net.reactions[static_cast<std::size_t>(a.reaction)].name;
      reactions[name] = {{"Q", figure(a.quotient)}, {"K", figure(a.equilibrium)}, {"Q/K", figure(a.ratio)},
                         {"rate", figure(a.rate)}};
    }
    json families = json::object();
    for (const FamilyApproach& f : p.families)
      families[data::familyName(f.family)] = {{"Q/K", figure(f.ratio)}, {"net rate", figure(f.netRate)}};
    j["profiles"].push_back({{"reactor", p.reactor}, {"tank", p.point}, {"catalyst", p.catalyst},
                             {"catalyst fraction", p.catalystFraction}, {"T", p.T}, {"P", p.P},
                             {"H2", p.hydrogen}, {"paraffins", p.paraffins},
                             {"naphthenes", p.naphthenes}, {"aromatics", p.aromatics}, {"total", p.total},
                             {"flows", flows}, {"reactions", reactions}, {"families", families}});
  }
  return j;
}

// The text is put together in memory and written in one call. The header's species and family
// columns come from the network and kReversibleFamilies, while the rows write whatever flows and
// families a point holds, so both must agree in number and order or the values slide under wrong
// headings.
void writeProfilesCsv(const std::vector<ProfileRow>& rows, const std::string& path) {
  const data::Network& net = data::network();
  std::string text =
      "reactor,tank,catalyst_fraction,T_K,P_bar,y_H2,paraffins,naphthenes,aromatics,catalyst_kg,F_total_kmol_h";
  for (const data::Species& sp : net.species) text += ",F_" + sp.name + "_kmol_h";
  for (data::Family f : kReversibleFamilies) {
    const std::string name = columnName(data::familyName(f));
    text += ",QK_" + name + ",r_" + name + "_kmol_h_kg";
  }
  text += "\n";
  // Holds only the nine leading columns. snprintf cuts a longer line rather than overrunning, so
  // more columns or long reactor names need a larger buffer.
  char line[256];
  for (const ProfileRow& p : rows) {
    std::snprintf(line, sizeof line, "%s,%d,%.6f,%.4f,%.4f,%.6f,%.6f,%.6f,%.6f", p.reactor.c_str(),
                  p.point, p.catalystFraction, p.T, p.P, p.hydrogen, p.paraffins, p.naphthenes,
                  p.aromatics);
    text += line;
    // Catalyst and total, like the flows and ratios after them, go out in round-trip form, so a
    // reader gets back the very doubles. The columns before them are rounded for reading.
    text += "," + exact(p.catalyst) + "," + exact(p.total);
    for (double F : p.flows) text += "," + exact(F);
    // Ratio before rate, matching the QK_ and r_ pair that the header writes for each family.
    for (const FamilyApproach& f : p.families) text += "," + exact(f.ratio) + "," + exact(f.netRate);
    text += "\n";
  }
  output::writeFile(path, text);
}

// Long form: one row per point and reaction, with the point's position repeated. The unit of Q and
// K depends on the row's own change in moles, which is why that column is included.
void writeEquilibriumCsv(const std::vector<ProfileRow>& rows, const std::string& path) {
  const data::Network& net = data::network();
  plot::Table table({{"reactor", ""}, {"tank", ""}, {"catalyst fraction", "-"}, {"reaction", ""}, {"family", ""},
                     {"change in moles", ""}, {"Q", "bar^(change in moles)"}, {"K", "bar^(change in moles)"},
                     {"Q/K", "-"}, {"net rate", "kmol/(h kg)"}});
  for (const ProfileRow& p : rows)
    for (const Approach& a : p.reversible) {
      const data::Reaction& r = net.reactions[static_cast<std::size_t>(a.reaction)];
      table.addRow({p.reactor, static_cast<double>(p.point), p.catalystFraction, r.name,
                    std::string(data::familyName(r.family)), r.deltaMoles, a.quotient, a.equilibrium, a.ratio,
                    a.rate});
    }
  studies::writeCsv(table, path);
}

void writeConvergence(const SolveResult& solve, const std::string& caseName, const std::string& directory) {
  plot::Table table({{"Newton step", ""}, {"||F||_2", "-"}, {"step length", "-"}});
  // Iteration 0 is the starting point, reached without a step, so its step length is NaN instead
  // of a number that could be read as a real step.
  for (const NewtonStep& h : solve.history)
    table.addRow({static_cast<double>(h.iteration), h.residualNorm,
                  h.iteration == 0 ? std::numeric_limits<double>::quiet_NaN() : h.stepLength});
  plot::Layout l{{{"Newton step", "||F||_2", "scaled residual 2-norm"}, {"Newton step", "step length", "scaled step length"}},
                 "", "scaled norm / -", caseName + ": the whole flowsheet's Newton solve"};
  // The norm falls over many decades, and fast convergence near the solution would be flattened to
  // zero on a linear axis.
  l.logY = true;
  plot::writePicture(table, l, directory + "/convergence.svg");
}

std::string writeProductPlots(const Flowsheet& sheet, const Summary& s, const std::string& directory) {
  const Model& m = sheet.model();
  std::vector<double> flows;
  // Collected in the network's species order, as reformateComposition expects.
  for (int i = 0; i < kSpecies; ++i) flows.push_back(m[sheet.liquid.flow(i)]);
  const std::string unit = "wt % of the C5+ reformate";
  plot::Table composition({{"carbon number", ""}, {"paraffins", unit}, {"naphthenes", unit}, {"aromatics", unit}});
  for (const CarbonNumberRow& r : reformateComposition(flows))
    composition.addRow({static_cast<double>(r.carbon), r.paraffins, r.naphthenes, r.aromatics});
  const std::string x = "carbon number";
  plot::writePicture(composition,
                     {{{x, "paraffins", ""}, {x, "naphthenes", ""}, {x, "aromatics", ""}}, "", unit,
                      s.caseName + ": the reformate (the separator's liquid, C5+) by carbon number, wt %"},
                     directory + "/reformate.svg");

  // The heaters in flow order at 1, 2, 3, each named by a mark.
  plot::Table heaters({{"heater", ""}, {"duty", "MW"}, {"peak tube wall T", "K"}});
  std::vector<plot::Mark> names;
  // Becomes true once one heater has a computed wall temperature. The third picture is then drawn,
  // with NaN for the heaters that lack one.
  bool wall = false;
  for (std::size_t n = 0; n < s.heaters.size(); ++n) {
    const HeaterSummary& h = s.heaters[n];
    const double at = static_cast<double>(n + 1);
    heaters.addRow({at, h.duty, h.wallT > 0 ? h.wallT : std::numeric_limits<double>::quiet_NaN()});
    names.push_back({at, h.name});
    wall = wall || h.wallT > 0;
  }
  // Captures the marks by reference and copies them at each call, so it may be used only after the
  // loop above has filled them.
  const auto perHeater = [&](const std::string& y, const std::string& caption) {
    plot::Layout l{{{"heater", y, ""}}, "heater in flow order", "", s.caseName + ": " + caption};
    l.marks = names;
    return l;
  };
  plot::writePicture(heaters, perHeater("duty", "each heater's duty"), directory + "/heater_duty.svg");
  // The returned list has to name exactly the pictures written, so a change to either file list
  // needs the same change in the matching return.
  if (!wall) return "reformate.svg,heater_duty.svg";
  plot::writePicture(heaters, perHeater("peak tube wall T", "each heater's peak tube wall temperature"),
                     directory + "/heater_wall.svg");
  return "reformate.svg,heater_duty.svg,heater_wall.svg";
}

void writePlots(const std::vector<ProfileRow>& rows, const std::string& caseName,
                const std::string& directory) {
  plot::Table table({{"cumulative catalyst", "% of total"}, {"T", "K"}, {"H2", "-"}, {"paraffins", "-"},
                     {"naphthenes", "-"}, {"aromatics", "-"}});
  // Each reactor named at its inlet, a dashed line at its bed's start.
  std::vector<plot::Mark> beds;
  for (const ProfileRow& r : rows) {
    table.addRow({100.0 * r.catalystFraction, r.T, r.hydrogen, r.paraffins, r.naphthenes, r.aromatics});
    // Point 0 is a reactor's inlet, so each bed yields one mark, placed at the catalyst share
    // already passed.
    if (r.point == 0) beds.push_back({100.0 * r.catalystFraction, r.reactor});
  }
  const std::string x = "cumulative catalyst";
  // Common frame for the bed plots: same title prefix and same reactor marks. The marks are read
  // at the call, hence after the loop over the rows.
  const auto profile = [&](std::vector<plot::Series> series, std::string yLabel, std::string caption) {
    plot::Layout l{std::move(series), "", std::move(yLabel), caseName + ": " + caption};
    l.marks = beds;
    return l;
  };
  plot::writePicture(table, profile({{x, "T", ""}}, "temperature / K", "temperature over R1, R2, R3, with the interheaters' steps"),
                     directory + "/temperature.svg");
  plot::writePicture(table,
                     profile({{x, "paraffins", ""}, {x, "naphthenes", ""}, {x, "aromatics", ""}},
                             "mole fraction of the C6+ lumps / -", "P/N/A along the beds"),
                     directory + "/pna.svg");
  plot::writePicture(table, profile({{x, "H2", ""}}, "H2 mole fraction / -", "hydrogen along the beds"),
                     directory + "/hydrogen.svg");

  // Q/K on a decade axis: 1 is equilibrium, below it a family runs forward;
  // at each reactor's inlet the interheater's K at the inlet's temperature
  // steps the ratio.
  std::vector<plot::Column> columns{{x, "% of total"}};
  // Starts without series. The loop below adds a column and a series under the same name for each
  // family, since a series finds its data by column name.
  plot::Layout approach = profile({}, "Q/K / -", "approach to equilibrium along the beds (1 is equilibrium, below it the family runs forward)");
  // On a log axis 0.1 and 10 lie equally far from equilibrium at 1.
  approach.logY = true;
  for (data::Family f : kReversibleFamilies) {
    const std::string name = std::string("Q/K ") + data::familyName(f);
    columns.push_back({name, "-"});
    approach.series.push_back({x, name, data::familyName(f)});
  }
  plot::Table ratios(columns);
  for (const ProfileRow& r : rows) {
    // Every cell starts as NaN, so a family without a value at this point stays blank rather than
    // reading as 0, which would mean far from equilibrium.
    std::vector<plot::Table::Cell> cells(columns.size(), std::numeric_limits<double>::quiet_NaN());
    cells.front() = 100.0 * r.catalystFraction;
    // Column 0 holds the catalyst share, so family f goes to cell f + 1: the second family to
    // cells[2]. A row's families must follow kReversibleFamilies in order and not outnumber it, or
    // the write would run past the cells.
    for (std::size_t f = 0; f < r.families.size(); ++f) cells[f + 1] = r.families[f].ratio;
    ratios.addRow(std::move(cells));
  }
  plot::writePicture(ratios, approach, directory + "/approach.svg");
}

}  // namespace reformer::host
