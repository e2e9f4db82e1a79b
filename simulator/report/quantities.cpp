/*
 * Describes each summary figure as data, a scaled ratio of sums over model variables, and
 * evaluates such descriptions. summaryQuantities builds them from the flowsheet's streams, tanks,
 * heaters and calculators without reading a value; value later applies one to a model. A quantity
 * may also carry a stream and a feed, which available compares to decide whether the figure means
 * anything. listed flattens the set in a fixed order, and unitOf finds units by name, so the names
 * built here and the patterns there have to change together.
 */
#include "quantities.hpp"

#include "plant/calculator_blocks.hpp"

#include <reformer_host_data/json_fields.hpp>
#include <reformer_host_data/network.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

namespace reformer::host {

// A variable at 7.2e6 with factor and weight 1 and divisor 3.6e6 gives 2.
double termValue(const Term& t, double x) { return x * t.factor * t.weight / t.divisor; }

// Each group is summed by itself before it joins the total, so moving terms between groups can
// change the last bits. An empty sum is 0.
double sumValue(const Sum& s, const Model& m) {
  double total = 0;
  for (const std::vector<Term>& group : s) {
    double part = 0;
    for (const Term& t : group) part += termValue(t, m[t.variable]);
    total += part;
  }
  return total;
}

bool available(const Quantity& q, const Model& m) {
  // The comparison is strict, so a zero stream against a zero feed is not available. A quantity
  // without a stream always is.
  return q.stream.empty() || sumValue(q.stream, m) > kNoiseShare * sumValue(q.feed, m);
}

double value(const Quantity& q, const Model& m) {
  if (!available(q, m)) return std::numeric_limits<double>::quiet_NaN();
  const double n = q.scale * sumValue(q.numerator, m);
  // An empty denominator means no division. With scale 100, a numerator of 45 over 50 gives 90.
  return q.denominator.empty() ? n : n / sumValue(q.denominator, m);
}

namespace {

// kg/m3 at 60 F, the basis of specific gravity. Every volume here is a ratio
// of two volume flows, where the density cancels; it stays in the terms
// because its rounding is part of the yields as written (without it the
// LV % moves in the last bits, and the optimum and the fit with it).
constexpr double kWaterDensity = 999.0;

using data::Kind;

Kind kindOf(int i) { return data::network().species[static_cast<std::size_t>(i)].kind; }
int carbonOf(int i) { return data::network().species[static_cast<std::size_t>(i)].carbon; }

bool all(int) { return true; }
bool c5plus(int i) { return carbonOf(i) >= 5; }
bool aromatic(int i) { return kindOf(i) == Kind::Aromatic; }
// Species 0 is hydrogen; these indices run from 0.
bool hydrogen(int i) { return i == 0; }

// kg/h of the species `keep` selects.
std::vector<Term> massFlow(const Flowsheet& s, const Stream& st, bool (*keep)(int)) {
  std::vector<Term> terms;
  // kmol/h times kg/kmol gives kg/h.
  for (int i = 0; i < kSpecies; ++i)
    if (keep(i)) terms.push_back({st.flow(i), s.network().species[static_cast<std::size_t>(i)].molarMass});
  return terms;
}
// m3/h of liquid of the species `keep` selects that have a specific gravity.
std::vector<Term> volumeFlow(const Flowsheet& s, const Stream& st, bool (*keep)(int)) {
  std::vector<Term> terms;
  for (int i = 0; i < kSpecies; ++i) {
    const double sg = s.caseData().thermo[static_cast<std::size_t>(i)].sg;
    // The test also keeps a zero out of the divisor. A flow of 10 kmol/h at 100 kg/kmol and
    // gravity 0.8 gives 1000 / 799.2, about 1.25 m3/h.
    if (keep(i) && sg > 0)
      terms.push_back({st.flow(i), s.network().species[static_cast<std::size_t>(i)].molarMass, 1,
                       sg * kWaterDensity});
  }
  return terms;
}

Quantity variable(std::string name, int64_t v, double divisor = 1) {
  return {std::move(name), 1, {{{v, 1, 1, divisor}}}, {}};
}
Quantity percent(std::string name, Sum numerator, Sum denominator) {
  return {std::move(name), 100.0, std::move(numerator), std::move(denominator)};
}
// `q` as a quantity of the stream whose flow is `stream`, against the feed's `feed`.
Quantity of(Quantity q, Sum stream, Sum feed) {
  // Both sums must be in the same unit, since available compares them directly. Once set, value
  // returns NaN when the stream is too small a share of the feed.
  q.stream = std::move(stream);
  q.feed = std::move(feed);
  return q;
}

}  // namespace

SummaryQuantities summaryQuantities(const Flowsheet& sheet) {
  const Network& net = sheet.network();
  SummaryQuantities q;
  for (const Reactor& r : sheet.reactors) {
    // Coke starts with one empty group, Sum(1), because the loop below appends to numerator[0].
    ReactorQuantities rq{variable(r.name + " inlet T", r.inlet.temperature),
                         variable(r.name + " outlet T", r.outlet().temperature),
                         {"coke[" + r.name + "]", 1, Sum(1), {}}};
    for (const Tank& t : r.tanks)
      for (std::size_t j = 0; j < net.reactions.size(); ++j) {
        const ReactionData& rd = net.reactions[j];
        if (rd.cokeCarbon == 0) continue;
        // The rates of a tank lie side by side in the network's reaction order. kmol/(h kg) times
        // kg of catalyst times kg/kmol gives kg/h of coke.
        rq.coke.numerator[0].push_back({t.rates + static_cast<int64_t>(j), t.catalyst,
                                        data::molarMass({rd.cokeCarbon, rd.cokeHydrogen})});
      }
    q.reactors.push_back(std::move(rq));
  }
  const CalculatorSet& calc = sheet.calculators;
  const bool calculators = !calc.blocks.empty();
  for (std::size_t n = 0; n < sheet.heaters.size(); ++n) {
    // The two calculator figures start with a name and no terms, and get a variable only if the
    // sheet has calculator blocks. The divisors 3.6e6 and 1e6 bring the two duties to the MW that
    // unitOf reports.
    const Heater& h = sheet.heaters[n];
    HeaterQuantities hq{variable("duty[" + h.name + "]", h.duty, 3.6e6), {"tube wall T[" + h.name + "]", 1, {}, {}},
                        {"TST duty[" + h.name + "]", 1, {}, {}}};
    if (calculators) {
      // The heater's place in sheet.heaters selects its result, so both must keep the same order.
      const int heater = static_cast<int>(n);
      hq.wallT = variable(hq.wallT.name, calc.result(data::Calculator::TST, data::kTstWallTemperature, heater));
      hq.tstDuty = variable(hq.tstDuty.name, calc.result(data::Calculator::TST, data::kTstDuty, heater), 1e6);
    }
    q.heaters.push_back(std::move(hq));
  }
  const Sum feedMass{massFlow(sheet, sheet.feed, all)};
  // Two groups, because some of the C5+ leaves with the net gas and counts as product too.
  const Sum c5plusProduct{massFlow(sheet, sheet.liquid, c5plus), massFlow(sheet, sheet.netGas, c5plus)};
  q.ron = {"C5+ RON", 1, {}, {}};
  q.mon = {"C5+ MON", 1, {}, {}};
  if (calculators) {
    // The octane numbers describe the C5+ product, so they become NaN when hardly any of it is
    // made.
    q.ron = of(variable(q.ron.name, calc.result(data::Calculator::OCTCALC, data::kOctcalcC5plusRon)), c5plusProduct,
               feedMass);
    q.mon = of(variable(q.mon.name, calc.result(data::Calculator::OCTCALC, data::kOctcalcC5plusMon)), c5plusProduct,
               feedMass);
  }
  q.c5plusWt = of(percent("C5+ wt %", c5plusProduct, feedMass), c5plusProduct, feedMass);
  q.c5plusLv = of(percent("C5+ LV %", {volumeFlow(sheet, sheet.liquid, c5plus), volumeFlow(sheet, sheet.netGas, c5plus)},
                          {volumeFlow(sheet, sheet.feed, all)}),
                  c5plusProduct, feedMass);
  // Stream and feed are molar totals here, where the other checks compare masses.
  q.recyclePurity = of(percent("recycle H2 purity", {{{sheet.recycle.flow(0)}}}, {{{sheet.recycle.total}}}),
                       {{{sheet.recycle.total}}}, {{{sheet.feed.total}}});
  // The check uses the whole net gas rather than its hydrogen, so a low yield in a real gas stream
  // is still reported.
  q.hydrogenYield = of(percent("H2 yield", {massFlow(sheet, sheet.netGas, hydrogen)}, feedMass),
                       {massFlow(sheet, sheet.netGas, all)}, feedMass);
  // A property of the feed itself, so it needs no check against a product stream.
  q.aromaticsFeed = percent("aromatics in feed wt %", {massFlow(sheet, sheet.feed, aromatic)}, feedMass);
  q.aromaticsReformate = of(percent("aromatics in reformate wt %", {massFlow(sheet, sheet.liquid, aromatic)},
                                    {massFlow(sheet, sheet.liquid, all)}),
                            {massFlow(sheet, sheet.liquid, all)}, feedMass);
  q.recycleRatio = variable("recycle fraction", sheet.recycleFraction);
  // Hydrogen per mole of the lumped hydrocarbons at R1's inlet, the
  // flowsheet's own definition.
  q.h2hc = {"H2/HC", 1, {{{sheet.mixed.flow(0)}}}, Sum(1)};
  // With 60 kmol/h of hydrogen and 10 of lumps the ratio is 6. Species before kFirstLump are left
  // out.
  for (int i = kFirstLump; i < kSpecies; ++i) q.h2hc.denominator[0].push_back({sheet.mixed.flow(i)});
  return q;
}

// The pointers refer into `q`, which must outlive the list and keep its vectors unchanged.
std::vector<const Quantity*> listed(const SummaryQuantities& q) {
  std::vector<const Quantity*> out;
  for (const ReactorQuantities& r : q.reactors)
    for (const Quantity* x : {&r.inletT, &r.outletT, &r.coke}) out.push_back(x);
  for (const HeaterQuantities& h : q.heaters)
    for (const Quantity* x : {&h.duty, &h.wallT, &h.tstDuty}) out.push_back(x);
  for (const Quantity* x : {&q.c5plusLv, &q.c5plusWt, &q.ron, &q.mon, &q.recyclePurity, &q.hydrogenYield,
                            &q.aromaticsFeed, &q.aromaticsReformate, &q.recycleRatio, &q.h2hc})
    out.push_back(x);
  return out;
}

std::string unitOf(const std::string& name) {
  // These keys must match the names given in summaryQuantities letter for letter.
  static const std::map<std::string, std::string> products{
      {"C5+ LV %", "LV % of feed"}, {"C5+ wt %", "wt % of feed"},        {"C5+ RON", "-"},
      {"C5+ MON", "-"},             {"recycle H2 purity", "mol %"},      {"H2 yield", "wt % of feed"},
      {"aromatics in feed wt %", "wt %"}, {"aromatics in reformate wt %", "wt %"},
      {"recycle fraction", "-"},    {"H2/HC", "mol/mol"}};
  if (const auto it = products.find(name); it != products.end()) return it->second;
  const auto ends = [&](const std::string& tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  // At least one character must stand between the brackets: "coke[R1]" matches, "coke[]" does not.
  // The head must be at the very start, so "TST duty[" needs its own test below.
  const auto starts = [&](const std::string& head) { return name.size() > head.size() + 1 && name.rfind(head, 0) == 0 && name.back() == ']'; };
  if (ends(" inlet T") || ends(" outlet T") || starts("tube wall T[")) return "K";
  if (starts("coke[")) return "kg/h";
  if (starts("duty[") || starts("TST duty[")) return "MW";
  // An unknown name gets an empty unit, not an error.
  return "";
}

std::vector<std::string> nearMatches(const std::string& name, const std::vector<std::string>& known,
                                     std::size_t count) {
  auto lower = [](std::string t) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string a = lower(name);
  std::vector<std::pair<std::size_t, std::string>> ranked;
  for (const std::string& k : known) ranked.push_back({json::edits(a, lower(k)), k});
  // A stable sort leaves equally near names in the order of `known`, so the suggestions do not
  // vary between runs.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  // Fewer than `count` names come back when `known` is shorter.
  for (std::size_t k = 0; k < ranked.size() && k < count; ++k) out.push_back(ranked[k].second);
  return out;
}

std::string unknownName(const std::string& what, const std::string& name, const std::vector<std::string>& known) {
  // Reads like: no quantity named "C5 RON" (nearest: "C5+ RON" "C5+ MON"). The caller gets the
  // text and decides how to report it.
  std::string text = "no " + what + " named \"" + name + "\" (nearest:";
  for (const std::string& n : nearMatches(name, known)) text += " \"" + n + "\"";
  return text + ")";
}

}  // namespace reformer::host
