/*
 * Turns a case file's JSON into a Case and writes a Case back as JSON. The entry points first
 * resolve the text and then share fromJson, which takes the file section by section through
 * path-naming readers, checks each section as it goes and leaves one filled Case. The order of
 * sections matters: the reactors' pressure drops must be stored before the loop's pressures are
 * worked out, and the species' thermo data before the feed's composition is read. The network
 * supplies the names and numbering of species and reactions, so the file may list them in any
 * order. Small tables of member, key and range serve both reading and writing, which keeps the two
 * directions in step.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/json_fields.hpp"

#include "case_base.hpp"
#include "feed.hpp"

namespace reformer::host::data {

namespace {

using nlohmann::ordered_json;

// Every refusal names the field by its path from "case".
using Reader = json::OrderedFields;

// A physical range and how a refusal states it.
struct Range {
  // The infinite defaults leave both ends open. A range that gives only a lowest value is
  // therefore reported as "at least" or "above", not as "from ... to".
  double lowest = -std::numeric_limits<double>::infinity();
  bool aboveLowest = false;  // lowest itself is outside
  double highest = std::numeric_limits<double>::infinity();
  const char* unit = "";
};
const double kInf = std::numeric_limits<double>::infinity();
constexpr Range kAnything{};
const Range kAbsolute{0, true, kInf, " K"};   // a temperature
const Range kPressure{0, true, kInf, " bar"};
// Both ends are included, so a share of exactly 0 or 1 is accepted.
const Range kFraction{0, false, 1, ""};
const Range kNotNegative{0, false, kInf, ""};
const Range kPositive{0, true, kInf, ""};

std::string withUnit(double v, const char* unit) { return json::shown(v) + unit; }

// Refused unless `v` is within `range`, naming the field and the range.
void require(const Reader& r, const std::string& key, double v, const Range& range) {
  // The comparisons are negated so that NaN, for which every comparison is false, counts as low
  // and is refused even by kAnything. Writing v < range.lowest instead would let NaN through.
  const bool low = range.aboveLowest ? !(v > range.lowest) : !(v >= range.lowest);
  // Only a value past the top end comes here. With kFraction, 2 gives "must be at most 1", while
  // -0.5 is low and gives "must be from 0 to 1".
  if (!low && !(v <= range.highest)) {
    r.fail(key, "must be at most " + withUnit(range.highest, range.unit) + ", not " + json::shown(v));
  } else if (low && range.highest < kInf) {
    r.fail(key, "must be from " + json::shown(range.lowest) + " to " + withUnit(range.highest, range.unit) +
                    ", not " + json::shown(v));
  } else if (low) {
    r.fail(key, std::string(range.aboveLowest ? "must be above " : "must be at least ") +
                    withUnit(range.lowest, range.unit) + ", not " + json::shown(v));
  }
}

double number(const Reader& r, const std::string& key, const Range& range) {
  const double v = r.number(key);
  require(r, key, v, range);
  return v;
}

template <std::size_t N>
std::array<double, N> numbers(const Reader& r, const std::string& key, const Range& range) {
  const std::array<double, N> v = r.numbers<N>(key);
  // The index goes into the key so that a refusal points at one element, such as
  // catalyst_split[1], rather than at the whole array.
  for (std::size_t i = 0; i < N; ++i) require(r, key + "[" + std::to_string(i) + "]", v[i], range);
  return v;
}

// A count: a whole number from `lowest` to `highest`; `why` says where the
// highest comes from.
int count(const Reader& r, const std::string& key, int lowest, int highest, const std::string& why = "") {
  // The value is held in 64 bits and compared with the limits before it is narrowed, so the cast
  // to int below cannot change it.
  const int64_t v = r.integer(key);
  if (v < lowest || v > highest)
    r.fail(key, "must be from " + std::to_string(lowest) + " to " + std::to_string(highest) + why + ", not " +
                    std::to_string(v));
  return static_cast<int>(v);
}

// What is wrong with a bed's text ("" for nothing), and the bed it names.
std::string bedProblem(const std::string& text, Bed& bed) {
  // The problem is returned as text instead of thrown because the two callers report it
  // differently: fromJson attaches it to the field reactors.bed, parseBed puts the word "bed" in
  // front. Each message therefore has to read on from either, starting with "must".
  const std::string form = "tanks:N, collocation:ExK or collocation:ExK:g";
  const std::string shown = json::clipped(text);
  auto whole = [](std::string_view digits, int& out) {
    // Nine digits at most keeps the value to 999999999, which fits a 32-bit int, so std::stoi
    // cannot throw. Signs, spaces and empty text are refused here too.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    out = std::stoi(std::string(digits));
    return true;
  };
  // Parsed into a local copy that starts from Bed's defaults; a collocation bed given without a
  // grading keeps the default one.
  Bed b;
  const std::string_view t = text;
  const std::size_t colon = t.find(':');
  // Without a colon, substr(0, npos) takes the whole text as the kind and rest is empty, so a bare
  // "tanks" is recognised and then refused for its missing number.
  const std::string_view kind = t.substr(0, colon), rest = colon == std::string_view::npos ? "" : t.substr(colon + 1);
  const std::string limit = " per reactor (" + tankLimit() + ")";
  if (kind == "tanks") {
    b.kind = Bed::Kind::Tanks;
    if (!whole(rest, b.tanks)) return "must be " + form + " with whole numbers, not " + shown;
    if (b.tanks < 1 || b.tanks > kMaxTanks)
      return "must have from 1 to " + std::to_string(kMaxTanks) + " tanks" + limit + ", not " + shown;
  } else if (kind == "collocation") {
    b.kind = Bed::Kind::Collocation;
    const std::size_t x = rest.find('x'), more = rest.find(':');
    // For "collocation:4x3:1.5" rest is "4x3:1.5", with x at 1 and the colon at 3: elements "4",
    // points "3", grading "1.5". If the colon comes before the x, as in "4:3x2", the length wraps
    // round to a huge count that substr cuts to the end of the text, and the form is refused
    // because "4:3" is not a whole number.
    const std::string_view points = x == std::string_view::npos ? "" : rest.substr(x + 1, more == std::string_view::npos ? std::string_view::npos : more - x - 1);
    if (x == std::string_view::npos || !whole(rest.substr(0, x), b.elements) || !whole(points, b.points))
      return "must be " + form + " with whole numbers E and K, not " + shown;
    if (more != std::string_view::npos) {
      // strtod needs a terminated string, which a string_view does not promise, hence the copy. It
      // also stops quietly at the first character it cannot use, so the end pointer must have
      // reached the end of the copy: "1.5a" is refused. NaN fails the test against 0 and infinity
      // fails isfinite.
      const std::string g(rest.substr(more + 1));
      char* end = nullptr;
      b.grading = g.empty() ? 0.0 : std::strtod(g.c_str(), &end);
      if (g.empty() || end != g.c_str() + g.size() || !(b.grading > 0) || !std::isfinite(b.grading))
        return "must have a grading g above 0 in " + form + ", not " + shown;
    }
    if (b.points < 1 || b.points > kMaxPointsPerElement)
      return "must have from 1 to " + std::to_string(kMaxPointsPerElement) + " collocation points per element, not " + shown;
    if (b.elements < 1) return "must have at least one element, not " + shown;
    // Multiplied in 64 bits because the number of elements is not capped on its own: 999999999
    // elements of 3 points make 2999999997, which does not fit a 32-bit int.
    if (static_cast<int64_t>(b.elements) * b.points > kMaxTanks)
      return "must have at most " + std::to_string(kMaxTanks) + " points" + limit + ", not " + shown;
  } else {
    return "must be " + form + ", not " + shown;
  }
  // The caller's bed is written only here, once everything has passed, so a refused text leaves it
  // as it was.
  bed = b;
  return "";
}

// Shares that sum to 1.
void summingToOne(const Reader& r, const std::string& key, double sum) {
  // The tolerance absorbs the rounding of decimal shares but not shares that were cut short: 0.333
  // three times sums to 0.999 and is refused. The shares are stored as given, not rescaled.
  if (std::abs(sum - 1) > 1e-9) r.fail(key, "sums to " + json::shown(sum) + ", not 1");
}

// The loop's pressures are one chain: R1's inlet, less each reactor's drop,
// less the effluent train's drop, is the separator's pressure, and the
// recycle compressor lifts the separator's gas back to R1's inlet. The case
// anchors the chain at R1's inlet or at the separator; a case giving both
// is read when they agree with the drops (to kChainAgreement), and one
// without the effluent train's drop takes it from the two.
constexpr double kChainAgreement = 1e-6;  // bar
constexpr double kAtmosphere = 1.01325;   // bar

// A pressure the reader worked out, in bar, to 12 digits (13.2, not the
// 13.200000000000001 of its sums).
std::string worked(double bar) {
  char buffer[32];
  // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, bar, std::chars_format::general, 12).ptr;
  return std::string(buffer, end) + " bar";
}

// Needs c.pressureDrop already filled. One anchor requires the effluent train's drop; two anchors
// make it optional. With an inlet of 15 bar, drops of 0.5 bar in each reactor and a train drop of
// 1.5 bar, R3's outlet is at 13.5 bar and the separator at 12 bar, and any two of inlet, separator
// and train drop lead to the third.
void readLoopPressures(Case& c, const Reader& reactors, const Reader& separator) {
  const bool atInlet = reactors.has("inlet_pressure_bar");
  const bool atSeparator = separator.has("pressure_bar");
  const bool trainGiven = separator.has("effluent_train_drop_bar");
  if (!atInlet && !atSeparator)
    reactors.fail("inlet_pressure_bar", "is missing, and so is case.separator.pressure_bar: the loop's "
                                        "pressures need one of them");
  const double drops = c.pressureDrop[0] + c.pressureDrop[1] + c.pressureDrop[2];
  if (atInlet) {
    c.inletPressure = number(reactors, "inlet_pressure_bar", kPressure);
    // Drops that exactly use up the inlet pressure are refused as well, since R3's outlet would
    // then be at 0 bar.
    if (!(drops < c.inletPressure))
      reactors.fail("pressure_drop_bar", "the drops add up to " + withUnit(drops, " bar") +
                                             ", which must be below the inlet pressure, " +
                                             withUnit(c.inletPressure, " bar"));
  }
  if (atSeparator) c.separatorPressure = number(separator, "pressure_bar", kPressure);
  // Meaningful only when the inlet was given, because otherwise c.inletPressure has not been read
  // yet. Each use below is on a path where atInlet holds; keep it so when adding one.
  const double r3Outlet = c.inletPressure - drops;
  if (atInlet && atSeparator) {
    // The upstream point is tested first, so the message names the earliest one the separator
    // exceeds. With 15 bar at the inlet and three drops of 0.5 bar, a separator at 14.2 bar is
    // above R3's inlet (14), while one at 13.8 bar is only above its outlet (13.5). Passing both
    // tests also means that a train drop derived below cannot be negative.
    const double r3Inlet = c.inletPressure - c.pressureDrop[0] - c.pressureDrop[1];
    for (const auto& [downstreamOf, bar, less] :
         {std::tuple{"R3's inlet", r3Inlet, "the drops over R1 and R2"},
          std::tuple{"R3's outlet", r3Outlet, "the drops over R1, R2 and R3"}})
      if (c.separatorPressure > bar)
        separator.fail("pressure_bar", withUnit(c.separatorPressure, " bar") + " is above " + downstreamOf + ", " +
                                           worked(bar) + " (reactors.inlet_pressure_bar less " + less +
                                           "): the separator is downstream of the reactors");
  }
  // A train drop in the file wins over the derived one even when both pressures are given; the
  // three are then compared further down.
  if (trainGiven) {
    c.effluentTrainDrop = number(separator, "effluent_train_drop_bar", kNotNegative);
  } else if (atInlet && atSeparator) {
    c.effluentTrainDrop = r3Outlet - c.separatorPressure;
  } else {
    separator.fail("effluent_train_drop_bar", std::string("is missing: ") +
                                                  (atInlet ? "the separator's pressure follows from R1's inlet"
                                                           : "R1's inlet pressure follows from the separator's") +
                                                  " by the drops, this one included");
  }
  if (!atSeparator) {
    // The missing pressure can be filled in only now that the train's drop is known, whichever way
    // that came about.
    c.separatorPressure = r3Outlet - c.effluentTrainDrop;
  } else if (!atInlet) {
    // The same chain summed upstream: 12 + 1.5 + 1.5 gives 15 bar. The earlier test of the drops
    // against the inlet is not needed on this path, since a separator above 0 and a train drop of
    // at least 0 put the inlet above the drops.
    c.inletPressure = c.separatorPressure + c.effluentTrainDrop + drops;
  } else if (std::abs(c.separatorPressure - (r3Outlet - c.effluentTrainDrop)) > kChainAgreement) {
    separator.fail("pressure_bar", withUnit(c.separatorPressure, " bar") + " is not R3's outlet, " +
                                       worked(r3Outlet) + ", less effluent_train_drop_bar, " +
                                       withUnit(c.effluentTrainDrop, " bar") +
                                       ": give the loop's pressure once, at R1's inlet or here");
  }
  // Comes last so that it covers a derived separator pressure as well as a given one. When the
  // pressure was derived, the refusal is pinned on the train's drop, because pressure_bar is not
  // in the file to point at.
  if (!(c.separatorPressure > kAtmosphere))
    separator.fail(atSeparator ? "pressure_bar" : "effluent_train_drop_bar",
                   (atSeparator ? withUnit(c.separatorPressure, " bar") + " is"
                                : "leaves the separator at " + worked(c.separatorPressure) + ",") +
                       " not above atmospheric, " + withUnit(kAtmosphere, " bar"));
}

// A number of a record, its key in the case file and its range; the tables
// below are in the file's order.
template <class Record>
struct NumberField {
  // A pointer to member lets one row serve the reading loop, the list of accepted keys (keysOf)
  // and caseToJson. A new row therefore extends all three, and a field read outside the tables
  // must be added to each by hand.
  double Record::*member;
  const char* key;
  const Range& range;
};
// The feed's rate and composition are read by readFeed.
const NumberField<Case> kFeedNumbers[] = {
    {&Case::feedTemperature, "temperature_K", kAbsolute},
    {&Case::feedPressure, "pressure_bar", kPressure}, {&Case::feedIsoButaneShare, "iso_butane_share", kFraction},
    {&Case::feedIsoPentaneShare, "iso_pentane_share", kFraction}};
// tubes and flux_code stand here with a loose range so that their keys are accepted and written;
// fromJson reads them again with stricter limits. The radiant offset has no bounds, so it may be
// negative.
const NumberField<Heater> kHeaterNumbers[] = {
    {&Heater::tubes, "tubes", kPositive},
    {&Heater::innerDiameter, "inner_diameter_m", kPositive},
    {&Heater::outerDiameter, "outer_diameter_m", kPositive},
    {&Heater::pitch, "pitch_m", kPositive},
    {&Heater::fluxCode, "flux_code", kPositive},
    {&Heater::flueGasTemperature, "flue_gas_temperature_K", kAbsolute},
    {&Heater::radiantOffset, "radiant_offset_K", kAnything},
    {&Heater::legLength, "leg_length_m", kPositive},
    {&Heater::bendRadius, "bend_radius_m", kPositive},
    {&Heater::longitudinalFactor, "longitudinal_factor", kPositive},
    {&Heater::wallConductivity, "wall_conductivity_W_mK", kPositive}};

template <class Record, std::size_t N>
std::vector<std::string> keysOf(const NumberField<Record> (&fields)[N], const std::vector<std::string>& more) {
  std::vector<std::string> keys(more.begin(), more.end());
  for (const NumberField<Record>& f : fields) keys.emplace_back(f.key);
  return keys;
}

// The prices the optimiser's margin reads.
const std::vector<std::string> kPriceNames = {"naphtha_per_t", "reformate_per_t", "hydrogen_per_t",
                                              "fuel_gas_per_t", "lpg_per_t",      "fired_duty_per_MWh"};

// One object per member of the network (species or reactions), each read
// by `read`, and no other: `outside` says what a name outside it is.
template <class Members, class Read>
void readMembers(const Reader& group, const Members& members, const char* outside, Read read) {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.name);
  // Goes through the network's members rather than the file's entries, so each callback gets the
  // member whose number says where its data are stored.
  for (const auto& m : members) read(m, group.object(m.name));
  // Each member has been looked up by now, so equal sizes mean there is nothing extra. Only on a
  // mismatch are the entries searched for the first name the network does not have, with the
  // nearest real name offered as a hint.
  if (group.json().size() != members.size()) {
    for (const auto& item : group.json().items())
      if (std::find(names.begin(), names.end(), item.key()) == names.end()) {
        const std::string near = json::nearest(item.key(), names);
        throw json::InputError(std::string("case: ") + outside + " outside the network: " +
                               json::clipped(item.key()) + (near.empty() ? "" : " (did you mean " + near + "?)"));
      }
  }
}

// The heat capacity polynomial, above 0 over the temperatures of the unit.
void requirePositiveCp(const Reader& t, const SpeciesThermo& d) {
  // Tests 300, 500, 700, 900 and 1100 K. These steps are exact in floating point, so the upper end
  // is included. The negated comparison also refuses NaN.
  for (double T = 300; T <= 1100; T += 200)
    if (!(cp(d, T) > 0))
      t.fail("cp", "gives a heat capacity of " + json::shown(cp(d, T)) + " kJ/(kmol K) at " + json::shown(T) +
                       " K; it must be above 0 from 300 to 1100 K");
}

Case fromJson(const ordered_json& root) {
  const Network& net = network();
  const Reader r(root, "case", "case");
  Case c;
  c.name = r.text("name");
  c.note = r.text("note");

  const Reader feed = r.object("feed");
  for (const NumberField<Case>& n : kFeedNumbers) c.*n.member = number(feed, n.key, n.range);
  // The composition is not read until the thermo section is done, but its keys are accepted here
  // through feedKeys(), so a key that readFeed starts to use must be listed there.
  feed.only(keysOf(kFeedNumbers, feedKeys()));

  const Reader reactors = r.object("reactors");
  c.catalyst = number(reactors, "catalyst_kg", kPositive);
  c.catalystSplit = numbers<3>(reactors, "catalyst_split", kFraction);
  summingToOne(reactors, "catalyst_split", c.catalystSplit[0] + c.catalystSplit[1] + c.catalystSplit[2]);
  c.inletTemperature = numbers<3>(reactors, "inlet_temperature_K", kAbsolute);
  // Stored before readLoopPressures, which sums them. The inlet pressure is left to that function
  // because it may have to be derived from the separator's.
  c.pressureDrop = numbers<3>(reactors, "pressure_drop_bar", kNotNegative);
  // The text in the unit's place also gives the reason for the lower limit, as it is printed
  // straight after the number.
  c.h2HcRatio = number(reactors, "h2_hc_ratio", {kMinH2HcRatio, false, kInf, " kmol/kmol (a recycle to keep)"});
  c.timeOnStream = number(reactors, "time_on_stream_h", {0, false, kInf, " h"});
  if (reactors.has("tanks")) {
    // The key "tanks" is a short form: 30 there gives the same bed as "tanks:30" under "bed".
    // Having both is refused even if they agree, and with neither the bed keeps Case's default.
    c.bed = Bed{.kind = Bed::Kind::Tanks};
    c.bed.tanks = count(reactors, "tanks", 1, kMaxTanks, " (" + tankLimit() + ")");
    if (reactors.has("bed")) reactors.fail("bed", "names the bed, as tanks does: give one of the two");
  } else if (reactors.has("bed")) {
    const std::string problem = bedProblem(reactors.text("bed"), c.bed);
    if (!problem.empty()) reactors.fail("bed", problem);
  }
  reactors.only({"catalyst_kg", "catalyst_split", "inlet_temperature_K", "inlet_pressure_bar", "pressure_drop_bar",
                 "h2_hc_ratio", "time_on_stream_h", "tanks", "bed"});

  const Reader separator = r.object("separator");
  c.separatorTemperature = number(separator, "temperature_K", kAbsolute);
  readLoopPressures(c, reactors, separator);
  separator.only({"temperature_K", "pressure_bar", "effluent_train_drop_bar"});

  const Reader thermo = r.object("thermo");
  readMembers(thermo.object("species"), net.species, "thermo.species names species", [&](const Species& s, const Reader& t) {
    // Species numbers count from 1 and the array from 0, so species 1 goes to thermo[0].
    // caseToJson uses the same shift, as do the reaction rates with their index.
    SpeciesThermo& d = c.thermo[static_cast<std::size_t>(s.number - 1)];
    d.hf298 = t.number("hf298");
    d.gf298 = t.number("gf298");
    d.cp = t.numbers<4>("cp");
    requirePositiveCp(t, d);
    d.tc = number(t, "tc", kAbsolute);
    d.pc = number(t, "pc", kPressure);
    d.omega = number(t, "omega", {-1, false, 2, ""});
    d.sg = number(t, "sg", kPositive);
    t.only({"hf298", "gf298", "cp", "tc", "pc", "omega", "sg"});
  });
  c.cokeEnthalpyPerC = thermo.number("coke_enthalpy_per_C");
  c.cokeHeatCapacityPerC = number(thermo, "coke_heat_capacity_per_C", kNotNegative);
  thermo.only({"species", "coke_enthalpy_per_C", "coke_heat_capacity_per_C"});
  // Must stay after the species loop: called any earlier, it would work with thermo data that have
  // not been read.
  readFeed(feed, c);  // by the species' data

  const Reader kinetics = r.object("kinetics");
  c.kineticsTref = number(kinetics, "reference_temperature_K", kAbsolute);
  c.parameters = kinetics.numbers<40>("parameters");
  readMembers(kinetics.object("rates"), net.reactions, "kinetics.rates names reactions", [&](const Reaction& x, const Reader& k) {
    RateData& d = c.rates[static_cast<std::size_t>(x.index - 1)];
    // A reference rate of 0 is accepted, a negative one is not; the activation energy has no range
    // check and may have either sign.
    d.kRef = number(k, "k_ref", kNotNegative);
    d.activationEnergy = k.number("activation_energy");
    k.only({"k_ref", "activation_energy"});
  });
  kinetics.only({"reference_temperature_K", "parameters", "rates"});

  const Reader ltendc = r.object("ltendc");
  c.ltendcFactors = ltendc.numbers<4>("position_factors");
  ltendc.only({"position_factors"});
  const Reader isomcalc = r.object("isomcalc");
  c.isomOffsets = isomcalc.numbers<12>("offsets");
  isomcalc.only({"offsets"});
  const Reader netcalc = r.object("netcalc");
  c.netGravityOverrides = netcalc.numbers<4>("gravity_overrides");
  c.waterDensity = number(netcalc, "water_density_kg_m3", kPositive);
  netcalc.only({"gravity_overrides", "water_density_kg_m3"});
  const Reader oct = r.object("octcalc");
  c.octaneSelector = oct.number("selector");
  c.ron = oct.numbers<61>("ron");
  c.mon = oct.numbers<61>("mon");
  c.octaneBiases = oct.numbers<6>("biases");
  oct.only({"selector", "ron", "mon", "biases"});
  const Reader react = r.object("react");
  c.ccScale = react.numbers<62>("cc_scale");
  c.unusedEntryBase = react.number("unused_entry_base");
  c.bcValue1 = react.numbers<13>("bc_value1");
  c.bcMultiplier1 = react.numbers<13>("bc_multiplier1");
  c.bcValue2 = react.numbers<13>("bc_value2");
  c.bcMultiplier2 = react.numbers<13>("bc_multiplier2");
  c.bcCopySource = react.number("bc_copy_source");
  react.only({"cc_scale", "unused_entry_base", "bc_value1", "bc_multiplier1", "bc_value2", "bc_multiplier2",
              "bc_copy_source"});

  const ordered_json& heaters = r.array("heaters", 3, "heaters");
  for (std::size_t i = 0; i < heaters.size(); ++i) {
    const Reader h = r.element("heaters", i);
    Heater x;
    x.name = h.text("name");
    for (const NumberField<Heater>& n : kHeaterNumbers) x.*n.member = number(h, n.key, n.range);
    // Replaces what the table loop stored: there 2.5 tubes would pass as a positive number,
    // whereas count() takes only whole numbers within its limits.
    x.tubes = count(h, "tubes", 1, 100000);
    x.fluxCode = count(h, "flux_code", 1, 4, " (the arrangements of the flux-factor correlation)");
    // Together the two tests keep inner diameter < outer diameter <= pitch. A pitch equal to the
    // outer diameter, with tubes touching, is allowed.
    if (!(x.outerDiameter > x.innerDiameter))
      h.fail("outer_diameter_m", "must be above inner_diameter_m, " + withUnit(x.innerDiameter, " m") + ", not " +
                                     json::shown(x.outerDiameter));
    if (!(x.pitch >= x.outerDiameter))
      h.fail("pitch_m", "the centre-to-centre spacing must be at least outer_diameter_m, " +
                            withUnit(x.outerDiameter, " m") + ", not " + json::shown(x.pitch));
    h.only(keysOf(kHeaterNumbers, {"name"}));
    c.heaters.push_back(std::move(x));
  }
  const Reader prices = r.object("prices");
  // Comes before the loop so that only known price names can enter the map. Prices are optional at
  // this point: one left out of the file simply has no entry in c.prices.
  prices.only(kPriceNames);
  for (const auto& item : prices.json().items()) c.prices[item.key()] = number(prices, item.key(), kNotNegative);
  r.only({"name", "note", "feed", "reactors", "separator", "thermo", "kinetics", "ltendc", "isomcalc", "netcalc",
          "octcalc", "react", "heaters", "prices"});
  return c;
}

template <std::size_t N>
ordered_json array(const std::array<double, N>& a) {
  ordered_json j = ordered_json::array();
  for (double v : a) j.push_back(v);
  return j;
}

}  // namespace

// This and the two functions below differ only in how the JSON is resolved. They all end in
// fromJson, so a case passes the same checks however it arrives.
Case parseCase(const std::string& text) { return fromJson(resolvedCaseText(text)); }

Case loadCase(const std::string& path) { return fromJson(resolvedCase(path, "")); }

Case resolveCase(const std::string& path, const std::string& base) { return fromJson(resolvedCase(path, base)); }

Bed parseBed(const std::string& text) {
  Bed bed;
  const std::string problem = bedProblem(text, bed);
  // The problem text starts with "must", so the message reads "bed must be tanks:N, ...".
  if (!problem.empty()) throw json::InputError("bed " + problem);
  return bed;
}

// Writes the form that bedProblem reads, for example "tanks:30" or "collocation:4x3:1.5". A
// grading of 1 is left out, and reading such a text yields Bed's default grading, so that default
// and the 1.0 here have to stay equal for a bed to survive the round trip.
std::string bedText(const Bed& bed) {
  if (bed.kind == Bed::Kind::Tanks) return "tanks:" + std::to_string(bed.tanks);
  std::string text = "collocation:" + std::to_string(bed.elements) + "x" + std::to_string(bed.points);
  if (bed.grading != 1.0) text += ":" + json::shown(bed.grading);
  return text;
}

std::string tankLimit() {
  // The shift by 30 turns bytes into GiB and the division by 1024 turns them into kB; both drop
  // any remainder.
  return "the model's limit: " + std::to_string(kVariablesPerTank) + " variables per tank of the three reactors at " +
         std::to_string(kBytesPerVariable / 1024) + " kB each, within " + std::to_string(kMemoryBudget >> 30) + " GiB";
}

const Case& builtinCase() {
  // Parsed on the first call and kept for the rest of the program; initialisation of a local
  // static is thread-safe. If parsing throws, the next call tries again. Callers share this one
  // const object and must copy it to change anything.
  static const Case c = parseCase(std::string(kBuiltinCaseJson));
  return c;
}

std::string caseToJson(const Case& c) {
  const Network& net = network();
  ordered_json j;
  j["name"] = c.name;
  j["note"] = c.note;
  // A braced list of pairs that each start with a string becomes a JSON object, even with a single
  // pair as here. The ordered type keeps keys in the order they are added, so the output follows
  // the statements below.
  ordered_json feed = {{"rate_kmol_h", c.feedRate}};
  for (const NumberField<Case>& n : kFeedNumbers) feed[n.key] = c.*n.member;
  writeFeed(c, feed);
  j["feed"] = feed;
  // The bed goes out only as "bed", never as "tanks" too, since fromJson refuses a file with both.
  j["reactors"] = {{"catalyst_kg", c.catalyst},
                   {"catalyst_split", array(c.catalystSplit)},
                   {"inlet_temperature_K", array(c.inletTemperature)},
                   {"inlet_pressure_bar", c.inletPressure},
                   {"pressure_drop_bar", array(c.pressureDrop)},
                   {"h2_hc_ratio", c.h2HcRatio},
                   {"time_on_stream_h", c.timeOnStream},
                   {"bed", bedText(c.bed)}};
  // The separator's pressure is left out on purpose: the inlet pressure and the drops determine
  // it, and fromJson works it out again. Writing it as well would give the chain two anchors that
  // have to agree.
  j["separator"] = {{"temperature_K", c.separatorTemperature}, {"effluent_train_drop_bar", c.effluentTrainDrop}};
  ordered_json species = ordered_json::object();
  for (const Species& s : net.species) {
    const SpeciesThermo& d = c.thermo[static_cast<std::size_t>(s.number - 1)];
    species[s.name] = {{"hf298", d.hf298}, {"gf298", d.gf298}, {"cp", array(d.cp)},
                       {"tc", d.tc},       {"pc", d.pc},       {"omega", d.omega}, {"sg", d.sg}};
  }
  j["thermo"] = {{"species", species},
                 {"coke_enthalpy_per_C", c.cokeEnthalpyPerC},
                 {"coke_heat_capacity_per_C", c.cokeHeatCapacityPerC}};
  ordered_json rates = ordered_json::object();
  for (const Reaction& r : net.reactions) {
    const RateData& d = c.rates[static_cast<std::size_t>(r.index - 1)];
    rates[r.name] = {{"k_ref", d.kRef}, {"activation_energy", d.activationEnergy}};
  }
  j["kinetics"] = {{"reference_temperature_K", c.kineticsTref}, {"parameters", array(c.parameters)}, {"rates", rates}};
  j["ltendc"] = {{"position_factors", array(c.ltendcFactors)}};
  j["isomcalc"] = {{"offsets", array(c.isomOffsets)}};
  j["netcalc"] = {{"gravity_overrides", array(c.netGravityOverrides)}, {"water_density_kg_m3", c.waterDensity}};
  j["octcalc"] = {{"selector", c.octaneSelector}, {"ron", array(c.ron)}, {"mon", array(c.mon)}, {"biases", array(c.octaneBiases)}};
  j["react"] = {{"cc_scale", array(c.ccScale)},          {"unused_entry_base", c.unusedEntryBase},
                {"bc_value1", array(c.bcValue1)},        {"bc_multiplier1", array(c.bcMultiplier1)},
                {"bc_value2", array(c.bcValue2)},        {"bc_multiplier2", array(c.bcMultiplier2)},
                {"bc_copy_source", c.bcCopySource}};
  ordered_json heaters = ordered_json::array();
  for (const Heater& h : c.heaters) {
    ordered_json heater = {{"name", h.name}};
    // The same table as in fromJson, so tubes and flux_code are written here along with the other
    // numbers.
    for (const NumberField<Heater>& n : kHeaterNumbers) heater[n.key] = h.*n.member;
    heaters.push_back(heater);
  }
  j["heaters"] = heaters;
  ordered_json prices = ordered_json::object();
  for (const auto& [k, v] : c.prices) prices[k] = v;
  j["prices"] = prices;
  // Indents by one space per level. The library throws if a string, such as the name or note, is
  // not valid UTF-8, and it writes NaN or infinity as null.
  return j.dump(1);
}

}  // namespace reformer::host::data
