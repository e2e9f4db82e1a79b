// Every point along the beds as a reaction engineer checks it: its species
// flows, and how far each reversible reaction stands from its equilibrium.
// The results, their pictures and the behaviour tests read these, so that
// what is printed and what is checked are the same numbers.
//
// The points are each reactor's inlet, then the elements of its `tanks` in
// flow order (the outlet of each). At a point along a bed, K is the model's
// own variable and the rate is the point's; at an inlet there is no rate and
// K is formed from the case's Gibbs data at the inlet's temperature.
#pragma once

#include "plant/flowsheet.hpp"

#include <reformer_host_data/network.hpp>

#include <array>
#include <string>
#include <vector>

namespace reformer::host {

// One reversible reaction at one point. Q = prod (y_i P)^nu_i over the
// reverse term's stoichiometry (the reactant with nu = -1), in bar to the
// change in moles, the units of the model's K.
struct Approach {
  int reaction = 0;        // index from 0 in the network
  double quotient = 0;     // Q
  double equilibrium = 0;  // K
  double ratio = 0;        // Q/K: below 1 equilibrium lies forward, above 1 backward
  double rate = 0;         // net rate, kmol/(h kg), forward positive; NaN at an inlet
};

// The reversible families, in the order the results list them.
inline constexpr std::array<data::Family, 4> kReversibleFamilies = {
    data::Family::Dehydrogenation, data::Family::Dehydrocyclisation, data::Family::RingIsomerisation,
    data::Family::Isomerisation};

// A family's approach at one point: the geometric mean of its reactions' Q/K
// weighted by their reactants' flows (the members that carry the material
// count, and a member at 1/x of equilibrium weighs as one at x), and the sum
// of their net rates (NaN at an inlet).
struct FamilyApproach {
  data::Family family = data::Family::Isomerisation;
  double ratio = 0;    // Q/K
  double netRate = 0;  // kmol/(h kg)
};

struct BedPoint {
  std::string reactor;
  int point = 0;                // 0 at the reactor's inlet, then 1, 2, ... along its bed
  double catalyst = 0;          // kg, cumulative over all beds, at the point
  double catalystFraction = 0;  // of all catalyst
  double T = 0, P = 0;          // K, bar
  double total = 0;             // kmol/h
  std::vector<double> flows;    // kmol/h, one per species in the network's order
  std::vector<Approach> reversible;        // every reversible reaction, in the network's order
  std::vector<FamilyApproach> families;    // kReversibleFamilies, in that order
};

std::vector<BedPoint> bedPoints(const Flowsheet& sheet);

}  // namespace reformer::host
