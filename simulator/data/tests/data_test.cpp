// The host's network, case file and calculator readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/network.hpp"
#include "reformer_host_data/readings.hpp"

namespace {

using namespace reformer::host::data;

// C and H of a set of terms, from the species' formulas.
std::pair<double, double> atoms(const std::vector<Term>& terms) {
  // Whole-number coefficients and atom counts add without rounding in doubles, which is why the
  // callers can compare these sums with exactly 0.
  double C = 0, H = 0;
  for (const Term& t : terms) {
    const Formula f = network().speciesNumber(t.species).atoms;
    C += t.nu * f.C;
    H += t.nu * f.H;
  }
  return {C, H};
}

// Treats one cracking branch as if it took the whole reaction: the shared terms are copied and the
// branch's products added at full weight. The network itself is not changed.
std::vector<Term> withBranch(const Reaction& r, std::size_t b) {
  std::vector<Term> t = r.stoichiometry;
  t.insert(t.end(), r.branches[b].products.begin(), r.branches[b].products.end());
  return t;
}

// LTENDC's shares of one group of `members` classes at factors of 1.
std::vector<double> baseShares(int members) {
  // Reactions without branches get an empty list, which also keeps the division below away from
  // zero.
  if (members == 0) return {};
  const double b = 1.0 / members;  // any shares that sum to 1 serve the atom check
  std::vector<double> v(static_cast<std::size_t>(members), b);
  double rest = 1;
  for (int i = 0; i + 1 < members; ++i) rest -= v[static_cast<std::size_t>(i)];
  // The last share is what the others leave, so the sum stays at 1 to rounding. For 3 members that
  // is 1/3, 1/3 and 1 - 2/3.
  v.back() = rest;
  return v;
}

TEST(Network, EveryReactionAndCrackingBranchConservesAtomsExactly) {
  for (const Reaction& r : network().reactions) {
    SCOPED_TRACE(r.name);
    // The stoichiometry of a cracking reaction is not complete without a branch, so the exact
    // check on the bare terms is only for reactions that have none.
    if (r.branches.empty()) {
      const auto [C, H] = atoms(r.stoichiometry);
      EXPECT_EQ(C + r.coke.C, 0.0);
      EXPECT_EQ(H + r.coke.H, 0.0);
    }
    for (std::size_t b = 0; b < r.branches.size(); ++b) {
      const auto [C, H] = atoms(withBranch(r, b));
      EXPECT_EQ(C, 0.0);
      EXPECT_EQ(H, 0.0);
    }
    // Any split of the cracking classes that sums to 1 closes to rounding.
    const auto shares = baseShares(static_cast<int>(r.branches.size()));
    // Fractional shares such as 1/3 are not exact in binary, hence a tolerance here where the
    // checks above ask for equality.
    const auto [C, H] = atoms(stoichiometry(r, shares));
    EXPECT_NEAR(C + r.coke.C, 0.0, 1e-12);
    EXPECT_NEAR(H + r.coke.H, 0.0, 1e-12);
  }
}

TEST(Network, CountsTypesAndOneChangeInMolesPerReversibleType) {
  const Network& n = network();
  ASSERT_EQ(n.reactions.size(), 71u);
  std::map<int, int> perType;
  std::map<int, std::set<double>> moles;
  for (const Reaction& r : n.reactions) {
    ++perType[r.type];
    // The set collects the distinct mole changes of a type, so comparing it with a set of one
    // value below shows that no reaction of that type differs.
    moles[r.type].insert(r.deltaMoles);
    EXPECT_EQ(r.reversible, r.type <= 4) << r.name;
  }
  // The counts add up to the 71 reactions asserted above: 9 + 9 + 6 + 13 + 19 + 4 + 8 + 1 + 1 + 1.
  const std::map<int, int> expected{{1, 9}, {2, 9}, {3, 6}, {4, 13}, {5, 19}, {6, 4}, {7, 8}, {8, 1}, {9, 1}, {10, 1}};
  EXPECT_EQ(perType, expected);
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(moles[t], std::set<double>{double(reversibleDeltaMoles(t))}) << "type " << t;
  // Cracking: P + H2 -> 2 P keeps the moles; every branch alike.
  EXPECT_EQ(moles[5], std::set<double>{0.0});
}

TEST(Network, ReverseTermOfEveryReversibleReactionIsItsStoichiometry) {
  // K from the Gibbs energy of the stoichiometry is only right when the rate's
  // quotient (products to their exponents over the first reactant) is that stoichiometry.
  for (const Reaction& r : network().reactions) {
    if (!r.reversible) continue;
    SCOPED_TRACE(r.name);
    // Builds the exponents of the reverse quotient as a map: -1 for the first reactant, then each
    // product's exponent added, so that a product listed twice is summed before the comparison.
    std::map<int, double> rate{{r.reactants.at(0), -1}};
    for (std::size_t k = 0; k < r.products.size(); ++k) rate[r.products[k]] += r.productExponents.at(k);
    std::map<int, double> nu;
    for (const Term& t : r.stoichiometry) nu[t.species] += t.nu;
    EXPECT_EQ(rate, nu);
  }
}

TEST(Network, LumpsSitInTheSlotsOfTheReactorWideSums) {
  // Group starts and the class of each slot, as the reactor-wide equations read them.
  struct G { int first; int paraffins; bool secondRing; };
  // Each row gives the first slot, the number of paraffin slots and whether a second ring follows.
  // The order within a group is paraffins, class 2 ring, aromatic, second ring: group 1 has
  // paraffins at 8 to 10, then 11, 12 and 13, and group 2 starts at 14.
  const G groups[9] = {{8, 3, true}, {14, 3, true}, {20, 3, true}, {26, 2, true}, {31, 2, true},
                       {36, 2, true}, {41, 1, false}, {44, 1, false}, {47, 1, false}};
  const Network& n = network();
  for (int g = 0; g < 9; ++g) {
    SCOPED_TRACE("group " + std::to_string(g + 1));
    int s = groups[g].first;
    for (int k = 0; k < groups[g].paraffins; ++k, ++s) {
      EXPECT_EQ(n.speciesNumber(s).lumpClass, 1);
      EXPECT_EQ(n.speciesNumber(s).kind, Kind::Paraffin);
    }
    EXPECT_EQ(n.speciesNumber(s).lumpClass, 2);
    EXPECT_FALSE(n.speciesNumber(s).secondOfClass2);
    // Where a group has two rings, the five-ring comes first and the six-ring sits behind the
    // aromatic. A group with one ring has its six-ring in this slot.
    EXPECT_EQ(n.speciesNumber(s).kind, groups[g].secondRing ? Kind::FiveRing : Kind::SixRing);
    ++s;
    EXPECT_EQ(n.speciesNumber(s).kind, Kind::Aromatic);
    EXPECT_EQ(n.speciesNumber(s).lumpClass, 3);
    ++s;
    if (groups[g].secondRing) {
      EXPECT_TRUE(n.speciesNumber(s).secondOfClass2);
      EXPECT_EQ(n.speciesNumber(s).kind, Kind::SixRing);
    }
    // The bound is exclusive. In group 1, s is 13 here and the second ring adds one, so 8 to 13
    // are checked; in group 7, s has already reached 44 and 41 to 43 are checked.
    for (int i = groups[g].first; i < s + (groups[g].secondRing ? 1 : 0); ++i) EXPECT_EQ(n.speciesNumber(i).group, g + 1);
  }
  EXPECT_EQ(n.speciesNumber(1).atoms, (Formula{0, 2}));
  for (int i = 2; i <= 7; ++i) EXPECT_EQ(n.speciesNumber(i).kind, Kind::Light);
}

TEST(Network, FamiliesFillTheEntryClassesTheyAreReadBy) {
  const Network& n = network();
  // Entry classes 3 and 6 belong to no family, so a reaction placed on one of their entries fails.
  // A family absent from this map makes at() throw.
  const std::map<Family, std::set<int>> classes{
      {Family::Isomerisation, {1, 2}}, {Family::RingIsomerisation, {4}}, {Family::Dehydrogenation, {5}},
      {Family::Dehydrocyclisation, {7}}, {Family::Hydrocracking, {8}}, {Family::Dealkylation, {9}},
      {Family::Hydrogenolysis, {10}},    {Family::CokeParaffins, {11}},  {Family::CokeFiveRings, {12}},
      {Family::CokeAromatics, {13}}};
  std::set<int> entries;
  for (const Reaction& r : n.reactions) {
    EXPECT_TRUE(classes.at(r.family).count(r.entryClass)) << r.name << " on entry " << r.entry;
    EXPECT_TRUE(entries.insert(r.entry).second) << "entry " << r.entry << " used twice";
    // Compares addresses, so the lookup must return the element held by the network and r must
    // stay a reference; a copy would fail here.
    EXPECT_EQ(n.reactionOfEntry(r.entry), &r);
  }
  // The class map and the parameter map cover every entry.
  std::map<int, int> perClass;
  std::set<int> parameters;
  for (int e = 1; e <= kReactionEntries; ++e) {
    ++perClass[entryClass(e)];
    parameters.insert(entryParameter(e));
  }
  const std::map<int, int> sizes{{1, 6}, {2, 3}, {3, 26}, {4, 6}, {5, 9}, {6, 10}, {7, 16},
                                 {8, 19}, {9, 8}, {10, 6}, {11, 1}, {12, 1}, {13, 1}};
  EXPECT_EQ(perClass, sizes);
  // With 62 distinct whole numbers, a smallest of 1 and a largest of 62, no parameter number is
  // skipped, although many of the 112 entries share one.
  EXPECT_EQ(parameters.size(), 62u);
  EXPECT_EQ(*parameters.begin(), 1);
  EXPECT_EQ(*parameters.rbegin(), 62);
  EXPECT_EQ(entryParameter(54), 36);
  EXPECT_EQ(entryParameter(33), 18);
  EXPECT_EQ(entryParameter(103), 59);
}

TEST(Network, CrackingBranchesTakeWholeSplitGroupsOnce) {
  // The split groups LTENDC lays out (first local x, members) that the network may use.
  std::map<int, int> groups{{29, 2}};
  int x = 105;
  // Each group takes (n + 1) / 2 positions in integer division, so both 5 and 6 take 3. The 18
  // groups take 77 positions, which moves x from 105 to 182 and is asserted below.
  for (int n : {5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 9, 9, 10, 10, 11, 12, 13}) {
    groups[x] = (n + 1) / 2;
    x += (n + 1) / 2;
  }
  ASSERT_EQ(x, 182);
  std::set<int> used;
  for (const Reaction& r : network().reactions) {
    if (r.branches.empty()) continue;
    SCOPED_TRACE(r.name);
    const int first = r.branches.front().ltendcPosition;
    ASSERT_TRUE(groups.count(first));
    EXPECT_EQ(static_cast<int>(r.branches.size()), groups[first]);
    // Integer division counts the ways to cut a chain in two: 7 carbons give 1+6, 2+5 and 3+4, so
    // 3 branches.
    EXPECT_EQ(static_cast<int>(r.branches.size()), network().speciesNumber(r.reactants[0]).carbon / 2);
    for (std::size_t b = 0; b < r.branches.size(); ++b) {
      EXPECT_EQ(r.branches[b].ltendcPosition, first + static_cast<int>(b));
      EXPECT_TRUE(used.insert(r.branches[b].ltendcPosition).second);
    }
  }
  // Positions were inserted without duplicates, so this total means that every group laid out
  // above is used by exactly one reaction.
  EXPECT_EQ(used.size(), 2u + 77u);
}

TEST(Thermo, HeatCapacityPositiveAndEnthalpyItsIntegral) {
  const Case& c = builtinCase();
  for (int i = 1; i <= kSpecies; ++i) {
    SCOPED_TRACE(network().speciesNumber(i).name);
    for (double T = 250; T <= 1000; T += 50) {
      EXPECT_GT(cp(c, i, T), 0);
      const double h = 1e-3;
      // A central difference of the enthalpy must give back cp, which ties the integrated
      // polynomial to the one evaluated directly. Changing one of them alone breaks this check.
      EXPECT_NEAR((enthalpy(c, i, T + h) - enthalpy(c, i, T - h)) / (2 * h), cp(c, i, T), 1e-6 * cp(c, i, T));
    }
    // Gibbs at 298.15 K is the formation Gibbs energy.
    EXPECT_NEAR(gibbs(c, i, kReferenceTemperature), c.thermo[static_cast<std::size_t>(i - 1)].gf298, 1e-9);
  }
}

TEST(Thermo, HeatsAndEquilibriaLikeAReformer) {
  const Case& c = builtinCase();
  const Network& n = network();
  for (const Reaction& r : n.reactions) {
    SCOPED_TRACE(r.name);
    const double T = 773.15;
    // Without shares, a cracking reaction's sum lacks its branch products. This dH is therefore
    // not tested for that family, whose branches are checked one at a time below.
    const double dH = reactionEnthalpy(c, stoichiometry(r, {}), r.coke, T) / 1000;  // kJ/mol
    if (r.family == Family::Dehydrogenation) {
      EXPECT_GT(dH, 180);
      EXPECT_LT(dH, 225);
    }
    if (r.family == Family::Dehydrocyclisation) {
      EXPECT_GT(dH, 40);
      EXPECT_LT(dH, 85);
    }
    if (r.family == Family::Isomerisation) {
      EXPECT_LT(std::abs(dH), 15);
    }
    if (r.family == Family::Dealkylation || r.family == Family::Hydrogenolysis) {
      EXPECT_LT(dH, 0);
    }
    for (std::size_t b = 0; b < r.branches.size(); ++b) {
      EXPECT_LT(reactionEnthalpy(c, withBranch(r, b), {}, T), 0);
    }
    if (!r.reversible) continue;
    // van 't Hoff: d lnK/dT = dH / (R T^2), so K and the heat of reaction agree.
    const double h = 1e-2;
    const double slope = (lnEquilibriumConstant(c, r, T + h) - lnEquilibriumConstant(c, r, T - h)) / (2 * h);
    // The relative part suits steep slopes. The small absolute part keeps the test meaningful for
    // isomerisations, where dH and the slope can be close to 0.
    EXPECT_NEAR(slope, dH * 1000 / (kGasConstant * T * T), 1e-6 * std::abs(slope) + 1e-9);
  }
  // Six-ring dehydrogenation strongly favoured at 500 C (K in bar^3), much less at 400 C.
  const Reaction& ch = n.reactions[static_cast<std::size_t>(15)];
  // Position 15 is fixed by hand, so the name is asserted first; reordering the network then stops
  // the test here and does not check another reaction.
  ASSERT_EQ(ch.name, "N6_6 <-> A_6 + 3 H2");
  EXPECT_GT(lnEquilibriumConstant(c, ch, 773.15), std::log(1e4));
  // At about 200 kJ/mol, van 't Hoff gives a fall in ln K of roughly 4.6 over these 100 K, so a
  // margin of 3 holds across the range allowed for this family.
  EXPECT_LT(lnEquilibriumConstant(c, ch, 673.15), lnEquilibriumConstant(c, ch, 773.15) - 3);
}

TEST(Case, BuiltinRoundTripsAndReadsLikeItsFile) {
  const Case& c = builtinCase();
  double sum = 0;
  for (double x : c.feed) sum += x;
  EXPECT_NEAR(sum, 1, 1e-12);
  const std::string once = caseToJson(c);
  // Comparing the written text covers each field the writer emits, and shows that parsing loses no
  // digits that writing would print.
  EXPECT_EQ(caseToJson(parseCase(once)), once);
  EXPECT_EQ(caseToJson(loadCase(REFORMER_HOST_BUILTIN_JSON)), once);
  EXPECT_EQ(c.heaters.size(), 3u);
  // The pressure exponents make K's units bar^(change in moles).
  EXPECT_EQ(c.parameters[16] - c.parameters[15], reversibleDeltaMoles(2));
  // The array counts from 0 and the rate expressions from 1, so these are the reverse and forward
  // pressure exponents of type 4, parameters 20 and 19.
  EXPECT_EQ(c.parameters[19] - c.parameters[18], reversibleDeltaMoles(4));
  for (int r = 1; r <= kReactions; ++r) {
    EXPECT_GT(rateCoefficient(c, r, 773.15), 0);
    // At the reference temperature the Arrhenius exponent is 0, so the coefficient must come back
    // as kRef.
    EXPECT_DOUBLE_EQ(rateCoefficient(c, r, c.kineticsTref), c.rates[static_cast<std::size_t>(r - 1)].kRef);
  }
}

TEST(Case, ErrorsNameTheField) {
  std::string text = caseToJson(builtinCase());
  const auto expectError = [](const std::string& json, const std::string& field) {
    try {
      // Only std::runtime_error is caught; another exception type escapes the lambda and fails the
      // test.
      parseCase(json);
      ADD_FAILURE() << "no error for " << field;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
    }
  };
  std::string missing = text;
  // The count 13 is the length of the key with its quotes. If the writer stopped emitting this
  // key, find would return npos and replace would throw, so the test cannot pass by accident.
  missing.replace(missing.find("\"h2_hc_ratio\""), 13, "\"h2_hc_typo\"");
  expectError(missing, "reactors.h2_hc_ratio");
  std::string unknown = text;
  unknown.replace(unknown.find("\"nP_7\":"), 7, "\"nC7\":");
  expectError(unknown, "nC7");
  expectError("{", "not valid JSON");
  EXPECT_THROW(loadCase("/nonexistent/case.json"), std::runtime_error);
}

TEST(Readings, EveryLocalPositionHasOneRoleWithinTheLayout) {
  const Case& c = builtinCase();
  for (Calculator calc : {Calculator::LTENDC, Calculator::NETCALC, Calculator::ISOMCALC, Calculator::OCTCALC,
                          Calculator::REACT_AC, Calculator::REACT_BC, Calculator::REACT_CC, Calculator::TST}) {
    const CalculatorLayout l = layout(calc, c, 1);
    SCOPED_TRACE(calculatorName(calc));
    // Inputs and results share the set of local positions, so a position that is both read and
    // computed counts as a duplicate. Residuals are numbered separately.
    std::set<int> local, residual;
    for (const GatherRow& g : l.inputs) {
      EXPECT_TRUE(local.insert(g.local).second) << "x(" << g.local << ") twice";
      EXPECT_GE(g.local, 1);
      EXPECT_LE(g.local, l.inputLength);
      if (g.from == From::Result) {
        // Follows an input taken from another calculator to its source and checks that the
        // position it names is a result there.
        const CalculatorLayout source = layout(g.calculator, c);
        EXPECT_TRUE(std::any_of(source.results.begin(), source.results.end(),
                                [&](const ResultRow& r) { return r.local == g.position; }))
            << "x(" << g.local << ") reads no result";
      }
    }
    for (const ResultRow& r : l.results) {
      EXPECT_TRUE(local.insert(r.local).second) << "x(" << r.local << ") twice";
      EXPECT_TRUE(residual.insert(r.residual).second);
      EXPECT_LE(r.local, l.inputLength);
      EXPECT_LE(r.residual, l.residualLength);
    }
  }
  const CalculatorLayout ac = layout(Calculator::REACT_AC, c);
  EXPECT_EQ(ac.results.size(), 124u);
  // Residuals 113 to 138 must not be tied to a result row, even though they lie within the
  // numbering.
  for (const ResultRow& r : ac.results) EXPECT_FALSE(r.residual >= 113 && r.residual <= 138);
  const CalculatorLayout tst = layout(Calculator::TST, c, 0);
  EXPECT_EQ(tst.inputs.size() + tst.results.size(), 42u);
  EXPECT_THROW(layout(Calculator::TST, c, 3), std::out_of_range);
}

double fixedInput(const CalculatorLayout& l, int local) {
  for (const GatherRow& g : l.inputs)
    if (g.local == local && g.from == From::Fixed) return g.value;
  // ADD_FAILURE does not leave the function, so NAN is returned to make the caller's comparison
  // fail as well.
  ADD_FAILURE() << calculatorName(l.calculator) << " x(" << local << ") is not fixed";
  return NAN;
}

TEST(Readings, ReactionChainGivesEachReactionItsOwnRateCoefficient) {
  // REACT_CC scales the base value, REACT_BC gives the class factors and
  // REACT_AC takes ln(e^F1 * scaled); the host's Arrhenius term then uses F2.
  const Case& c = builtinCase();
  const CalculatorLayout cc = layout(Calculator::REACT_CC, c);
  const CalculatorLayout bc = layout(Calculator::REACT_BC, c);
  for (const Reaction& r : network().reactions) {
    SCOPED_TRACE(r.name);
    const int e = r.entry, g = r.entryClass;
    // The inputs come in four blocks of 13, one slot per entry class: two factors of F1, then two
    // of F2. For class 5 these are positions 5, 18, 31 and 44.
    double F1 = fixedInput(bc, g) * fixedInput(bc, 13 + g);
    // Entry 54 alone has its F1 rescaled, by 12.42 / 30.4 or about 0.409, before it goes into the
    // exponential.
    if (e == 54) F1 = 12.42 * F1 / 30.4;
    const double F2 = fixedInput(bc, 26 + g) * fixedInput(bc, 39 + g);
    // Base values sit at 1 to 62 and entry factors from 71 up, so the two lookups never overlap.
    const double y = std::log(std::exp(F1) * (fixedInput(cc, r.entryParameter) * fixedInput(cc, 70 + e)));
    const RateData& d = c.rates[static_cast<std::size_t>(r.index - 1)];
    // Two temperatures are needed: at a single one, an error in y could be hidden by an opposite
    // error in F2.
    for (double T : {700.0, 773.15}) {
      const double k = std::exp(y - F2 * (d.activationEnergy / kGasConstant) * (1 / T - 1 / c.kineticsTref));
      EXPECT_NEAR(k, rateCoefficient(c, r.index, T), 1e-12 * k);
    }
  }
}

TEST(Readings, ComponentsTakeEverySpeciesWhole) {
  // ISOMCALC's percentages at some temperature: each species' shares sum to 1.
  double isom[35] = {};
  isom[17] = 36.8;
  isom[18] = 64.5;
  isom[19] = 83.7;
  isom[20] = 48.9;
  isom[34] = 49.6;
  std::map<int, double> total;
  for (const Component& k : netcalcComponents())
    for (const ComponentSource& s : k.sources) total[s.species] += shareValue(s.share, isom);
  // The map gains a key for each species that a component names, so its size shows whether one was
  // left out altogether.
  ASSERT_EQ(total.size(), static_cast<std::size_t>(kSpecies));
  for (const auto& [species, share] : total) EXPECT_NEAR(share, 1, 1e-15) << network().speciesNumber(species).name;
  EXPECT_EQ(netcalcComponents().size(), 63u);
  EXPECT_GT(feedLiquidVolume(builtinCase()), 50);
}

}  // namespace
