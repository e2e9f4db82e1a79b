// What a process engineer reads off a solved reformer: the summary table,
// profiles along the beds (CSV), every result (JSON) and plots (SVG) drawn
// from the same data. The summary's numbers are quantities.hpp's.
#pragma once

#include "equilibrium.hpp"
#include "plant/flowsheet.hpp"
#include "solve/start.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace reformer::host {

struct ReactorSummary {
  std::string name;
  double inletT = 0, outletT = 0, catalyst = 0;  // K, K, kg
  double coke = 0;                               // kg/h of coke laid down
};

struct HeaterSummary {
  std::string name;
  double duty = 0;       // MW
  double wallT = 0;      // K, peak tube wall temperature (TST), 0 if not computed
  double tstDuty = 0;    // MW, TST's duty
};

// The products' figures are NaN where they are not available: a quantity of
// a stream that is the solve's noise (quantities.hpp).
struct Summary {
  std::string caseName;
  std::vector<ReactorSummary> reactors;
  std::vector<HeaterSummary> heaters;
  double c5plusWt = 0, c5plusLv = 0;  // % of feed mass, % of feed liquid volume
  double ron = 0, mon = 0;            // C5+ (OCTCALC), 0 if not computed
  double recyclePurity = 0;           // mol % H2 in the recycle gas
  double hydrogenYield = 0;           // wt % of feed, net gas H2
  double aromaticsFeed = 0, aromaticsReformate = 0;  // wt %
  double recycleRatio = 0;            // recycle fraction of the separator gas
  double h2hc = 0;
};

// One row per point along the beds (each reactor's inlet, then its tanks'
// outlets), for profiles: the point with the mole fractions of H2 and of
// paraffins, naphthenes and aromatics among the C6+ lumps.
struct ProfileRow : BedPoint {
  double hydrogen = 0, paraffins = 0, naphthenes = 0, aromatics = 0;
};

// One carbon number of the C5+ reformate: each family's share of the C5+
// species' mass in wt %. Cyclopentane counts as a naphthene and the pentanes
// as paraffins, by their formulas.
struct CarbonNumberRow {
  int carbon = 0;
  double paraffins = 0, naphthenes = 0, aromatics = 0;  // wt % of the C5+ mass
};
inline constexpr int kFirstReformateCarbon = 5, kLastReformateCarbon = 14;

Summary summarise(const Flowsheet& sheet);
// Rows for carbon numbers 5 to 14 from a stream's species flows (kmol/h, in
// the network's order); every share is 0 when the stream has no C5+.
std::vector<CarbonNumberRow> reformateComposition(const std::vector<double>& flows);
std::vector<ProfileRow> profiles(const Flowsheet& sheet);

void printSummary(const Summary& s, const RunResult& run);
nlohmann::json resultsJson(const Flowsheet& sheet, const Summary& s, const RunResult& run);
void writeProfilesCsv(const std::vector<ProfileRow>& rows, const std::string& path);
// Every reversible reaction at every point: Q, K, Q/K and the net rate.
void writeEquilibriumCsv(const std::vector<ProfileRow>& rows, const std::string& path);
// Plots drawn from the profile rows, each with its CSV beside it: the
// temperature saw-tooth, P/N/A, H2, and the reversible families' approach to
// equilibrium.
// The whole flowsheet's Newton solve, step by step: convergence.svg on a
// decade axis, with convergence.csv beside it.
void writeConvergence(const SolveResult& solve, const std::string& caseName, const std::string& directory);
void writePlots(const std::vector<ProfileRow>& rows, const std::string& caseName,
                const std::string& directory);
// The products and the heaters: reformate.svg (the reformate's P/N/A by
// carbon number), heater_duty.svg and, where the tube wall was computed,
// heater_wall.svg (per heater in flow order), each with its CSV. Returns the
// pictures' names, comma-separated.
std::string writeProductPlots(const Flowsheet& sheet, const Summary& s, const std::string& directory);

}  // namespace reformer::host
