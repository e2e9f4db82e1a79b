// The summary's quantities, defined once as forms of the model's variables:
// the report evaluates them at the model's point, the optimiser and the
// estimator take their derivatives from the same terms.
#pragma once

#include "plant/flowsheet.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace reformer::host {

// x · factor · weight / divisor, multiplied and divided in that order.
struct Term {
  int64_t variable = -1;
  double factor = 1, weight = 1, divisor = 1;
};
double termValue(const Term& t, double x);

// Terms summed group by group, then the groups' sums, each sum from 0.
using Sum = std::vector<std::vector<Term>>;
double sumValue(const Sum& s, const Model& m);

// A stream that carries less than this share of what the plant is fed is
// the solve's noise: its purity, a yield or an octane computed from it has
// no meaning (a recycle of 1e-7 kmol/h, its C2-C5 flows below zero, gives a
// purity above 100 %).
inline constexpr double kNoiseShare = 1e-6;

// scale · numerator / denominator; an empty denominator stands for 1. A
// quantity of a stream names the stream's flow and the feed's (`stream`,
// `feed`, in one unit): it is not available while the stream carries no
// more than kNoiseShare of the feed.
struct Quantity {
  std::string name;  // as every output, measurement file and constraint names it
  double scale = 1;
  Sum numerator, denominator;
  Sum stream{}, feed{};
};
bool available(const Quantity& q, const Model& m);
// The quantity's value at the model's point; NaN when it is not available.
double value(const Quantity& q, const Model& m);

struct ReactorQuantities {
  Quantity inletT, outletT;  // K
  Quantity coke;             // kg/h of coke laid down
};
struct HeaterQuantities {
  Quantity duty;     // MW
  Quantity wallT;    // K, peak tube wall temperature (TST)
  Quantity tstDuty;  // MW, TST's duty
};

// Without the calculators, the quantities they give (wall temperatures,
// TST duties, RON and MON) have no terms and are 0. The recycle's purity,
// the yields, the octanes and the reformate's aromatics are quantities of
// their streams (not available where those are noise).
struct SummaryQuantities {
  std::vector<ReactorQuantities> reactors;
  std::vector<HeaterQuantities> heaters;
  Quantity c5plusWt, c5plusLv;  // % of feed mass, % of feed liquid volume (net gas and reformate)
  Quantity ron, mon;            // C5+ (OCTCALC)
  Quantity recyclePurity;       // mol % H2 in the recycle gas
  Quantity hydrogenYield;       // wt % of feed, net gas H2
  Quantity aromaticsFeed, aromaticsReformate;  // wt %
  Quantity recycleRatio;        // recycle fraction of the separator gas
  Quantity h2hc;                // mol H2 per mol of the lumped hydrocarbons at R1's inlet
};
SummaryQuantities summaryQuantities(const Flowsheet& sheet);

// The summary's quantities one after the other: reactors (inlet T, outlet
// T, coke), heaters (duty, tube wall T, TST duty), then the products.
std::vector<const Quantity*> listed(const SummaryQuantities& q);

// The unit of a summary quantity's name, written here once for results.json,
// the sweep's and transient's columns, measurement files and the optimiser:
// "K" for "R2 outlet T", "kg/h" for "coke[R1]", "wt % of feed" for "H2 yield";
// "" for a name that is no summary quantity.
std::string unitOf(const std::string& name);

// Up to `count` of `known` nearest to `name` by edits (letter case ignored),
// nearest first: what a refusal of an unknown name lists.
std::vector<std::string> nearMatches(const std::string& name, const std::vector<std::string>& known,
                                     std::size_t count = 5);
// "no quantity named "X" (nearest: "A", "B", ...)", for a refusal.
std::string unknownName(const std::string& what, const std::string& name, const std::vector<std::string>& known);

}  // namespace reformer::host
