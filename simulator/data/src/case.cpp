/*
 * Turns JSON text into a Case and a Case back into JSON text. Text from a caller, a file or the
 * embedded string goes through parseCase into fromJson, where nested Readers fetch values by key
 * and throw std::runtime_error with the path of a bad one. caseToJson builds the same tree by
 * hand, so a field's key and nesting must be changed in both functions together. Species and
 * reactions are keyed by their names in network(), whose numbers also give the array slots, so
 * renaming one there makes case files with the old name unreadable.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reformer_host_data/case.hpp"

namespace reformer::host::data {

// The definition must be extern too, or follow such a declaration: a const at namespace scope
// otherwise has internal linkage and the link fails.
extern const std::string_view kBuiltinCaseJson;

namespace {

using nlohmann::ordered_json;

// Reads fields of one JSON object, naming the path of a missing or mistyped one.
class Reader {
 public:
  // Keeps a reference to the JSON, not a copy, so the parsed tree must outlive the Reader. The
  // message uses path_ because the parameter has already been moved from.
  Reader(const ordered_json& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j_.is_object()) throw std::runtime_error("case: " + path_ + " is not an object");
  }
  // The new Reader refers into the JSON tree, not to its parent, so calling child on a temporary
  // Reader is fine.
  Reader child(const std::string& key) const { return Reader(at(key), path_ + "." + key); }
  const ordered_json& at(const std::string& key) const {
    // Checked before the access so that an absent key is reported with its full dotted path; the
    // library's own exception would name only the key.
    if (!j_.contains(key)) throw std::runtime_error("case: missing " + path_ + "." + key);
    return j_.at(key);
  }
  // Integers pass as well, so 10 and 10.0 both give 10.0; a quoted number, a boolean or null is
  // refused.
  double number(const std::string& key) const {
    const ordered_json& v = at(key);
    if (!v.is_number()) throw std::runtime_error("case: " + path_ + "." + key + " is not a number");
    return v.get<double>();
  }
  std::string text(const std::string& key) const {
    const ordered_json& v = at(key);
    if (!v.is_string()) throw std::runtime_error("case: " + path_ + "." + key + " is not a string");
    return v.get<std::string>();
  }
  // The length must match N exactly: numbers<3> refuses two or four elements, and nothing is
  // padded or cut off.
  template <std::size_t N>
  std::array<double, N> numbers(const std::string& key) const {
    const ordered_json& v = at(key);
    if (!v.is_array() || v.size() != N)
      throw std::runtime_error("case: " + path_ + "." + key + " is not an array of " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      // The reported position counts from 0, so a bad p(1) shows up as parameters[0].
      if (!v[i].is_number()) throw std::runtime_error("case: " + path_ + "." + key + "[" + std::to_string(i) + "] is not a number");
      out[i] = v[i].get<double>();
    }
    return out;
  }
  const ordered_json& json() const { return j_; }
  const std::string& path() const { return path_; }

 private:
  const ordered_json& j_;
  std::string path_;
};

// Species numbers start at 1, which leaves 0 free as find's answer for an unknown name. Without
// the check, the caller's subtraction of 1 would wrap round to a huge array index.
int speciesNumber(const std::string& name, const std::string& where) {
  const int i = network().find(name);
  if (i == 0) throw std::runtime_error("case: " + where + " names no species: " + name);
  return i;
}

// Values are copied into the Case, which therefore does not depend on root afterwards. Fixed keys
// are all required, so a misspelt one is reported as missing; unknown keys are ignored except
// among the species and reaction names.
Case fromJson(const ordered_json& root) {
  const Network& net = network();
  const Reader r(root, "case");
  Case c;
  c.name = r.text("name");
  c.note = r.text("note");

  const Reader feed = r.child("feed");
  c.feedRate = feed.number("rate_kmol_h");
  c.feedTemperature = feed.number("temperature_K");
  c.feedPressure = feed.number("pressure_bar");
  c.feedIsoButaneShare = feed.number("iso_butane_share");
  c.feedIsoPentaneShare = feed.number("iso_pentane_share");
  const Reader composition = feed.child("composition");
  double sum = 0;
  // Walks the file's names, not the network's, so the order is free and a species left out keeps
  // the zero it has in a new Case.
  for (const auto& [name, value] : composition.json().items()) {
    if (!value.is_number()) throw std::runtime_error("case: feed.composition." + name + " is not a number");
    c.feed[static_cast<std::size_t>(speciesNumber(name, "feed.composition") - 1)] = value.get<double>();
    sum += value.get<double>();
  }
  // The tolerance only absorbs rounding of decimal fractions. A sum of 0.999 is refused, and so is
  // an empty composition, which sums to 0; nothing is normalised.
  if (std::abs(sum - 1) > 1e-9) throw std::runtime_error("case: feed.composition sums to " + std::to_string(sum));

  const Reader reactors = r.child("reactors");
  c.catalyst = reactors.number("catalyst_kg");
  c.catalystSplit = reactors.numbers<3>("catalyst_split");
  c.inletTemperature = reactors.numbers<3>("inlet_temperature_K");
  c.inletPressure = reactors.number("inlet_pressure_bar");
  c.pressureDrop = reactors.numbers<3>("pressure_drop_bar");
  c.h2HcRatio = reactors.number("h2_hc_ratio");
  c.timeOnStream = reactors.number("time_on_stream_h");
  // The cast drops any fraction, so 10.0 gives 10.
  c.tanks = static_cast<int>(reactors.number("tanks"));

  const Reader separator = r.child("separator");
  c.separatorTemperature = separator.number("temperature_K");
  c.separatorPressure = separator.number("pressure_bar");

  const Reader thermo = r.child("thermo");
  const Reader species = thermo.child("species");
  // Walks the network, so a species absent from the file is caught by child: without nC6 the error
  // is "case: missing case.thermo.species.nC6".
  for (const Species& s : net.species) {
    const Reader t = species.child(s.name);
    SpeciesThermo& d = c.thermo[static_cast<std::size_t>(s.number - 1)];
    d.hf298 = t.number("hf298");
    d.gf298 = t.number("gf298");
    d.cp = t.numbers<4>("cp");
    d.tc = t.number("tc");
    d.pc = t.number("pc");
    d.omega = t.number("omega");
    d.sg = t.number("sg");
  }
  // Every network species has been found by now, so a differing size means surplus names: 50
  // entries against 49 species is an error.
  if (species.json().size() != kSpecies) throw std::runtime_error("case: thermo.species names species outside the network");
  c.cokeEnthalpyPerC = thermo.number("coke_enthalpy_per_C");
  c.cokeHeatCapacityPerC = thermo.number("coke_heat_capacity_per_C");

  const Reader kinetics = r.child("kinetics");
  c.kineticsTref = kinetics.number("reference_temperature_K");
  c.parameters = kinetics.numbers<40>("parameters");
  const Reader rates = kinetics.child("rates");
  // Matched by name and stored by index, so the order of the rates in the file does not matter:
  // reaction 71 lands in rates[70].
  for (const Reaction& x : net.reactions) {
    const Reader k = rates.child(x.name);
    RateData& d = c.rates[static_cast<std::size_t>(x.index - 1)];
    d.kRef = k.number("k_ref");
    d.activationEnergy = k.number("activation_energy");
  }
  if (rates.json().size() != kReactions) throw std::runtime_error("case: kinetics.rates names reactions outside the network");

  c.ltendcFactors = r.child("ltendc").numbers<4>("position_factors");
  c.isomOffsets = r.child("isomcalc").numbers<12>("offsets");
  const Reader netcalc = r.child("netcalc");
  c.netGravityOverrides = netcalc.numbers<4>("gravity_overrides");
  c.waterDensity = netcalc.number("water_density_kg_m3");
  const Reader oct = r.child("octcalc");
  c.octaneSelector = oct.number("selector");
  c.ron = oct.numbers<61>("ron");
  c.mon = oct.numbers<61>("mon");
  c.octaneBiases = oct.numbers<6>("biases");
  const Reader react = r.child("react");
  c.ccScale = react.numbers<62>("cc_scale");
  c.unusedEntryBase = react.number("unused_entry_base");
  c.bcValue1 = react.numbers<13>("bc_value1");
  c.bcMultiplier1 = react.numbers<13>("bc_multiplier1");
  c.bcValue2 = react.numbers<13>("bc_value2");
  c.bcMultiplier2 = react.numbers<13>("bc_multiplier2");
  c.bcCopySource = react.number("bc_copy_source");

  // Taken with at because a Reader accepts only objects and this is an array. Position gives the
  // role: charge heater first, then the two interheaters.
  const ordered_json& heaters = r.at("heaters");
  if (!heaters.is_array() || heaters.size() != 3) throw std::runtime_error("case: heaters is not an array of three heaters");
  for (std::size_t i = 0; i < heaters.size(); ++i) {
    // The path is built by hand to carry the index, so an error in the second heater names
    // case.heaters[1].
    const Reader h(heaters[i], "case.heaters[" + std::to_string(i) + "]");
    Heater x;
    x.name = h.text("name");
    x.tubes = h.number("tubes");
    x.innerDiameter = h.number("inner_diameter_m");
    x.outerDiameter = h.number("outer_diameter_m");
    x.pitch = h.number("pitch_m");
    x.fluxCode = h.number("flux_code");
    x.flueGasTemperature = h.number("flue_gas_temperature_K");
    x.radiantOffset = h.number("radiant_offset_K");
    x.legLength = h.number("leg_length_m");
    x.bendRadius = h.number("bend_radius_m");
    x.longitudinalFactor = h.number("longitudinal_factor");
    x.wallConductivity = h.number("wall_conductivity_W_mK");
    c.heaters.push_back(std::move(x));
  }
  // The price names are free, and an empty object is valid. The temporary Reader may die before
  // the loop runs, since json() refers into root.
  for (const auto& [name, value] : r.child("prices").json().items()) {
    if (!value.is_number()) throw std::runtime_error("case: prices." + name + " is not a number");
    c.prices[name] = value.get<double>();
  }
  return c;
}

// Gives a JSON array in index order, the form that Reader::numbers of the same N reads back.
template <std::size_t N>
ordered_json array(const std::array<double, N>& a) {
  ordered_json j = ordered_json::array();
  for (double v : a) j.push_back(v);
  return j;
}

}  // namespace

// A syntax error is rethrown as std::runtime_error, the type that the field checks use, so callers
// can handle both alike. The local root lives until fromJson has returned, as its Readers need.
Case parseCase(const std::string& text) {
  ordered_json root;
  try {
    root = ordered_json::parse(text);
  } catch (const ordered_json::parse_error& e) {
    throw std::runtime_error(std::string("case: not valid JSON: ") + e.what());
  }
  return fromJson(root);
}

Case loadCase(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("case: cannot read " + path);
  // Reads the whole file before parsing. An empty file yields an empty string, which the parser
  // then reports as invalid JSON.
  std::ostringstream text;
  text << in.rdbuf();
  return parseCase(text.str());
}

const Case& builtinCase() {
  // Parsed on the first call and shared afterwards; the language makes this initialisation
  // thread-safe. If parsing throws, the static stays uninitialised and the next call tries again.
  static const Case c = parseCase(std::string(kBuiltinCaseJson));
  return c;
}

// An ordered_json keeps insertion order, so the sections appear in the text in the order they are
// assigned here.
std::string caseToJson(const Case& c) {
  const Network& net = network();
  ordered_json j;
  j["name"] = c.name;
  j["note"] = c.note;
  ordered_json composition = ordered_json::object();
  // Zero fractions are left out, which loses nothing because fromJson leaves unnamed species at 0.
  for (const Species& s : net.species)
    if (c.feed[static_cast<std::size_t>(s.number - 1)] != 0) composition[s.name] = c.feed[static_cast<std::size_t>(s.number - 1)];
  // The library turns a braced list into an object when each element is a pair that starts with a
  // string; an element of another shape would make it an array.
  j["feed"] = {{"rate_kmol_h", c.feedRate},
               {"temperature_K", c.feedTemperature},
               {"pressure_bar", c.feedPressure},
               {"iso_butane_share", c.feedIsoButaneShare},
               {"iso_pentane_share", c.feedIsoPentaneShare},
               {"composition", composition}};
  j["reactors"] = {{"catalyst_kg", c.catalyst},
                   {"catalyst_split", array(c.catalystSplit)},
                   {"inlet_temperature_K", array(c.inletTemperature)},
                   {"inlet_pressure_bar", c.inletPressure},
                   {"pressure_drop_bar", array(c.pressureDrop)},
                   {"h2_hc_ratio", c.h2HcRatio},
                   {"time_on_stream_h", c.timeOnStream},
                   {"tanks", c.tanks}};
  j["separator"] = {{"temperature_K", c.separatorTemperature}, {"pressure_bar", c.separatorPressure}};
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
  for (const Heater& h : c.heaters)
    heaters.push_back({{"name", h.name},
                       {"tubes", h.tubes},
                       {"inner_diameter_m", h.innerDiameter},
                       {"outer_diameter_m", h.outerDiameter},
                       {"pitch_m", h.pitch},
                       {"flux_code", h.fluxCode},
                       {"flue_gas_temperature_K", h.flueGasTemperature},
                       {"radiant_offset_K", h.radiantOffset},
                       {"leg_length_m", h.legLength},
                       {"bend_radius_m", h.bendRadius},
                       {"longitudinal_factor", h.longitudinalFactor},
                       {"wall_conductivity_W_mK", h.wallConductivity}});
  j["heaters"] = heaters;
  // Starts as an explicit object so that a case without prices writes {} and not null, which
  // Reader would refuse.
  ordered_json prices = ordered_json::object();
  for (const auto& [k, v] : c.prices) prices[k] = v;
  j["prices"] = prices;
  // Indents by one space. Finite doubles are printed with enough digits to be read back to the
  // same value; NaN and infinity become null, which Reader::number refuses. Text that is not valid
  // UTF-8 makes dump throw.
  return j.dump(1);
}

}  // namespace reformer::host::data
