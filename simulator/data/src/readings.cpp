/*
 * Says, for eight reformer calculators, which numbers go into each one's vector x and where its
 * results land. layout() picks a builder, which lists gather rows (a case value, another
 * calculator's result or a host stream's quantity) and result rows (result number, position in x,
 * label). Both numbers count from 1, while the case's arrays count from 0. OCTCALC gathers from
 * NETCALC, and REACT_AC from REACT_BC and REACT_CC, so the sources have to be worked out first.
 * The component table, built once from the network, tells how species flows divide among NETCALC's
 * components.
 */
#include "reformer_host_data/readings.hpp"

#include <stdexcept>

namespace reformer::host::data {
namespace {

// One NETCALC component. Its place in kComponents is its number less one, so row order matters:
// stream fractions, LV and WT results and octane numbers are matched to components by that number
// alone.
struct Row {
  const char* role;
  double molecularWeight;
  double gravity;
  const char* species;  // the species that feeds it, "" for none
  Share share;
};

// NETCALC's component list (molecular weight and default gravity are NETCALC's
// own) with the species each component takes its flow from.
constexpr Row kComponents[63] = {
    {"hydrogen", 2.016, 0.3413, "H2", Share::One},
    {"methane", 16.042, 0.8237, "C1", Share::One},
    {"ethane", 30.07, 0.8649, "C2", Share::One},
    {"ethylene", 28.054, 0.8736, "", Share::One},
    {"propane", 44.097, 0.5077, "C3", Share::One},
    {"propylene", 42.081, 0.522, "", Share::One},
    {"isobutane", 58.124, 0.5631, "C4", Share::IsoButane},
    {"n-butane", 58.124, 0.5844, "C4", Share::NormalButane},
    {"butenes", 56.108, 0.6013, "", Share::One},
    {"isopentane", 72.151, 0.6248, "C5", Share::IsoPentane},
    {"n-pentane", 72.151, 0.6312, "C5", Share::NormalPentane},
    {"pentenes", 70.135, 0.6457, "", Share::One},
    {"cyclopentane", 70.135, 0.7505, "CP", Share::One},
    {"C6 multi-branched paraffins", 86.178, 0.6664, "P2_6", Share::One},
    {"C6 mono-branched paraffins", 86.178, 0.6579, "P1_6", Share::One},
    {"n-hexane", 86.178, 0.664, "nP_6", Share::One},
    {"hexenes", 84.163, 0.678, "", Share::One},
    {"methylcyclopentane", 84.163, 0.7535, "N5_6", Share::One},
    {"benzene", 78.115, 0.8845, "A_6", Share::One},
    {"cyclohexane", 84.163, 0.7834, "N6_6", Share::One},
    {"C7 multi-branched paraffins", 100.206, 0.6783, "P2_7", Share::One},
    {"C7 mono-branched paraffins", 100.206, 0.683, "P1_7", Share::One},
    {"n-heptane", 100.206, 0.6882, "nP_7", Share::One},
    {"heptenes", 98.142, 0.7015, "", Share::One},
    {"C7 cyclopentanes", 98.19, 0.7496, "N5_7", Share::One},
    {"toluene", 92.134, 0.8719, "A_7", Share::One},
    {"methylcyclohexane", 98.19, 0.774, "N6_7", Share::One},
    {"C8 multi-branched paraffins", 114.233, 0.7165, "P2_8", Share::One},
    {"C8 mono-branched paraffins", 114.233, 0.7021, "P1_8", Share::One},
    {"n-octane", 114.233, 0.7068, "nP_8", Share::One},
    {"octenes", 112.217, 0.7194, "", Share::One},
    {"C8 cyclopentanes", 112.217, 0.7807, "N5_8", Share::One},
    {"ethylbenzene", 106.169, 0.8717, "A_8", Share::Ethylbenzene},
    {"o-xylene", 106.169, 0.8848, "A_8", Share::OrthoXylene},
    {"m-xylene", 106.169, 0.8687, "A_8", Share::MetaXylene},
    {"p-xylene", 106.169, 0.8657, "A_8", Share::ParaXylene},
    {"C8 cyclohexanes", 112.217, 0.7854, "N6_8", Share::One},
    {"C9 isoparaffins", 128.26, 0.7175, "iP_9", Share::One},
    {"n-nonane", 128.26, 0.7217, "nP_9", Share::One},
    {"C9 cyclopentanes", 126.249, 0.7888, "N5_9", Share::One},
    {"C9 aromatics", 120.196, 0.8663, "A_9", Share::One},
    {"C9 cyclohexanes", 126.244, 0.7978, "N6_9", Share::One},
    {"C10 isoparaffins", 142.246, 0.735, "iP_10", Share::One},
    {"n-decane", 142.246, 0.7341, "nP_10", Share::One},
    {"C10 cyclopentanes", 140.26, 0.8032, "N5_10", Share::One},
    {"C10 aromatics", 134.212, 0.8646, "A_10", Share::One},
    {"C10 cyclohexanes", 140.26, 0.8032, "N6_10", Share::One},
    {"C11 isoparaffins", 156.302, 0.7443, "iP_11", Share::One},
    {"n-undecane", 156.302, 0.7443, "nP_11", Share::One},
    {"C11 cyclopentanes", 154.3, 0.8138, "N5_11", Share::One},
    {"C11 aromatics", 158, 0.865, "A_11", Share::One},
    {"C11 cyclohexanes", 154.3, 0.8138, "N6_11", Share::One},
    {"C12 paraffins", 170.326, 0.7526, "P_12", Share::One},
    {"C12 naphthenes", 168.3, 0.8213, "N_12", Share::One},
    {"C12 aromatics", 172, 0.863, "A_12", Share::One},
    {"C13 paraffins", 184.354, 0.7601, "P_13", Share::One},
    {"C13 naphthenes", 182.3, 0.8281, "N_13", Share::One},
    {"C13 aromatics", 186, 0.8612, "A_13", Share::One},
    {"C14 paraffins", 198.38, 0.7667, "P_14", Share::One},
    {"C14 naphthenes", 196.3, 0.8345, "N_14", Share::One},
    {"C14 aromatics", 200, 0.8605, "A_14", Share::One},
    {"heavy lump", 66, 1.1, "", Share::One},
    {"heavy lump", 128.16, 1.145, "", Share::One},
};

GatherRow fixed(int local, double value) {
  GatherRow g;
  g.local = local;
  g.from = From::Fixed;
  g.value = value;
  return g;
}
// A gather row that points into another calculator's x. position is the place in that x, not the
// result number: NETCALC's result 1 is asked for as 151.
GatherRow result(int local, Calculator c, int position) {
  GatherRow g;
  g.local = local;
  g.from = From::Result;
  g.calculator = c;
  g.position = position;
  return g;
}
// A gather row read from a host stream. index is a component counted from 1 or a heater counted
// from 0, depending on the quantity and stream; scale stays 1 where the units already agree.
GatherRow host(int local, Stream s, Quantity q, int index = 0, double scale = 1) {
  GatherRow g;
  g.local = local;
  g.from = From::Host;
  g.stream = s;
  g.quantity = q;
  g.index = index;
  g.scale = scale;
  return g;
}

std::string name(Calculator c, const std::string& what) { return std::string(calculatorName(c)) + " " + what; }

CalculatorLayout ltendc(const Case& k) {
  CalculatorLayout l{Calculator::LTENDC, 216, 206, {}, {}};
  for (int i = 1; i <= 4; ++i) l.inputs.push_back(fixed(i, k.ltendcFactors[static_cast<std::size_t>(i - 1)]));
  for (int f = 1; f <= 206; ++f) l.results.push_back({f, f + 10, name(l.calculator, "split " + std::to_string(f))});
  return l;
}

// Lays the two streams out in blocks: Reformate's flow at 1 and fractions at 6 to 68, NetGas's
// flow at 69 and fractions at 74 to 136. Results start at 151.
CalculatorLayout netcalc(const Case& k) {
  CalculatorLayout l{Calculator::NETCALC, 450, 300, {}, {}};
  l.inputs.push_back(host(1, Stream::Reformate, Quantity::MolarFlow));
  l.inputs.push_back(host(69, Stream::NetGas, Quantity::MolarFlow));
  for (int j = 1; j <= 63; ++j) {
    l.inputs.push_back(host(5 + j, Stream::Reformate, Quantity::ComponentFraction, j));
    l.inputs.push_back(host(73 + j, Stream::NetGas, Quantity::ComponentFraction, j));
  }
  for (int j = 1; j <= 4; ++j) l.inputs.push_back(fixed(136 + j, k.netGravityOverrides[static_cast<std::size_t>(j - 1)]));
  l.inputs.push_back(fixed(142, feedLiquidVolume(k)));
  l.inputs.push_back(fixed(143, k.waterDensity));
  // Results 1 to 63 and 64 to 126 cover the same components, so 1 and 64 are both labelled
  // hydrogen, first as LV and then as WT. The rest carry only their number.
  for (int f = 1; f <= 300; ++f) {
    std::string what;
    if (f <= 63) what = "LV " + std::string(kComponents[f - 1].role);
    else if (f <= 126) what = "WT " + std::string(kComponents[f - 64].role);
    else what = "result " + std::to_string(f);
    l.results.push_back({f, f + 150, name(l.calculator, what)});
  }
  return l;
}

// Twelve offsets and the R3 temperatures give the shares that split lumped species into isomers.
// shareValue() reads positions 18 to 21 and 35 of this x by number, so a result moved here must be
// moved there too.
CalculatorLayout isomcalc(const Case& k) {
  CalculatorLayout l{Calculator::ISOMCALC, 35, 18, {}, {}};
  for (int i = 1; i <= 12; ++i) l.inputs.push_back(fixed(i, k.isomOffsets[static_cast<std::size_t>(i - 1)]));
  l.inputs.push_back(host(13, Stream::R3Inlet, Quantity::Temperature));
  l.inputs.push_back(host(14, Stream::R3Outlet, Quantity::Temperature));
  l.results.push_back({1, 18, name(l.calculator, "isobutane share")});
  l.results.push_back({2, 19, name(l.calculator, "isopentane share")});
  l.results.push_back({3, 20, name(l.calculator, "xylenes in C8 aromatics")});
  l.results.push_back({4, 21, name(l.calculator, "o- and p-xylene in xylenes")});
  for (int f = 5; f <= 17; ++f) l.results.push_back({f, f + 17, name(l.calculator, "base value " + std::to_string(f - 4))});
  l.results.push_back({18, 35, name(l.calculator, "p-xylene in o- and p-xylene")});
  return l;
}

// Takes NETCALC's first 61 liquid volumes, leaving out the two heavy lumps. Component i has its
// RON at 63 + i and its MON at 124 + i: benzene, number 19, has its volume at 19, RON at 82 and
// MON at 143.
CalculatorLayout octcalc(const Case& k) {
  CalculatorLayout l{Calculator::OCTCALC, 197, 6, {}, {}};
  for (int i = 1; i <= 61; ++i) l.inputs.push_back(result(i, Calculator::NETCALC, 150 + i));
  l.inputs.push_back(fixed(63, k.octaneSelector));
  for (int i = 1; i <= 61; ++i) {
    l.inputs.push_back(fixed(63 + i, k.ron[static_cast<std::size_t>(i - 1)]));
    l.inputs.push_back(fixed(124 + i, k.mon[static_cast<std::size_t>(i - 1)]));
  }
  for (int i = 0; i < 6; ++i) l.inputs.push_back(fixed(186 + i, k.octaneBiases[static_cast<std::size_t>(i)]));
  const char* what[6] = {"R of C5+", "R of C6+", "R of C3+", "M of C5+", "M of C6+", "M of C3+"};
  // The loop below places the six results in one run from kOctcalcC5plusRon, so the fourth, the
  // first MON, lands three further on. Moving one constant alone stops the build instead of
  // mislabelling results.
  static_assert(kOctcalcC5plusMon == kOctcalcC5plusRon + 3, "OCTCALC gives the three RONs, then the three MONs");
  for (int f = 1; f <= 6; ++f) l.results.push_back({f, kOctcalcC5plusRon - 1 + f, name(l.calculator, what[f - 1])});
  return l;
}

// The base value of an entry is the kRef of the reaction the network ties to it, or
// unusedEntryBase when there is none.
double ccBase(const Case& k, int entry) {
  const Reaction* r = network().reactionOfEntry(entry);
  return r ? k.rates[static_cast<std::size_t>(r->index - 1)].kRef : k.unusedEntryBase;
}

std::string entryName(int e) {
  const Reaction* r = network().reactionOfEntry(e);
  return "entry " + std::to_string(e) + (r ? " (" + r->name + ")" : " (unused)");
}

// Scales at 1 to 62 and a base per entry from 71 give the scaled entries from 185. The literal 113
// and 297 of the first zero rely on 112 entries, the last at 184 + 112 = 296; another
// kReactionEntries would leave a gap or an overlap.
CalculatorLayout reactCc(const Case& k) {
  CalculatorLayout l{Calculator::REACT_CC, 298, 114, {}, {}};
  for (int j = 1; j <= 62; ++j) l.inputs.push_back(fixed(j, k.ccScale[static_cast<std::size_t>(j - 1)]));
  for (int e = 1; e <= kReactionEntries; ++e) l.inputs.push_back(fixed(70 + e, ccBase(k, e)));
  for (int e = 1; e <= kReactionEntries; ++e) l.results.push_back({e, 184 + e, name(l.calculator, "scaled " + entryName(e)), true});
  l.results.push_back({113, 297, name(l.calculator, "zero 1")});
  l.results.push_back({114, 298, name(l.calculator, "zero 2")});
  return l;
}

// The thirteen groups are stored by kind of value, not group by group, in four blocks of 13. Group
// 2, for one, uses positions 2, 15, 28 and 41.
CalculatorLayout reactBc(const Case& k) {
  CalculatorLayout l{Calculator::REACT_BC, 295, 225, {}, {}};
  for (int g = 1; g <= 13; ++g) {
    const auto i = static_cast<std::size_t>(g - 1);
    l.inputs.push_back(fixed(g, k.bcValue1[i]));
    l.inputs.push_back(fixed(13 + g, k.bcMultiplier1[i]));
    l.inputs.push_back(fixed(26 + g, k.bcValue2[i]));
    l.inputs.push_back(fixed(39 + g, k.bcMultiplier2[i]));
  }
  l.inputs.push_back(fixed(53, k.bcCopySource));
  for (int e = 1; e <= kReactionEntries; ++e) l.results.push_back({e, 60 + e, name(l.calculator, "first factor " + entryName(e))});
  for (int e = 1; e <= kReactionEntries; ++e)
    l.results.push_back({112 + e, reactBcSecondFactor(e), name(l.calculator, "second factor " + entryName(e))});
  l.results.push_back({225, 295, name(l.calculator, "copy")});
  return l;
}

// Needs nothing from the case: entry e brings its REACT_BC first factor to e and its REACT_CC
// scaled value to 127 + e. The 60 and 184 repeat the result offsets of reactBc() and reactCc() and
// must change with them.
CalculatorLayout reactAc() {
  CalculatorLayout l{Calculator::REACT_AC, 425, 150, {}, {}};
  for (int e = 1; e <= kReactionEntries; ++e) {
    l.inputs.push_back(result(e, Calculator::REACT_BC, 60 + e));
    l.inputs.push_back(result(127 + e, Calculator::REACT_CC, 184 + e));
  }
  for (int e = 1; e <= kReactionEntries; ++e) l.results.push_back({e, reactAcLogFactor(e), name(l.calculator, "log factor " + entryName(e))});
  for (int j = 1; j <= 12; ++j) l.results.push_back({138 + j, 413 + j, name(l.calculator, "zero " + std::to_string(j))});
  return l;
}

// Describes one heater, counted from 0 and checked first because it indexes k.heaters. Inputs and
// results are interleaved in x: 16 inputs and 26 results make up its 42 positions.
CalculatorLayout tst(const Case& k, int heater) {
  if (heater < 0 || heater >= static_cast<int>(k.heaters.size())) throw std::out_of_range("TST: no heater " + std::to_string(heater));
  const Heater& h = k.heaters[static_cast<std::size_t>(heater)];
  CalculatorLayout l{Calculator::TST, 42, 26, {}, {}};
  // The factor 1/3600 takes an hourly flow to one per second, so 7200 an hour becomes 2.
  l.inputs.push_back(host(1, Stream::HeaterInlet, Quantity::MolarFlow, heater, 1.0 / 3600));
  l.inputs.push_back(host(2, Stream::HeaterInlet, Quantity::MassFlow, heater, 1.0 / 3600));
  l.inputs.push_back(host(3, Stream::HeaterInlet, Quantity::Temperature, heater));
  l.inputs.push_back(host(4, Stream::HeaterOutlet, Quantity::Temperature, heater));
  l.inputs.push_back(host(8, Stream::HeaterInlet, Quantity::MeanHeatCapacity, heater, 1000));
  l.inputs.push_back(fixed(9, h.tubes));
  l.inputs.push_back(fixed(10, h.innerDiameter));
  l.inputs.push_back(fixed(11, h.outerDiameter));
  l.inputs.push_back(fixed(19, h.pitch));
  l.inputs.push_back(fixed(22, h.fluxCode));
  l.inputs.push_back(fixed(24, h.flueGasTemperature));
  l.inputs.push_back(fixed(25, h.radiantOffset));
  l.inputs.push_back(fixed(30, h.legLength));
  l.inputs.push_back(fixed(31, h.bendRadius));
  l.inputs.push_back(fixed(34, h.longitudinalFactor));
  l.inputs.push_back(fixed(40, h.wallConductivity));
  // f is the result number and x its position, listed by hand because inputs lie in between. The
  // size 26 refuses an extra row at build time, but a missing one would be filled with zeros and a
  // null label.
  struct R { int f, x; const char* what; };
  static constexpr R rows[26] = {
      {1, 5, "mean temperature"},       {2, 6, "reciprocal mean temperature"}, {3, kTstDuty, "duty"},
      {4, 12, "flow area"},             {5, 13, "mass flux"},                  {6, 14, "molar mass"},
      {7, 15, "viscosity"},             {8, 16, "conductivity"},               {9, 17, "Reynolds number"},
      {10, 18, "Prandtl number"},       {11, 20, "pitch ratio"},               {12, 21, "reciprocal pitch ratio"},
      {13, 23, "flux factor"},          {14, 26, "raised flue temperature"},   {15, 27, "raised outlet temperature"},
      {16, 28, "raised mean temperature"}, {17, 29, "radiant ratio"},          {18, 32, "heated surface"},
      {19, 33, "average flux"},         {20, 35, "peak flux"},                 {21, 36, "inner peak flux"},
      {22, 37, "film coefficient"},     {23, 38, "corrected film coefficient"}, {24, 39, "film rise"},
      {25, 41, "wall rise"},            {26, kTstWallTemperature, "wall temperature"}};
  for (const R& r : rows) l.results.push_back({r.f, r.x, name(l.calculator, h.name + " " + r.what)});
  return l;
}

}  // namespace

const char* calculatorName(Calculator c) {
  switch (c) {
    case Calculator::LTENDC: return "LTENDC";
    case Calculator::NETCALC: return "NETCALC";
    case Calculator::ISOMCALC: return "ISOMCALC";
    case Calculator::OCTCALC: return "OCTCALC";
    case Calculator::REACT_AC: return "REACT_AC";
    case Calculator::REACT_BC: return "REACT_BC";
    case Calculator::REACT_CC: return "REACT_CC";
    case Calculator::TST: return "TST";
  }
  return "?";
}

// heater matters only for TST, where one out of range throws std::out_of_range. A value outside
// the enum falls through to the logic_error.
CalculatorLayout layout(Calculator c, const Case& k, int heater) {
  switch (c) {
    case Calculator::LTENDC: return ltendc(k);
    case Calculator::NETCALC: return netcalc(k);
    case Calculator::ISOMCALC: return isomcalc(k);
    case Calculator::OCTCALC: return octcalc(k);
    case Calculator::REACT_AC: return reactAc();
    case Calculator::REACT_BC: return reactBc(k);
    case Calculator::REACT_CC: return reactCc(k);
    case Calculator::TST: return tst(k, heater);
  }
  throw std::logic_error("unknown calculator");
}

// Built on the first call and kept, so the reference stays good. Component j is at index j - 1. If
// building throws, the static stays unset and the next call tries again.
const std::vector<Component>& netcalcComponents() {
  static const std::vector<Component> table = [] {
    std::vector<Component> t;
    const Network& net = network();
    for (int j = 1; j <= 63; ++j) {
      const Row& r = kComponents[j - 1];
      Component c;
      c.number = j;
      c.role = r.role;
      c.molecularWeight = r.molecularWeight;
      c.gravity = r.gravity;
      // Olefins and heavy lumps name no species and keep an empty source list. For the others
      // find() gives 0 for an unknown name, so a misspelt species stops here rather than losing
      // its flow unnoticed.
      if (*r.species) {
        const int s = net.find(r.species);
        if (!s) throw std::logic_error(std::string("NETCALC component map names no species: ") + r.species);
        c.sources.push_back({s, r.share});
      }
      t.push_back(std::move(c));
    }
    return t;
  }();
  return table;
}

// x is ISOMCALC's vector, with the shares in percent. The shares of one species add up to 1: with
// 80 at position 20 and 50 at 21 and 35, ethylbenzene gets 0.2, m-xylene 0.8 * 0.5 = 0.4, and p-
// and o-xylene 0.8 * 0.5 * 0.5 = 0.2 each.
double shareValue(Share s, const double* x) {
  const auto X = [x](int k) { return x[k - 1] / 100; };
  switch (s) {
    case Share::One: return 1;
    case Share::IsoButane: return X(18);
    case Share::NormalButane: return 1 - X(18);
    case Share::IsoPentane: return X(19);
    case Share::NormalPentane: return 1 - X(19);
    case Share::Ethylbenzene: return 1 - X(20);
    case Share::MetaXylene: return X(20) * (1 - X(21));
    case Share::ParaXylene: return X(20) * X(21) * X(35);
    case Share::OrthoXylene: return X(20) * X(21) * (1 - X(35));
  }
  return 0;
}

// Adds up kmol/h times molecular weight over density. The isomer shares come from the case and the
// constants below, so no ISOMCALC result is needed. 100 kmol/h of benzene at waterDensity 1000
// gives 7811.5 / 884.5, about 8.83 m3/h. Components without a source add nothing.
double feedLiquidVolume(const Case& k) {
  double volume = 0;
  for (const Component& c : netcalcComponents()) {
    for (const ComponentSource& s : c.sources) {
      double share = 1;
      switch (s.share) {
        case Share::IsoButane: share = k.feedIsoButaneShare; break;
        case Share::NormalButane: share = 1 - k.feedIsoButaneShare; break;
        case Share::IsoPentane: share = k.feedIsoPentaneShare; break;
        case Share::NormalPentane: share = 1 - k.feedIsoPentaneShare; break;
        // The four C8 shares have to add up to 1 (0.16 + 0.20 + 0.43 + 0.21), or part of the A_8
        // feed is lost or counted twice.
        case Share::Ethylbenzene: share = 0.16; break;  // feed C8 aromatics near equilibrium
        case Share::ParaXylene: share = 0.20; break;
        case Share::MetaXylene: share = 0.43; break;
        case Share::OrthoXylene: share = 0.21; break;
        case Share::One: break;
      }
      const double kmol = k.feedRate * k.feed[static_cast<std::size_t>(s.species - 1)] * share;
      volume += kmol * c.molecularWeight / (c.gravity * k.waterDensity);
    }
  }
  return volume;
}

}  // namespace reformer::host::data
