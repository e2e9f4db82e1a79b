/*
 * Converts a feed between its JSON fields and the mole fractions, molar rate, gravity and
 * distillation kept in a Case. Reading settles the composition first, from given fractions or from
 * an analysis spread over the species by family and carbon number. The mean molar mass and gravity
 * that follow from it then check the measured gravity and turn a mass or volume rate into kmol/h,
 * so the order of these steps matters. Arrays of species are indexed by the species number less
 * one. Writing gives the composition as mole fractions, even where the feed was read from an
 * analysis.
 */
#include "feed.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace reformer::host::data {

namespace {

using nlohmann::ordered_json;
using Reader = json::OrderedFields;

// Water at 15 C, kg/m3: a specific gravity times this is the feed's density.
constexpr double kWaterDensity15C = 999.1;
// How far the shares of an analysis may sum from 100 (the lab's rounding).
constexpr double kAnalysisSumTolerance = 0.5;
// How far the lab's gravity may lie from the one the species' gravities give.
constexpr double kGravityTolerance = 0.03;

const char* const kRates[] = {"rate_kmol_h", "rate_t_h", "rate_m3_h"};
// In the order of Basis below: fromAnalysis casts the index of the matching text to the enum, so
// the two must change together.
const char* const kBases[] = {"mol %", "wt %", "LV %"};
enum class Basis { Mole, Mass, Volume };

// A default split of a carbon number's lump, as the ratio of two of the
// built-in feed's mole fractions: the built-in feed, written as an analysis,
// gives back its own composition.
struct Ratio {
  // The carbon number is also the index at which fromAnalysis stores part / whole in Splits.
  int carbon;
  double part, whole;
};
// Branched paraffins in all paraffins: (P2 + P1) / (P2 + P1 + nP), iP / (iP + nP).
const std::vector<Ratio> kBranched = {{6, 0.04, 0.07},    {7, 0.08, 0.13},   {8, 0.09, 0.14},
                                      {9, 0.075, 0.115}, {10, 0.037, 0.055}, {11, 0.01, 0.014}};
// Multi-branched in the branched paraffins: P2 / (P2 + P1).
const std::vector<Ratio> kMultiBranched = {{6, 0.01, 0.04}, {7, 0.025, 0.08}, {8, 0.035, 0.09}};
// Five-rings in the naphthenes: N5 / (N5 + N6).
const std::vector<Ratio> kFiveRing = {{6, 0.02, 0.035}, {7, 0.035, 0.085}, {8, 0.035, 0.09},
                                      {9, 0.025, 0.07}, {10, 0.01, 0.03},  {11, 0.003, 0.008}};

// One family of the analysis: its key and the carbon numbers it may have.
enum class Family { Paraffins, NormalParaffins, IsoParaffins, Naphthenes, FiveRings, SixRings, Aromatics };
struct FamilyKey {
  Family family;
  const char* key;
  int lowest, highest;
};
// NormalParaffins has no row, as no key names it: fromAnalysis puts it in place of Paraffins when
// iso_paraffins are given.
const FamilyKey kFamilies[] = {
    {Family::Paraffins, "paraffins", 4, 14},          {Family::IsoParaffins, "iso_paraffins", 4, 14},
    {Family::Naphthenes, "naphthenes", 5, 14},        {Family::FiveRings, "five_ring_naphthenes", 5, 14},
    {Family::SixRings, "six_ring_naphthenes", 6, 14}, {Family::Aromatics, "aromatics", 6, 14}};
struct SplitKey {
  const char* key;
  int lowest, highest;
  const std::vector<Ratio>& defaults;
};
// The order is that of Splits::of: 0 is branched, 1 multi-branched, 2 five-ring. The tests on k in
// fromAnalysis rely on it too. The ranges are the carbon numbers at which members reads each
// split.
const SplitKey kSplits[] = {{"branched", 6, 11, kBranched}, {"multi_branched", 6, 8, kMultiBranched},
                            {"five_ring", 6, 11, kFiveRing}};

std::string carbonKey(int n) { return "C" + std::to_string(n); }

// The carbon number a key names ("C7"), or 0.
int carbonOf(const std::string& key) {
  // One or two digits at most, which also keeps n below 100.
  if (key.size() < 2 || key.size() > 3 || key[0] != 'C') return 0;
  int n = 0;
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = 10 * n + (key[i] - '0');
  }
  // A leading zero is refused, so "C07" can't stand beside "C7" as a second entry for the same
  // carbon number.
  return key[1] == '0' ? 0 : n;
}

void notNegative(const Reader& r, const std::string& key, double v) {
  // Written as a negated comparison so that a NaN is refused as well.
  if (!(v >= 0)) r.fail(key, "must be at least 0, not " + json::shown(v));
}

// The entries of one object by carbon number, each refused outside
// lowest..highest, each at least 0 (or a fraction, for a split).
std::vector<std::pair<int, double>> byCarbon(const Reader& r, int lowest, int highest, bool fraction) {
  std::vector<std::pair<int, double>> out;
  for (const auto& item : r.json().items()) {
    const int n = carbonOf(item.key());
    // carbonOf's 0 lies below each lowest in the tables, so a malformed key gets the same refusal
    // as a number out of range.
    if (n < lowest || n > highest)
      r.fail("unknown carbon number \"" + json::clipped(item.key()) + "\"; it takes " + carbonKey(lowest) + " to " +
             carbonKey(highest));
    const double v = r.number(item.key());
    notNegative(r, item.key(), v);
    if (fraction && v > 1) r.fail(item.key(), "must be from 0 to 1, not " + json::shown(v));
    out.emplace_back(n, v);
  }
  return out;
}

// The splits of the analysis: the defaults, with the case's own in their place.
struct Splits {
  // Indexed by carbon number, hence 15 places for 0 to 14. Places without a default stay 0, and
  // members reads none of them.
  std::array<double, 15> branched{}, multi{}, fiveRing{};
  std::array<double, 15>& of(std::size_t i) { return i == 0 ? branched : i == 1 ? multi : fiveRing; }
};

// The species number, counted from 1; 0 means that the network has no such name.
int species(const std::string& name) { return network().find(name); }

// The species of one family's lump at carbon number n, with their mole
// shares (the members of a lump have one formula, so these are also its
// mass shares).
std::vector<std::pair<int, double>> members(Family f, int n, const Splits& s) {
  // The shares of a lump sum to 1. Lighter and heavier lumps are a single species, so there the
  // kind of paraffin or naphthene makes no difference; between them the splits divide the lump.
  const std::string c = std::to_string(n);
  const auto i = static_cast<std::size_t>(n);
  if (n == 4) return {{species("C4"), 1}};  // butanes: paraffins only
  switch (f) {
    case Family::Paraffins:
    case Family::NormalParaffins:
    case Family::IsoParaffins: {
      if (n == 5) return {{species("C5"), 1}};
      if (n >= 12) return {{species("P_" + c), 1}};
      // Iso-paraffins are all branched and normal paraffins not at all; only undivided paraffins
      // need the split.
      const double branched = f == Family::Paraffins ? s.branched[i] : f == Family::IsoParaffins ? 1 : 0;
      std::vector<std::pair<int, double>> out;
      // Up to C8 the branched part is divided once more. C6 paraffins by default: branched 0.04 /
      // 0.07 = 0.571 and multi-branched 0.01 / 0.04 = 0.25, giving P2_6 0.143, P1_6 0.429 and nP_6
      // 0.429.
      if (n <= 8)
        out = {{species("P2_" + c), branched * s.multi[i]}, {species("P1_" + c), branched * (1 - s.multi[i])}};
      else
        out = {{species("iP_" + c), branched}};
      out.emplace_back(species("nP_" + c), 1 - branched);
      return out;
    }
    case Family::Naphthenes:
    case Family::FiveRings:
    case Family::SixRings: {
      if (n == 5) return {{species("CP"), 1}};
      if (n >= 12) return {{species("N_" + c), 1}};
      // As for the paraffins: a family given by ring is wholly one or the other, and only
      // undivided naphthenes use the split.
      const double five = f == Family::Naphthenes ? s.fiveRing[i] : f == Family::FiveRings ? 1 : 0;
      return {{species("N5_" + c), five}, {species("N6_" + c), 1 - five}};
    }
    case Family::Aromatics: return {{species("A_" + c), 1}};
  }
  return {};
}

// Mole fractions from the analysis, by the case's molar masses and gravities.
std::array<double, kSpecies> fromAnalysis(const Reader& a, const Case& c) {
  a.only({"basis", "paraffins", "iso_paraffins", "naphthenes", "five_ring_naphthenes", "six_ring_naphthenes",
          "aromatics", "splits"});
  const std::string basisText = a.text("basis");
  const auto basisAt = std::find(std::begin(kBases), std::end(kBases), basisText);
  if (basisAt == std::end(kBases))
    a.fail("basis", "must be \"mol %\", \"wt %\" or \"LV %\", not \"" + json::clipped(basisText) + "\"");
  const auto basis = static_cast<Basis>(basisAt - std::begin(kBases));

  // The presence of iso_paraffins changes what "paraffins" means: it then counts the normal ones
  // only.
  const bool iso = a.has("iso_paraffins");
  const bool rings = a.has("five_ring_naphthenes") || a.has("six_ring_naphthenes");
  if (rings && a.has("naphthenes"))
    a.fail("gives naphthenes and five_ring_naphthenes or six_ring_naphthenes; give one or the other");
  Splits s;
  // Defaults go in first; a case's split then overwrites just the carbon numbers it names.
  for (std::size_t k = 0; k < std::size(kSplits); ++k)
    for (const Ratio& r : kSplits[k].defaults) s.of(k)[static_cast<std::size_t>(r.carbon)] = r.part / r.whole;
  if (a.has("splits")) {
    const Reader given = a.object("splits");
    given.only({"branched", "multi_branched", "five_ring"});
    for (std::size_t k = 0; k < std::size(kSplits); ++k) {
      if (!given.has(kSplits[k].key)) continue;
      // A split that the analysis makes pointless is refused rather than ignored. multi_branched
      // stays allowed beside iso_paraffins, since it still divides them into P2 and P1.
      const bool unused = (k == 0 && iso) || (k == 2 && rings);
      if (unused)
        given.fail(kSplits[k].key, std::string("is not used: the analysis gives the ") +
                                       (k == 0 ? "iso_paraffins" : "naphthenes by ring") + " itself");
      for (const auto& [n, v] : byCarbon(given.object(kSplits[k].key), kSplits[k].lowest, kSplits[k].highest, true))
        s.of(k)[static_cast<std::size_t>(n)] = v;
    }
  }

  std::array<double, kSpecies> moles{};
  double total = 0;
  for (const FamilyKey& f : kFamilies) {
    if (!a.has(f.key)) continue;
    const Family family = f.family == Family::Paraffins && iso ? Family::NormalParaffins : f.family;
    for (const auto& [n, amount] : byCarbon(a.object(f.key), f.lowest, f.highest, false)) {
      total += amount;
      const std::vector<std::pair<int, double>> lump = members(family, n, s);
      // Members of a lump share one formula, so the first one's molar mass holds for all.
      const double molarMass = network().speciesNumber(lump.front().first).molarMass;
      // Dividing an amount by this gives moles up to a common factor, which the final
      // normalisation removes. At a molar mass of 100, 10 wt % counts as 10 / 100 = 0.1; with a
      // gravity of 0.7, 10 LV % counts as 10 / (100 / 0.7) = 0.07.
      double perMole = 1;  // of the lump, in the basis's unit
      if (basis == Basis::Mass) perMole = molarMass;
      if (basis == Basis::Volume) {
        perMole = 0;
        for (const auto& [i, share] : lump) perMole += share * molarMass / c.thermo[static_cast<std::size_t>(i - 1)].sg;
      }
      // Added, not assigned: two families can reach the same species, as paraffins and
      // iso_paraffins at C5 both do.
      for (const auto& [i, share] : lump) moles[static_cast<std::size_t>(i - 1)] += amount / perMole * share;
    }
  }
  // This check comes before the division below: a total near 100 of amounts that are at least 0
  // means that some amount is positive.
  if (!(std::abs(total - 100) <= kAnalysisSumTolerance))
    a.fail("the shares sum to " + json::shown(total) + " " + basisText + ", not 100 (within " +
           json::shown(kAnalysisSumTolerance) + ")");
  double sum = 0;
  for (double n : moles) sum += n;
  // Takes out both the lab's rounding and the unit of the basis, so the fractions sum to 1.
  for (double& n : moles) n /= sum;
  return moles;
}

// Fractions are taken as given and not rescaled, hence the much tighter limit on their sum than
// for an analysis. A species that isn't named stays at 0.
std::array<double, kSpecies> fromComposition(const Reader& composition) {
  std::array<double, kSpecies> x{};
  std::vector<std::string> names;
  for (const Species& s : network().species) names.push_back(s.name);
  double sum = 0;
  for (const auto& item : composition.json().items()) {
    const double value = composition.number(item.key());
    const int i = network().find(item.key());
    if (i == 0) {
      const std::string near = json::nearest(item.key(), names);
      throw json::InputError("case: feed.composition names no species: " + json::clipped(item.key()) +
                             (near.empty() ? "" : " (did you mean " + near + "?)"));
    }
    x[static_cast<std::size_t>(i - 1)] = value;
    if (!(value >= 0 && value <= 1)) composition.fail(item.key(), "must be from 0 to 1, not " + json::shown(value));
    sum += value;
  }
  if (std::abs(sum - 1) > 1e-9) throw json::InputError("case: feed.composition sums to " + std::to_string(sum));
  return x;
}

// The mean molar mass (kg/kmol) and the specific gravity of a composition.
std::pair<double, double> massAndGravity(const Case& c) {
  // Mass per kmol of feed, and that mass over gravity as a relative volume. Gravities must be
  // averaged by volume: 60 kg at 0.6 and 40 kg at 0.8 take 100 + 50 = 150, so the mixture is 100 /
  // 150 = 0.667, not the mean by mass of 0.68.
  double mass = 0, volume = 0;
  for (const Species& s : network().species) {
    const double m = c.feed[static_cast<std::size_t>(s.number - 1)] * s.molarMass;
    mass += m;
    // Absent species are skipped, so their gravity is never divided by.
    if (m > 0) volume += m / c.thermo[static_cast<std::size_t>(s.number - 1)].sg;
  }
  return {mass, mass / volume};
}

std::vector<std::array<double, 2>> distillation(const Reader& feed) {
  const ordered_json& points = feed.array("distillation_K");
  std::vector<std::array<double, 2>> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string key = "distillation_K[" + std::to_string(i) + "]";
    const ordered_json& p = points[i];
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
      feed.fail(key, "is not a pair [LV % distilled, K]");
    const std::array<double, 2> point{p[0].get<double>(), p[1].get<double>()};
    if (!(point[0] >= 0 && point[0] <= 100)) feed.fail(key, "distilled must be from 0 to 100 %, not " + json::shown(point[0]));
    if (!(point[1] > 0)) feed.fail(key, "must be above 0 K, not " + json::shown(point[1]));
    // The distilled share must rise strictly while the temperature may stand still: [10, 350] then
    // [20, 350] passes, [10, 350] then [10, 360] is refused.
    if (!out.empty() && !(point[0] > out.back()[0] && point[1] >= out.back()[1]))
      feed.fail(key, "must distil more, at no lower a temperature, than the point before it");
    out.push_back(point);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& feedKeys() {
  static const std::vector<std::string> keys = {"rate_kmol_h", "rate_t_h",         "rate_m3_h",     "composition",
                                                "analysis",    "specific_gravity", "distillation_K"};
  return keys;
}

// Expects c.thermo to be filled already, since an analysis by volume and the mean gravity both
// divide by its sg.
void readFeed(const Reader& feed, Case& c) {
  const bool analysis = feed.has("analysis");
  if (analysis && feed.has("composition")) feed.fail("gives composition and analysis; give one or the other");
  if (!analysis && !feed.has("composition")) feed.object("composition");  // refused as missing
  c.feed = analysis ? fromAnalysis(feed.object("analysis"), c) : fromComposition(feed.object("composition"));

  // Taken from the composition just stored; the gravity serves only as a check, while the molar
  // mass also converts the rate.
  const auto [molarMass, gravity] = massAndGravity(c);
  if (feed.has("specific_gravity")) {
    c.feedSpecificGravity = feed.number("specific_gravity");
    if (!(c.feedSpecificGravity > 0))
      feed.fail("specific_gravity", "must be above 0, not " + json::shown(c.feedSpecificGravity));
    // Catches an analysis labelled with the wrong basis, which shifts the computed gravity. The
    // lab's value is the one kept when the two agree.
    if (!(std::abs(c.feedSpecificGravity - gravity) <= kGravityTolerance))
      feed.fail("specific_gravity", json::shown(c.feedSpecificGravity) + " is more than " +
                                        json::shown(kGravityTolerance) + " from the composition's " +
                                        json::shown(std::round(gravity * 1e4) / 1e4) +
                                        " (by the species' thermo sg): is the basis or the gravity wrong?");
  }
  if (feed.has("distillation_K")) c.feedDistillation = distillation(feed);

  std::optional<std::string> rate;
  for (const char* key : kRates) {
    if (!feed.has(key)) continue;
    // Rates are never compared with one another: a second one is refused even if it would agree.
    if (rate) feed.fail("gives " + *rate + " and " + key + "; give the rate once");
    rate = key;
  }
  if (!rate) feed.fail("missing the rate: rate_kmol_h, rate_t_h or rate_m3_h (at 15 C)");
  const double value = feed.number(*rate);
  if (!(value > 0)) feed.fail(*rate, "must be above 0, not " + json::shown(value));
  if (*rate == "rate_kmol_h") {
    c.feedRate = value;
  } else if (*rate == "rate_t_h") {
    // Tonnes to kg, then kg to kmol: 50 t/h at 100 kg/kmol is 50 * 1000 / 100 = 500 kmol/h.
    c.feedRate = value * 1000 / molarMass;
  } else {
    // A given gravity must be above 0, so 0 stands for none. The computed gravity isn't used in
    // its place.
    if (c.feedSpecificGravity == 0) feed.fail("rate_m3_h", "needs the feed's specific_gravity");
    // 70 m3/h at a gravity of 0.75 and 100 kg/kmol is 70 * 0.75 * 999.1 / 100 = 524.5 kmol/h.
    c.feedRate = value * c.feedSpecificGravity * kWaterDensity15C / molarMass;
  }
}

// Leaves the rate to the caller. Species at 0 can be left out because fromComposition reads an
// absent name as 0.
void writeFeed(const Case& c, ordered_json& feed) {
  ordered_json composition = ordered_json::object();
  for (const Species& s : network().species)
    if (c.feed[static_cast<std::size_t>(s.number - 1)] != 0) composition[s.name] = c.feed[static_cast<std::size_t>(s.number - 1)];
  feed["composition"] = composition;
  if (c.feedSpecificGravity > 0) feed["specific_gravity"] = c.feedSpecificGravity;
  if (!c.feedDistillation.empty()) {
    ordered_json points = ordered_json::array();
    for (const auto& p : c.feedDistillation) points.push_back({p[0], p[1]});
    feed["distillation_K"] = points;
  }
}

}  // namespace reformer::host::data
