/*
 * Builds the fixed reaction network of lumped hydrocarbons: a species table, 71 reactions on
 * numbered entries, and lookups over both. network() runs the steps once, on first use:
 * makeSpecies fills the table, makeReactions reads names and carbon numbers from it through
 * Builder, and check tests numbering and atom balances and fills in the change in moles. That
 * order matters, since each step reads what the one before it wrote. Species numbers, reaction
 * indexes and entries count from 1, so array access subtracts 1. An inconsistency throws
 * std::logic_error and no network is returned.
 */
#include "reformer_host_data/network.hpp"

#include <algorithm>
#include <stdexcept>

namespace reformer::host::data {
namespace {

// Species numbers, not array indexes; they must match the set() calls in makeSpecies. Ethane and
// propane appear as the literals 3 and 4 in fragment().
constexpr int kHydrogen = 1;
constexpr int kMethane = 2;
constexpr int kButanes = 5;
constexpr int kPentanes = 6;
constexpr int kCyclopentane = 7;

// First species number of each lump group (group g holds carbon number g + 5).
constexpr int kGroupStart[kLumpGroups] = {8, 14, 20, 26, 31, 36, 41, 44, 47};

// The three formulas differ only in hydrogen, which fixes the H2 coefficients of the reactions: C6
// has 14, 12 and 6 hydrogen atoms, so ring closure frees one H2 and dehydrogenation three.
Formula paraffin(int n) { return {n, 2 * n + 2}; }
Formula naphthene(int n) { return {n, 2 * n}; }
Formula aromatic(int n) { return {n, 2 * n - 6}; }

// Species numbers inside the lump groups, by carbon number 6..14.
int groupOf(int carbon) { return carbon - 5; }
// Valid for carbon 6 to 14 only, with no range check: 5 would read index -1. start(6) is
// kGroupStart[0] = 8 and start(14) is kGroupStart[8] = 47.
int start(int carbon) { return kGroupStart[groupOf(carbon) - 1]; }
bool detailed(int carbon) { return carbon <= 8; }   // three paraffin lumps
bool heavy(int carbon) { return carbon >= 12; }     // one lump per class
int multiBranched(int c) { return start(c); }        // C6..C8
int monoBranched(int c) { return start(c) + 1; }     // C6..C8
int branched(int c) { return detailed(c) ? monoBranched(c) : start(c); }  // C6..C11
int normal(int c) { return detailed(c) ? start(c) + 2 : start(c) + 1; }   // C6..C11
int fiveRing(int c) { return detailed(c) ? start(c) + 3 : start(c) + 2; } // C6..C11
// The aromatic lump comes before the six-ring one in C6..C11 but after it in C12..C14:
// aromaticOf(6) = 12 and sixRing(6) = 13, whereas sixRing(12) = 42 and aromaticOf(12) = 43.
int aromaticOf(int c) {
  if (heavy(c)) return start(c) + 2;
  return detailed(c) ? start(c) + 4 : start(c) + 3;
}
int sixRing(int c) {  // C6..C11 the second class-2 species; C12..C14 the naphthene lump
  if (heavy(c)) return start(c) + 1;
  return detailed(c) ? start(c) + 5 : start(c) + 4;
}
int heavyParaffin(int c) { return start(c); }

// The paraffin species that takes a cracking fragment of n carbons.
int fragment(int n) {
  // n must be at least 1. From six carbons up, a fragment goes to a branched lump where one
  // exists, never to the normal or multi-branched one: 7 carbons give P1_7, 10 give iP_10 and 12
  // give P_12.
  switch (n) {
    case 1: return kMethane;
    case 2: return 3;
    case 3: return 4;
    case 4: return kButanes;
    case 5: return kPentanes;
    default: return heavy(n) ? heavyParaffin(n) : branched(n);
  }
}

std::array<Species, kSpecies> makeSpecies() {
  std::array<Species, kSpecies> s;
  // Writes slot number - 1 without a check of its own; network() tests afterwards that slot i
  // holds number i. Atoms, carbon number and molar mass all come from the one formula, so they
  // cannot disagree.
  auto set = [&](int number, std::string name, std::string description, Kind kind, Formula f,
                 int group, int lumpClass, bool second) {
    Species& x = s[static_cast<std::size_t>(number - 1)];
    x.number = number;
    x.name = std::move(name);
    x.description = std::move(description);
    x.kind = kind;
    x.carbon = f.C;
    x.group = group;
    x.lumpClass = lumpClass;
    x.secondOfClass2 = second;
    x.atoms = f;
    x.molarMass = molarMass(f);
  };
  set(1, "H2", "hydrogen", Kind::Hydrogen, {0, 2}, 0, 0, false);
  set(2, "C1", "methane", Kind::Light, paraffin(1), 0, 0, false);
  set(3, "C2", "ethane", Kind::Light, paraffin(2), 0, 0, false);
  set(4, "C3", "propane", Kind::Light, paraffin(3), 0, 0, false);
  set(5, "C4", "butanes (iso and normal)", Kind::Light, paraffin(4), 0, 0, false);
  set(6, "C5", "pentanes (iso and normal)", Kind::Light, paraffin(5), 0, 0, false);
  set(7, "CP", "cyclopentane", Kind::Light, naphthene(5), 0, 0, false);
  // A group takes six, five or three consecutive numbers: 8 to 13 for C6, 26 to 30 for C9, 41 to
  // 43 for C12. With the seven light species that makes 49.
  for (int c = 6; c <= 14; ++c) {
    const int g = groupOf(c);
    const std::string n = std::to_string(c);
    const std::string C = "C" + n;
    if (detailed(c)) {
      set(multiBranched(c), "P2_" + n, C + " multi-branched paraffins", Kind::Paraffin, paraffin(c), g, 1, false);
      set(monoBranched(c), "P1_" + n, C + " mono-branched paraffins", Kind::Paraffin, paraffin(c), g, 1, false);
    } else if (!heavy(c)) {
      set(branched(c), "iP_" + n, C + " isoparaffins", Kind::Paraffin, paraffin(c), g, 1, false);
    }
    // A heavy group has a single class-2 lump. It takes Kind::SixRing but not the secondOfClass2
    // flag, which marks the second of two.
    if (heavy(c)) {
      set(heavyParaffin(c), "P_" + n, C + " paraffins", Kind::Paraffin, paraffin(c), g, 1, false);
      set(sixRing(c), "N_" + n, C + " naphthenes", Kind::SixRing, naphthene(c), g, 2, false);
    } else {
      set(normal(c), "nP_" + n, "n-" + C + " paraffin", Kind::Paraffin, paraffin(c), g, 1, false);
      set(fiveRing(c), "N5_" + n, C + " five-ring naphthenes", Kind::FiveRing, naphthene(c), g, 2, false);
      set(sixRing(c), "N6_" + n, C + " six-ring naphthenes", Kind::SixRing, naphthene(c), g, 2, true);
    }
    set(aromaticOf(c), "A_" + n, C + " aromatics", Kind::Aromatic, aromatic(c), g, 3, false);
  }
  return s;
}

// Collects reactions in the order they are added; makeReactions sorts them later. The species
// table is held by reference, so it must be filled first and outlive the builder.
struct Builder {
  const std::array<Species, kSpecies>& species;
  std::vector<Reaction> out;

  std::string name(int i) const { return species[static_cast<std::size_t>(i - 1)].name; }

  // A reversible first-order step a <-> products (stoichiometric coefficient = exponent).
  void reversible(Family f, int type, int entry, int a, std::vector<std::pair<int, double>> products) {
    Reaction r;
    r.family = f;
    r.type = type;
    r.reversible = true;
    r.entry = entry;
    r.reactants = {a};
    r.stoichiometry.push_back({a, -1});
    r.name = name(a) + " <-> ";
    // products and productExponents describe the rate, stoichiometry the balance. All three are
    // filled from the same pairs, and check() demands that they agree.
    for (std::size_t k = 0; k < products.size(); ++k) {
      r.products.push_back(products[k].first);
      r.productExponents.push_back(products[k].second);
      r.stoichiometry.push_back({products[k].first, products[k].second});
      if (k) r.name += " + ";
      if (products[k].second != 1) r.name += std::to_string(static_cast<int>(products[k].second)) + " ";
      r.name += name(products[k].first);
    }
    out.push_back(std::move(r));
  }

  // a + H2 -> products, first order in a.
  void hydrogenating(Family f, int type, int entry, int a, std::vector<int> products) {
    // Hydrogen is consumed in the stoichiometry but is not listed as a reactant, unlike in
    // cracking(), which lists both.
    Reaction r;
    r.family = f;
    r.type = type;
    r.entry = entry;
    r.reactants = {a};
    r.stoichiometry = {{a, -1}, {kHydrogen, -1}};
    r.name = name(a) + " + H2 -> ";
    for (std::size_t k = 0; k < products.size(); ++k) {
      r.stoichiometry.push_back({products[k], 1});
      r.name += (k ? " + " : "") + name(products[k]);
    }
    out.push_back(std::move(r));
  }

  // C_N paraffin + H2 -> C_i + C_(N-i), one branch per position class of the
  // N-1 bonds; `firstPosition` is LTENDC's local x of the group's class 1.
  void cracking(int entry, int paraffinSpecies, int firstPosition) {
    const int n = species[static_cast<std::size_t>(paraffinSpecies - 1)].carbon;
    const int bonds = n - 1;
    // Breaking bond i or bond n - i gives the same two fragments, so bonds pair up. C6 has 5 bonds
    // and 3 members: C1+C5, C2+C4, C3+C3. C7 has 6 bonds and also 3 members: C1+C6, C2+C5, C3+C4.
    const int members = (bonds + 1) / 2;
    Reaction r;
    r.family = Family::Hydrocracking;
    r.type = 5;
    r.entry = entry;
    r.reactants = {paraffinSpecies, kHydrogen};
    // Only the consumed species stand here. The products depend on which bond breaks, so they sit
    // in the branches and are weighted by their shares in stoichiometry().
    r.stoichiometry = {{paraffinSpecies, -1}, {kHydrogen, -1}};
    r.name = name(paraffinSpecies) + " + H2 -> cracked";
    for (int i = 1; i <= members; ++i) {
      CrackingBranch b;
      b.ltendcPosition = firstPosition + i - 1;
      b.products = {{fragment(i), 1}, {fragment(n - i), 1}};
      r.branches.push_back(std::move(b));
    }
    out.push_back(std::move(r));
  }

  void coke(Family f, int type, int entry, int precursor, Formula laid, double hydrogen) {
    // The deposit is kept as atoms in r.coke, not as a species, so the terms alone do not balance
    // and check() adds it back. With C9H4 laid down, C9H20 frees 16 hydrogen atoms, that is 8 H2.
    Reaction r;
    r.family = f;
    r.type = type;
    r.entry = entry;
    r.stoichiometry = {{precursor, -1}, {kHydrogen, hydrogen}};
    r.coke = laid;
    r.name = name(precursor) + " -> coke";
    out.push_back(std::move(r));
  }
};

std::vector<Reaction> makeReactions(const std::array<Species, kSpecies>& species) {
  Builder b{species, {}};
  // Isomerisation (type 1): n -> mono on entries 1, 3, 5; mono -> multi on 2, 4, 6;
  // n -> iso for C9..C11 on 7, 8, 9.
  for (int c = 6; c <= 8; ++c) {
    // C6, C7 and C8 give e = 1, 3 and 5; the second step takes the even entry that follows.
    const int e = 2 * (c - 6) + 1;
    b.reversible(Family::Isomerisation, 1, e, normal(c), {{monoBranched(c), 1}});
    b.reversible(Family::Isomerisation, 1, e + 1, monoBranched(c), {{multiBranched(c), 1}});
  }
  for (int c = 9; c <= 11; ++c)
    b.reversible(Family::Isomerisation, 1, c - 2, normal(c), {{branched(c), 1}});
  // Ring isomerisation (type 3), C6..C11 on 36..41.
  for (int c = 6; c <= 11; ++c)
    b.reversible(Family::RingIsomerisation, 3, 30 + c, fiveRing(c), {{sixRing(c), 1}});
  // Dehydrogenation (type 2), C6..C14 on 42..50.
  for (int c = 6; c <= 14; ++c)
    b.reversible(Family::Dehydrogenation, 2, 36 + c, sixRing(c), {{aromaticOf(c), 1}, {kHydrogen, 3}});
  // Dehydrocyclisation (type 4). Class 7 holds, per carbon number, the
  // paraffin lumps in class order; the multi-branched slots (51, 55, 60) stay
  // unused: their lumps have no five-carbon chain to close.
  const auto closure = [&](int entry, int p, int c) {
    // Closing the ring frees one H2, as in C7H16 to C7H14 + H2. The product is the five-ring lump;
    // six-ring naphthenes are reached from it through the type 3 reactions.
    b.reversible(Family::Dehydrocyclisation, 4, entry, p, {{fiveRing(c), 1}, {kHydrogen, 1}});
  };
  // The gaps from 58 on, apart from 60, are entries that entryClass() puts in class 6, for which
  // this network has no reaction.
  closure(52, monoBranched(6), 6);
  closure(53, normal(6), 6);
  b.reversible(Family::Dehydrocyclisation, 4, 54, kPentanes, {{kCyclopentane, 1}, {kHydrogen, 1}});
  closure(56, monoBranched(7), 7);
  closure(57, normal(7), 7);
  closure(61, monoBranched(8), 8);
  closure(62, normal(8), 8);
  closure(65, branched(9), 9);
  closure(66, normal(9), 9);
  closure(69, branched(10), 10);
  closure(70, normal(10), 10);
  closure(73, branched(11), 11);
  closure(74, normal(11), 11);
  // Hydrocracking (type 5): C5 on 77 (LTENDC x(29..30)), the 18 paraffin
  // lumps in class-1 order on 78..95 (LTENDC x(105..181)).
  b.cracking(77, kPentanes, 29);
  // Both counters run on through the loop, so the order of carbon numbers and lumps is part of the
  // numbering. Adding or moving a lump shifts the entries and split positions of the later ones.
  int position = 105;
  int entry = 78;
  for (int c = 6; c <= 14; ++c) {
    std::vector<int> lumps;
    if (detailed(c)) lumps = {multiBranched(c), monoBranched(c), normal(c)};
    else if (!heavy(c)) lumps = {branched(c), normal(c)};
    else lumps = {heavyParaffin(c)};
    for (int p : lumps) {
      b.cracking(entry++, p, position);
      // Must equal members in cracking(), or branches would read another lump's splits. The C6
      // lumps start at 105, 108 and 111, the first C7 lump at 114, and C14 takes 175 to 181.
      position += c / 2;  // members of a chain of c - 1 bonds
    }
  }
  // Dealkylation (type 7), A7..A14 on 96..103.
  for (int c = 7; c <= 14; ++c)
    b.hydrogenating(Family::Dealkylation, 7, 89 + c, aromaticOf(c), {aromaticOf(c - 1), kMethane});
  // Hydrogenolysis (type 6): ring opening of the light five-rings on 104..107.
  b.hydrogenating(Family::Hydrogenolysis, 6, 104, kCyclopentane, {kPentanes});
  for (int c = 6; c <= 8; ++c)
    b.hydrogenating(Family::Hydrogenolysis, 6, 99 + c, fiveRing(c), {monoBranched(c)});
  // Coke (types 8..10) on 110..112, each from a C9 precursor of its pool.
  b.coke(Family::CokeParaffins, 8, 110, normal(9), {9, 4}, 8);
  // The same deposit frees less H2 from a precursor poorer in hydrogen: 7 from C9H18 and 4 from
  // C9H12.
  b.coke(Family::CokeFiveRings, 9, 111, fiveRing(9), {9, 4}, 7);
  b.coke(Family::CokeAromatics, 10, 112, aromaticOf(9), {9, 4}, 4);

  // The index follows entry order, and the rates of a Case are looked up by index, so a new
  // reaction renumbers those after it. Entry 36 is reaction 10, right after entries 1 to 9.
  std::sort(b.out.begin(), b.out.end(), [](const Reaction& x, const Reaction& y) { return x.entry < y.entry; });
  int index = 1;
  for (Reaction& r : b.out) {
    r.index = index++;
    r.entryClass = entryClass(r.entry);
    r.entryParameter = entryParameter(r.entry);
  }
  return b.out;
}

[[noreturn]] void fail(const Reaction& r, const std::string& what) {
  throw std::logic_error("reaction network: reaction " + std::to_string(r.index) + " (" + r.name + "): " + what);
}

// C, H and gas moles of a set of terms.
struct Balance {
  // Signed sums: consumed species have a negative nu, so a balanced list gives C = H = 0. Coke is
  // not a term and so is not counted in moles.
  double C = 0, H = 0, moles = 0;
};
Balance balance(const std::array<Species, kSpecies>& s, const std::vector<Term>& terms) {
  Balance b;
  for (const Term& t : terms) {
    const Formula f = s[static_cast<std::size_t>(t.species - 1)].atoms;
    b.C += t.nu * f.C;
    b.H += t.nu * f.H;
    b.moles += t.nu;
  }
  return b;
}

// Takes a non-const network because it also stores deltaMoles. It throws at the first broken rule,
// and index and name must be set beforehand, as fail() prints them.
void check(Network& n) {
  if (n.reactions.size() != kReactions)
    throw std::logic_error("reaction network: " + std::to_string(n.reactions.size()) + " reactions, not 71");
  bool typeSeen[11] = {};
  std::vector<bool> entryTaken(kReactionEntries + 1, false);
  for (Reaction& r : n.reactions) {
    // Must come before the write to typeSeen, whose 11 elements cover types 0 to 10.
    if (r.type < 1 || r.type > 10) fail(r, "rate type out of range");
    typeSeen[r.type] = true;
    if (r.entry < 1 || r.entry > kReactionEntries || entryTaken[static_cast<std::size_t>(r.entry)])
      fail(r, "reaction entry missing or shared");
    entryTaken[static_cast<std::size_t>(r.entry)] = true;
    for (const Term& t : r.stoichiometry)
      if (t.species < 1 || t.species > kSpecies) fail(r, "species number out of range");
    const bool cracking = r.type == 5;
    if (cracking != !r.branches.empty()) fail(r, "cracking branches on the wrong type");
    const bool coking = r.type >= 8;
    if (coking != (r.coke.C != 0 || r.coke.H != 0)) fail(r, "coke atoms on the wrong type");

    // One full term list for each bond position. If each branch balances on its own, so does any
    // mix whose shares add up to 1.
    std::vector<std::vector<Term>> variants;
    if (cracking) {
      for (const CrackingBranch& br : r.branches) {
        std::vector<Term> t = r.stoichiometry;
        t.insert(t.end(), br.products.begin(), br.products.end());
        variants.push_back(std::move(t));
      }
    } else {
      variants.push_back(r.stoichiometry);
    }
    bool first = true;
    for (const auto& v : variants) {
      const Balance b = balance(n.species, v);
      // Exact comparison works because coefficients and atom counts are small whole numbers, which
      // a double holds exactly. For C9H20 to coke, hydrogen is -20 + 16, and the 4 in r.coke bring
      // it to 0.
      if (b.C + r.coke.C != 0 || b.H + r.coke.H != 0) fail(r, "C or H not conserved");
      // The first variant sets the value and the others must match, so the change in moles does
      // not depend on the splits. Cracking gives 2 - 2 = 0, coke from C9H20 gives 8 - 1 = 7.
      if (first) r.deltaMoles = b.moles;
      else if (b.moles != r.deltaMoles) fail(r, "branches differ in the change of moles");
      first = false;
    }
    if (r.reversible) {
      if (r.type > 4) fail(r, "reversible flag on an irreversible type");
      if (r.deltaMoles != reversibleDeltaMoles(r.type)) fail(r, "change in moles differs from its type's");
      // The equilibrium quotient of the rate (products to their exponents over
      // the first reactant) must be the stoichiometry's.
      std::vector<Term> rate{{r.reactants.at(0), -1}};
      for (std::size_t k = 0; k < r.products.size(); ++k) rate.push_back({r.products[k], r.productExponents.at(k)});
      // With equal lengths, finding every stoichiometry term in the rate also rules out extra rate
      // terms.
      if (stoichiometry(r, {}).size() != rate.size()) fail(r, "rate lists differ from the stoichiometry");
      for (const Term& t : stoichiometry(r, {})) {
        const auto it = std::find_if(rate.begin(), rate.end(), [&](const Term& u) { return u.species == t.species; });
        if (it == rate.end() || it->nu != t.nu) fail(r, "rate lists differ from the stoichiometry");
      }
    } else if (r.type <= 4) {
      fail(r, "types 1 to 4 are reversible in this network");
    }
  }
  for (int t = 1; t <= 10; ++t)
    if (!typeSeen[t]) throw std::logic_error("reaction network: no reaction of type " + std::to_string(t));
}

}  // namespace

double molarMass(Formula f) { return 12.011 * f.C + 1.008 * f.H; }

const char* familyName(Family f) {
  switch (f) {
    case Family::Isomerisation: return "isomerisation";
    case Family::Dehydrogenation: return "dehydrogenation";
    case Family::RingIsomerisation: return "ring isomerisation";
    case Family::Dehydrocyclisation: return "dehydrocyclisation";
    case Family::Hydrocracking: return "hydrocracking";
    case Family::Hydrogenolysis: return "hydrogenolysis";
    case Family::Dealkylation: return "dealkylation";
    case Family::CokeParaffins: return "coke from paraffins";
    case Family::CokeFiveRings: return "coke from five-ring naphthenes";
    case Family::CokeAromatics: return "coke from aromatics";
  }
  return "?";
}

// Equals the H2 freed per reactant converted. Irreversible types fall to 0 as well, whatever their
// own deltaMoles, so the result means something for types 1 to 4 only.
int reversibleDeltaMoles(int type) {
  switch (type) {
    case 2: return 3;
    case 4: return 1;
    default: return 0;
  }
}

std::vector<Term> stoichiometry(const Reaction& r, std::span<const double> splits) {
  // Branch products are added with their split as weight, and a species met twice is summed into
  // one term. Missing splits count as 0. Cracking a C6 lump with splits 0.5, 0.3 and 0.2 gives 0.5
  // each of C1 and C5, 0.3 each of C2 and C4, and 0.4 of C3.
  std::vector<Term> all = r.stoichiometry;
  auto add = [&](int species, double nu) {
    for (Term& t : all)
      if (t.species == species) {
        t.nu += nu;
        return;
      }
    all.push_back({species, nu});
  };
  for (std::size_t b = 0; b < r.branches.size(); ++b) {
    const double share = b < splits.size() ? splits[b] : 0.0;
    for (const Term& t : r.branches[b].products) add(t.species, share * t.nu);
  }
  return all;
}

int entryClass(int e) {
  if (e == 1 || e == 3 || e == 5) return 2;
  if (e == 2 || e == 4 || (e >= 6 && e <= 9)) return 1;
  if (e >= 10 && e <= 35) return 3;
  if (e >= 36 && e <= 41) return 4;
  if (e >= 42 && e <= 50) return 5;
  if (e >= 51 && e <= 76) {
    constexpr int six[] = {58, 59, 63, 64, 67, 68, 71, 72, 75, 76};
    return std::find(std::begin(six), std::end(six), e) != std::end(six) ? 6 : 7;
  }
  if (e >= 77 && e <= 95) return 8;
  if (e >= 96 && e <= 103) return 9;
  if (e >= 104 && e <= 109) return 10;
  // Entries 110, 111 and 112 become classes 11, 12 and 13.
  if (e >= 110 && e <= 112) return e - 99;
  return 0;
}

int entryParameter(int e) {
  struct Span { int first, last, parameter; bool each; };
  // The spans cover entries 1 to 112 without gap or overlap and yield parameters 1 to 62. With
  // each set, the parameter advances with the entry: 40 gives 18 + 7 = 25. Otherwise the span
  // shares one: 81 to 83 all give 44.
  static constexpr Span spans[] = {
      {1, 12, 1, true},    {13, 15, 13, false}, {16, 20, 14, false}, {21, 24, 15, false},
      {25, 28, 16, false}, {29, 32, 17, false}, {33, 50, 18, true},  {51, 54, 36, false},
      {55, 59, 37, false}, {60, 64, 38, false}, {65, 68, 39, false}, {69, 72, 40, false},
      {73, 76, 41, false}, {77, 77, 42, false}, {78, 80, 43, false}, {81, 83, 44, false},
      {84, 86, 45, false}, {87, 88, 46, false}, {89, 90, 47, false}, {91, 92, 48, false},
      {93, 103, 49, true}, {104, 106, 60, false}, {107, 109, 61, false}, {110, 112, 62, false}};
  for (const Span& s : spans)
    if (e >= s.first && e <= s.last) return s.each ? s.parameter + (e - s.first) : s.parameter;
  return 0;
}

int Network::find(const std::string& name) const {
  // Exact, case-sensitive match on short names such as P1_6. The 0 for no match is not a valid
  // species number.
  for (const Species& s : species)
    if (s.name == name) return s.number;
  return 0;
}

// Null means that the entry carries no reaction, as with 10 to 35. The pointer leads into the
// reactions vector and holds only while that vector is unchanged.
const Reaction* Network::reactionOfEntry(int entry) const {
  for (const Reaction& r : reactions)
    if (r.entry == entry) return &r;
  return nullptr;
}

const Network& network() {
  // Initialised once even if several threads call at the same time. If the lambda throws, the next
  // call builds again.
  static const Network built = [] {
    Network n;
    n.species = makeSpecies();
    for (int i = 1; i <= kSpecies; ++i)
      if (n.species[static_cast<std::size_t>(i - 1)].number != i)
        throw std::logic_error("reaction network: species " + std::to_string(i) + " not defined");
    n.reactions = makeReactions(n.species);
    check(n);
    return n;
  }();
  return built;
}

}  // namespace reformer::host::data
