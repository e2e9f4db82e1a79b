// A case as an engineer writes it: the feed from the lab's analysis, and a
// partial case holding only what differs from its base.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/network.hpp"

namespace {

using namespace reformer::host::data;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

ordered_json builtinJson() { return ordered_json::parse(caseToJson(builtinCase())); }

// The lab's family and carbon number of a species; `byRing` and `iso` say
// whether the analysis separates the rings and the branched paraffins.
std::pair<std::string, std::string> lumpOf(const Species& s, bool byRing, bool iso) {
  const std::string carbon = "C" + std::to_string(s.carbon);
  // CP is told by its name before the kind is looked at, so it joins the five-ring naphthenes
  // whatever kind the network gives it.
  if (s.name == "CP") return {byRing ? "five_ring_naphthenes" : "naphthenes", carbon};
  // rfind(prefix, 0) matches only at the start, so nP_7 is not branched. With iso set, P1_7 goes
  // to iso_paraffins C7; without it, to paraffins C7.
  const bool branched = s.name.rfind("P1_", 0) == 0 || s.name.rfind("P2_", 0) == 0 || s.name.rfind("iP_", 0) == 0;
  switch (s.kind) {
    case Kind::Paraffin: return {iso && branched ? "iso_paraffins" : "paraffins", carbon};
    case Kind::FiveRing: return {byRing ? "five_ring_naphthenes" : "naphthenes", carbon};
    case Kind::SixRing: return {byRing ? "six_ring_naphthenes" : "naphthenes", carbon};
    case Kind::Aromatic: return {"aromatics", carbon};
    default: return {"paraffins", carbon};  // the butanes and pentanes
  }
}

struct Analysis {
  const char* basis;  // "mol %", "wt %", "LV %"
  bool byRing, iso;
};

// The built-in feed as the lab would report it on `a`'s basis: each
// species' moles, mass or liquid volume (by the case's gravities), summed
// by family and carbon number, in % of the whole.
ordered_json labAnalysis(const Analysis& a) {
  const Case& c = builtinCase();
  ordered_json analysis = {{"basis", a.basis}};
  double whole = 0;
  std::vector<std::pair<const Species*, double>> amounts;
  for (const Species& s : network().species) {
    const double x = c.feed[static_cast<std::size_t>(s.number - 1)];
    if (x == 0) continue;
    const double sg = c.thermo[static_cast<std::size_t>(s.number - 1)].sg;
    // The first letter of the basis chooses moles, mass or mass over gravity. The density of water
    // is left out because it would cancel in the percentages.
    const double amount = a.basis[0] == 'm' ? x : a.basis[0] == 'w' ? x * s.molarMass : x * s.molarMass / sg;
    amounts.emplace_back(&s, amount);
    whole += amount;
  }
  for (const auto& [s, amount] : amounts) {
    const auto [family, carbon] = lumpOf(*s, a.byRing, a.iso);
    // The first species of a lump finds a null, which counts as 0, and later ones add to it, as
    // N5_7 and N6_7 do in naphthenes C7 when the rings are not separated.
    ordered_json& lump = analysis[family][carbon];
    lump = (lump.is_null() ? 0.0 : lump.get<double>()) + 100 * amount / whole;
  }
  return analysis;
}

// The built-in case with its feed given by the lab's analysis and a rate in `rateKey`.
Case withAnalysis(const Analysis& a, const std::string& rateKey, double rate) {
  ordered_json j = builtinJson();
  ordered_json& feed = j["feed"];
  feed.erase("composition");
  feed.erase("rate_kmol_h");
  feed[rateKey] = rate;
  feed["analysis"] = labAnalysis(a);
  feed["specific_gravity"] = 0.748;
  feed["distillation_K"] = {{0, 350.0}, {50, 390.5}, {100, 450.0}};
  return parseCase(j.dump());
}

// The built-in feed's mass rate (t/h) and its volume at 15 C (m3/h) at the gravity 0.748.
double builtinMassRate() {
  // The fractions weight the molar masses into a mean in kg/kmol: a mean of 100 at 700 kmol/h
  // would be 70 t/h.
  const Case& c = builtinCase();
  double molarMass = 0;
  for (const Species& s : network().species) molarMass += c.feed[static_cast<std::size_t>(s.number - 1)] * s.molarMass;
  return c.feedRate * molarMass / 1000;
}

// The tolerances are relative, so they suit trace and bulk species alike. A species at 0 in the
// built-in feed gets a tolerance of 0 and must come back as exactly 0.
void expectBuiltinFeed(const Case& c) {
  const Case& b = builtinCase();
  for (const Species& s : network().species) {
    const auto i = static_cast<std::size_t>(s.number - 1);
    EXPECT_NEAR(c.feed[i], b.feed[i], 1e-14 * b.feed[i]) << s.name;
  }
  EXPECT_NEAR(c.feedRate, b.feedRate, 1e-12 * b.feedRate);
}

TEST(FeedAnalysis, TheBuiltinFeedWrittenAsALabAnalysisGivesItsCompositionOnEveryBasis) {
  // Each row states the same feed on another basis or in another rate unit. The volume rate uses
  // 0.748, the gravity that withAnalysis() writes, times 999.1 kg/m3: 70 t/h would be 70000 /
  // 747.3, about 93.7 m3/h. The two 0.748 have to change together.
  const struct {
    Analysis analysis;
    const char* rateKey;
    double rate;
  } rows[] = {
      {{"mol %", false, false}, "rate_kmol_h", 700},
      {{"wt %", false, false}, "rate_t_h", builtinMassRate()},
      {{"LV %", false, false}, "rate_m3_h", builtinMassRate() * 1000 / (0.748 * 999.1)},
      {{"wt %", true, true}, "rate_t_h", builtinMassRate()},  // iso-paraffins and the rings apart
      {{"LV %", true, false}, "rate_kmol_h", 700},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.analysis.basis) + (row.analysis.iso ? " with iso" : "") +
                 (row.analysis.byRing ? " by ring" : "") + ", " + row.rateKey);
    const Case c = withAnalysis(row.analysis, row.rateKey, row.rate);
    expectBuiltinFeed(c);
    // Recorded as given, and written back so that the case reads back equal.
    EXPECT_EQ(c.feedSpecificGravity, 0.748);
    ASSERT_EQ(c.feedDistillation.size(), 3u);
    EXPECT_EQ(c.feedDistillation[1][0], 50);
    EXPECT_EQ(c.feedDistillation[1][1], 390.5);
    EXPECT_EQ(caseToJson(parseCase(caseToJson(c))), caseToJson(c));
  }
}

TEST(FeedAnalysis, OneNaphthaInLiquidVolumeAndInWeightIsOneCase) {
  // Both rates are by mass, so feed and molar rate must agree to within rounding. Those fields are
  // then copied across, which lets the text comparison hold the rest to exact equality.
  Case byVolume = withAnalysis({"LV %", false, false}, "rate_t_h", 80);
  const Case byWeight = withAnalysis({"wt %", false, false}, "rate_t_h", 80);
  for (std::size_t i = 0; i < byVolume.feed.size(); ++i) EXPECT_NEAR(byVolume.feed[i], byWeight.feed[i], 1e-16) << i;
  EXPECT_NEAR(byVolume.feedRate, byWeight.feedRate, 1e-12);
  // Everything else exactly.
  byVolume.feed = byWeight.feed;
  byVolume.feedRate = byWeight.feedRate;
  EXPECT_EQ(caseToJson(byVolume), caseToJson(byWeight));
}

TEST(FeedAnalysis, TheCaseOverridesADefaultSplitOfOneCarbonNumber) {
  ordered_json j = builtinJson();
  j["feed"].erase("composition");
  j["feed"]["analysis"] = labAnalysis({"mol %", false, false});
  // The analysis lumps rings and branching together, so the splits decide. The 0.5 halves the C7
  // naphthenes between N5_7 and N6_7; the 0 sends what P2_6 had to P1_6 and leaves nP_6 alone.
  j["feed"]["analysis"]["splits"] = {{"five_ring", {{"C7", 0.5}}}, {"multi_branched", {{"C6", 0}}}};
  const Case c = parseCase(j.dump());
  const Case& b = builtinCase();
  const auto x = [](const Case& k, const char* name) { return k.feed[static_cast<std::size_t>(network().find(name) - 1)]; };
  EXPECT_NEAR(x(c, "N5_7"), (x(b, "N5_7") + x(b, "N6_7")) / 2, 1e-15);
  EXPECT_NEAR(x(c, "N6_7"), x(c, "N5_7"), 1e-15);
  EXPECT_EQ(x(c, "P2_6"), 0);
  EXPECT_NEAR(x(c, "P1_6"), x(b, "P1_6") + x(b, "P2_6"), 1e-15);
  // These show that an override reaches no further than its own split and carbon number.
  for (const char* same : {"N5_8", "N6_6", "P2_7", "nP_6", "A_7"}) EXPECT_NEAR(x(c, same), x(b, same), 1e-15) << same;
}

TEST(FeedAnalysis, TheWorkedExampleKeepsItsLabsFamiliesByWeight) {
  // README's unit A: a PIONA analysis in wt % summing to 100.2, at 85 t/h.
  const Case c = loadCase(REFORMER_HOST_EXAMPLE_CASE);
  double mass = 0, aromatics = 0;
  for (const Species& s : network().species) {
    const double m = c.feed[static_cast<std::size_t>(s.number - 1)] * s.molarMass;
    mass += m;
    if (s.kind == Kind::Aromatic) aromatics += m;
  }
  // The analysis is scaled to a whole of 100, so its 13.4 of aromatics becomes 13.4 / 100.2, about
  // 13.37 % of the mass.
  EXPECT_NEAR(100 * aromatics / mass, 13.4 / 100.2 * 100, 1e-12);
  EXPECT_NEAR(c.feedRate * mass / 1000, 85, 1e-12);
}

// Case files in a folder of their own, for the bases that name one another.
class PartialCases : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("reformer-partial-cases-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const ordered_json& j) const {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(dir_ / name) << j.dump(1);
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(PartialCases, TheBuiltinCaseOverItselfIsTheBuiltinCaseBitForBit) {
  // caseToJson writes every field at full precision: the same text is the same values.
  const std::string builtin = caseToJson(builtinCase());
  // The two extremes of a partial case: a base alone, and every field written out over that base.
  ordered_json whole = builtinJson();
  whole["base"] = "builtin";
  for (const ordered_json& partial : {ordered_json{{"base", "builtin"}}, whole}) {
    EXPECT_EQ(caseToJson(parseCase(partial.dump())), builtin);
    EXPECT_EQ(caseToJson(loadCase(write("over.json", partial))), builtin);
  }
  EXPECT_EQ(caseToJson(resolveCase("", "")), builtin);
  EXPECT_EQ(caseToJson(resolveCase("", "builtin")), builtin);
  EXPECT_EQ(caseToJson(resolveCase(write("bare.json", ordered_json::object()), "builtin")), builtin);
}

TEST_F(PartialCases, EachChangeChangesOnlyItsField) {
  // Each row pairs a partial with the same change made by hand on a Case. Together they pin down
  // the merge: a plain array is replaced whole, heaters merge by index with an empty object
  // leaving one as it is, null removes a key, and a rate in another unit displaces the base's.
  const struct {
    const char* what;
    ordered_json partial;
    std::function<void(Case&)> expected;
  } rows[] = {
      {"one number", {{"reactors", {{"inlet_pressure_bar", 14.0}}}}, [](Case& c) { c.inletPressure = 14; }},
      {"an array, replaced whole",
       {{"reactors", {{"inlet_temperature_K", {770, 775, 780}}}}},
       [](Case& c) { c.inletTemperature = {770, 775, 780}; }},
      {"one heater of three, by its index",
       ordered_json{{"heaters", ordered_json::array({ordered_json::object(), {{"flue_gas_temperature_K", 1120}},
                                                     ordered_json::object()})}},
       [](Case& c) { c.heaters[1].flueGasTemperature = 1120; }},
      {"the rate in another unit, in place of the base's",
       {{"feed", {{"rate_t_h", builtinMassRate() / 2}}}},
       [](Case& c) { c.feedRate = builtinCase().feedRate / 2; }},
      {"a field removed by null", {{"prices", {{"lpg_per_t", nullptr}}}}, [](Case& c) { c.prices.erase("lpg_per_t"); }},
      {"one species' data", {{"thermo", {{"species", {{"A_9", {{"sg", 0.87}}}}}}}},
       [](Case& c) { c.thermo[static_cast<std::size_t>(network().find("A_9") - 1)].sg = 0.87; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ordered_json partial = row.partial;
    partial["base"] = "builtin";
    Case expected = builtinCase();
    row.expected(expected);
    const Case got = parseCase(partial.dump());
    // This rate goes through t/h and back, so it is held to a tolerance and then copied, leaving
    // the rest to compare exactly. The row is found by the start of its label, so the two texts
    // must match.
    if (std::string(row.what).rfind("the rate", 0) == 0) {
      EXPECT_NEAR(got.feedRate, expected.feedRate, 1e-12 * expected.feedRate);
      expected.feedRate = got.feedRate;
    }
    EXPECT_EQ(caseToJson(got), caseToJson(expected));
  }
}

TEST_F(PartialCases, BasesAreReadFromTheFolderOfTheFileThatNamesThem) {
  // unit.json brings the tanks and day.json the temperature, so the expected case needs a change
  // from each.
  write("sub/unit.json", {{"base", "builtin"}, {"reactors", {{"tanks", 4}}}});
  const std::string day = write("day.json", {{"base", "sub/unit.json"}, {"separator", {{"temperature_K", 315}}}});
  Case expected = builtinCase();
  expected.bed = parseBed("tanks:4");
  expected.separatorTemperature = 315;
  EXPECT_EQ(caseToJson(loadCase(day)), caseToJson(expected));
  // --base in place of the file's own.
  expected.bed = builtinCase().bed;
  // With the base overridden, unit.json drops out and its tanks with it, while day.json's own 315
  // stays.
  EXPECT_EQ(caseToJson(resolveCase(day, "builtin")), caseToJson(expected));
}

TEST_F(PartialCases, RefusesLoopsDeepChainsAndWhatTheMergedCaseBreaks) {
  // Returns the message of a refusal. Only std::runtime_error is caught, so any other exception
  // fails the test, and the fallback text contains none of the words looked for.
  const auto refusal = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no refusal";
  };
  write("a.json", {{"base", "b.json"}});
  // This spells a.json another way, through sub, so comparing the paths as plain text would not
  // see that the file has come round again.
  write("b.json", {{"base", "sub/../a.json"}});
  EXPECT_NE(refusal([&] { loadCase((dir_ / "a.json").string()); }).find("the bases loop"), std::string::npos);
  // deep[0] is the builtin and deep[n] rests on n bases, so deep[4] is the longest chain accepted
  // and deep[5] the first refused.
  std::vector<std::string> deep = {"builtin"};
  for (int i = 0; i < 5; ++i) deep.push_back(write("deep" + std::to_string(i) + ".json", {{"base", deep.back()}}));
  EXPECT_EQ(caseToJson(loadCase(deep[4])), caseToJson(builtinCase()));  // four bases under it
  EXPECT_NE(refusal([&] { loadCase(deep[5]); }).find("beyond 4 bases"), std::string::npos);
  // The null row takes away a value the base had supplied, which shows that completeness is judged
  // on the merged case.
  const struct {
    ordered_json partial;
    const char* words;
  } rows[] = {
      {{{"reactors", {{"catalyst_kgs", 5}}}}, "case.reactors: unknown field \"catalyst_kgs\" (did you mean \"catalyst_kg\"?)"},
      {{{"feed", {{"rate_t_h", 70}, {"rate_m3_h", 90}}}}, "case.feed: gives rate_t_h and rate_m3_h; give the rate once"},
      {{{"reactors", {{"h2_hc_ratio", nullptr}}}}, "missing case.reactors.h2_hc_ratio"},
      {{{"base", 3}}, "case.base must be \"builtin\" or the path of a case file"},
      {{{"base", (dir_ / "none.json").string()}}, "cannot read"},
  };
  for (const auto& row : rows) {
    ordered_json partial = row.partial;
    // Rows that test the base keep their own; the others get the builtin, so that nothing but the
    // fault under test is left to refuse.
    if (!partial.contains("base")) partial["base"] = "builtin";
    EXPECT_NE(refusal([&] { parseCase(partial.dump()); }).find(row.words), std::string::npos)
        << refusal([&] { parseCase(partial.dump()); });
  }
}

}  // namespace
