#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/json_fields.hpp"

namespace reformer::host::data {

extern const std::string_view kBuiltinCaseJson;

namespace {

using nlohmann::ordered_json;

// Every refusal names the field by its path from "case".
using Reader = json::OrderedFields;

// A number of a record and its key in the case file; the tables below are
// in the file's order.
template <class Record>
struct NumberField {
  double Record::*member;
  const char* key;
};
constexpr NumberField<Case> kFeedNumbers[] = {
    {&Case::feedRate, "rate_kmol_h"}, {&Case::feedTemperature, "temperature_K"}, {&Case::feedPressure, "pressure_bar"},
    {&Case::feedIsoButaneShare, "iso_butane_share"}, {&Case::feedIsoPentaneShare, "iso_pentane_share"}};
constexpr NumberField<Heater> kHeaterNumbers[] = {
    {&Heater::tubes, "tubes"}, {&Heater::innerDiameter, "inner_diameter_m"},
    {&Heater::outerDiameter, "outer_diameter_m"}, {&Heater::pitch, "pitch_m"},
    {&Heater::fluxCode, "flux_code"}, {&Heater::flueGasTemperature, "flue_gas_temperature_K"},
    {&Heater::radiantOffset, "radiant_offset_K"}, {&Heater::legLength, "leg_length_m"},
    {&Heater::bendRadius, "bend_radius_m"}, {&Heater::longitudinalFactor, "longitudinal_factor"},
    {&Heater::wallConductivity, "wall_conductivity_W_mK"}};

int speciesNumber(const std::string& name, const std::string& where) {
  const int i = network().find(name);
  if (i == 0) throw std::runtime_error("case: " + where + " names no species: " + name);
  return i;
}

// One object per member of the network (species or reactions), each read
// by `read`, and no other: `outside` says what a name outside it is.
template <class Members, class Read>
void readMembers(const Reader& group, const Members& members, const char* outside, Read read) {
  for (const auto& m : members) read(m, group.object(m.name));
  if (group.json().size() != members.size())
    throw std::runtime_error(std::string("case: ") + outside + " outside the network");
}

Case fromJson(const ordered_json& root) {
  const Network& net = network();
  const Reader r(root, "case", "case");
  Case c;
  c.name = r.text("name");
  c.note = r.text("note");

  const Reader feed = r.object("feed");
  for (const NumberField<Case>& n : kFeedNumbers) c.*n.member = feed.number(n.key);
  const Reader composition = feed.object("composition");
  double sum = 0;
  for (const auto& item : composition.json().items()) {
    const double value = composition.number(item.key());
    c.feed[static_cast<std::size_t>(speciesNumber(item.key(), "feed.composition") - 1)] = value;
    sum += value;
  }
  if (std::abs(sum - 1) > 1e-9) throw std::runtime_error("case: feed.composition sums to " + std::to_string(sum));

  const Reader reactors = r.object("reactors");
  c.catalyst = reactors.number("catalyst_kg");
  c.catalystSplit = reactors.numbers<3>("catalyst_split");
  c.inletTemperature = reactors.numbers<3>("inlet_temperature_K");
  c.inletPressure = reactors.number("inlet_pressure_bar");
  c.pressureDrop = reactors.numbers<3>("pressure_drop_bar");
  c.h2HcRatio = reactors.number("h2_hc_ratio");
  c.timeOnStream = reactors.number("time_on_stream_h");
  c.tanks = static_cast<int>(reactors.number("tanks"));

  const Reader separator = r.object("separator");
  c.separatorTemperature = separator.number("temperature_K");
  c.separatorPressure = separator.number("pressure_bar");

  const Reader thermo = r.object("thermo");
  readMembers(thermo.object("species"), net.species, "thermo.species names species", [&](const Species& s, const Reader& t) {
    SpeciesThermo& d = c.thermo[static_cast<std::size_t>(s.number - 1)];
    d.hf298 = t.number("hf298");
    d.gf298 = t.number("gf298");
    d.cp = t.numbers<4>("cp");
    d.tc = t.number("tc");
    d.pc = t.number("pc");
    d.omega = t.number("omega");
    d.sg = t.number("sg");
  });
  c.cokeEnthalpyPerC = thermo.number("coke_enthalpy_per_C");
  c.cokeHeatCapacityPerC = thermo.number("coke_heat_capacity_per_C");

  const Reader kinetics = r.object("kinetics");
  c.kineticsTref = kinetics.number("reference_temperature_K");
  c.parameters = kinetics.numbers<40>("parameters");
  readMembers(kinetics.object("rates"), net.reactions, "kinetics.rates names reactions", [&](const Reaction& x, const Reader& k) {
    RateData& d = c.rates[static_cast<std::size_t>(x.index - 1)];
    d.kRef = k.number("k_ref");
    d.activationEnergy = k.number("activation_energy");
  });

  c.ltendcFactors = r.object("ltendc").numbers<4>("position_factors");
  c.isomOffsets = r.object("isomcalc").numbers<12>("offsets");
  const Reader netcalc = r.object("netcalc");
  c.netGravityOverrides = netcalc.numbers<4>("gravity_overrides");
  c.waterDensity = netcalc.number("water_density_kg_m3");
  const Reader oct = r.object("octcalc");
  c.octaneSelector = oct.number("selector");
  c.ron = oct.numbers<61>("ron");
  c.mon = oct.numbers<61>("mon");
  c.octaneBiases = oct.numbers<6>("biases");
  const Reader react = r.object("react");
  c.ccScale = react.numbers<62>("cc_scale");
  c.unusedEntryBase = react.number("unused_entry_base");
  c.bcValue1 = react.numbers<13>("bc_value1");
  c.bcMultiplier1 = react.numbers<13>("bc_multiplier1");
  c.bcValue2 = react.numbers<13>("bc_value2");
  c.bcMultiplier2 = react.numbers<13>("bc_multiplier2");
  c.bcCopySource = react.number("bc_copy_source");

  const ordered_json& heaters = r.array("heaters", 3, "heaters");
  for (std::size_t i = 0; i < heaters.size(); ++i) {
    const Reader h = r.element("heaters", i);
    Heater x;
    x.name = h.text("name");
    for (const NumberField<Heater>& n : kHeaterNumbers) x.*n.member = h.number(n.key);
    c.heaters.push_back(std::move(x));
  }
  const Reader prices = r.object("prices");
  for (const auto& item : prices.json().items()) c.prices[item.key()] = prices.number(item.key());
  return c;
}

template <std::size_t N>
ordered_json array(const std::array<double, N>& a) {
  ordered_json j = ordered_json::array();
  for (double v : a) j.push_back(v);
  return j;
}

}  // namespace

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
  std::ostringstream text;
  text << in.rdbuf();
  return parseCase(text.str());
}

const Case& builtinCase() {
  static const Case c = parseCase(std::string(kBuiltinCaseJson));
  return c;
}

std::string caseToJson(const Case& c) {
  const Network& net = network();
  ordered_json j;
  j["name"] = c.name;
  j["note"] = c.note;
  ordered_json composition = ordered_json::object();
  for (const Species& s : net.species)
    if (c.feed[static_cast<std::size_t>(s.number - 1)] != 0) composition[s.name] = c.feed[static_cast<std::size_t>(s.number - 1)];
  ordered_json feed = ordered_json::object();
  for (const NumberField<Case>& n : kFeedNumbers) feed[n.key] = c.*n.member;
  feed["composition"] = composition;
  j["feed"] = feed;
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
  for (const Heater& h : c.heaters) {
    ordered_json heater = {{"name", h.name}};
    for (const NumberField<Heater>& n : kHeaterNumbers) heater[n.key] = h.*n.member;
    heaters.push_back(heater);
  }
  j["heaters"] = heaters;
  ordered_json prices = ordered_json::object();
  for (const auto& [k, v] : c.prices) prices[k] = v;
  j["prices"] = prices;
  return j.dump(1);
}

}  // namespace reformer::host::data
