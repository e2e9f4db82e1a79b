// The reformer's lumped reaction network: 49 kinetic species and 71 reactions.
//
// Species numbers are the library's: species i is c(i), the i-th entry of the
// species block. Stoichiometric coefficients are per unit of reaction rate
// (kmol/h of reaction extent per kmol/h of rate times kg of catalyst); coke is
// not a species: a coke reaction lays down a fixed number of C and H atoms per
// unit of rate, which leave the gas and stay on the catalyst.
//
// The network is built once and checked on construction: every reaction (every
// branch of a hydrocracking reaction) conserves C and H exactly, there are 71
// reactions, all ten rate types occur, and the reactions of one reversible
// rate type share one change in gas moles. network() throws std::logic_error
// if a check fails.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace reformer::host::data {

inline constexpr int kSpecies = 49;
inline constexpr int kReactions = 71;
inline constexpr int kReactionEntries = 112;
inline constexpr int kLumpGroups = 9;

struct Formula {
  int C = 0;
  int H = 0;
  friend bool operator==(const Formula&, const Formula&) = default;
};

// Molar mass from the atoms, kg/kmol (C 12.011, H 1.008).
double molarMass(Formula f);

enum class Kind { Hydrogen, Light, Paraffin, FiveRing, Aromatic, SixRing };

struct Species {
  int number = 0;           // 1..49, the species variable c(number)
  std::string name;         // short code used in the case file: "H2", "nC6", "N6_7", ...
  std::string description;  // what the lump stands for
  Kind kind = Kind::Light;
  int carbon = 0;           // carbon number
  int group = 0;            // lump group 1..9; 0 for hydrogen and the lights
  int lumpClass = 0;        // 1, 2 or 3 within the group; 0 for hydrogen and the lights
  bool secondOfClass2 = false;  // the second class-2 species of groups 1..6 (six-ring)
  Formula atoms;
  double molarMass = 0;     // kg/kmol
};

enum class Family {
  Isomerisation,       // type 1: paraffin skeletal isomerisation
  Dehydrogenation,     // type 2: six-ring naphthene -> aromatic + 3 H2
  RingIsomerisation,   // type 3: five-ring -> six-ring naphthene
  Dehydrocyclisation,  // type 4: paraffin -> five-ring naphthene + H2
  Hydrocracking,       // type 5: paraffin + H2 -> two paraffins (LTENDC branches)
  Hydrogenolysis,      // type 6: five-ring + H2 -> paraffin (ring opening)
  Dealkylation,        // type 7: aromatic + H2 -> lighter aromatic + CH4
  CokeParaffins,       // type 8: coke from the class-1 pool g(4)
  CokeFiveRings,       // type 9: coke from the class-2 (first) pool g(5)
  CokeAromatics,       // type 10: coke from the class-3 pool g(6)
};

const char* familyName(Family f);

struct Term {
  int species = 0;  // 1..49
  double nu = 0;    // stoichiometric coefficient; negative for what is consumed
};

// One cleavage class of a hydrocracking reaction. Its share of the rate is the
// LTENDC split fraction at local position x(ltendcPosition) (= 10 + the
// residual f it belongs to). Each branch on its own conserves atoms, and the
// shares of one reaction sum to 1, so any split conserves atoms.
struct CrackingBranch {
  int ltendcPosition = 0;
  std::vector<Term> products;  // per unit of this branch (two fragments)
};

struct Reaction {
  int index = 0;   // 1..71, order of the network
  std::string name;
  Family family = Family::Isomerisation;
  int type = 0;    // rate type 1..10
  bool reversible = false;
  // Lists handed to the rate routine. Types 1-4, 6, 7: reactants = {a}.
  // Type 5: {paraffin, hydrogen}. Types 8-10: empty (the rate reads no species).
  std::vector<int> reactants;
  std::vector<int> products;          // species of the reverse term (types 1-4), else empty
  std::vector<double> productExponents;
  // Full stoichiometry for every type but 5. For type 5 only the fixed part
  // (-1 paraffin, -1 H2); the fragments come from the branches.
  std::vector<Term> stoichiometry;
  std::vector<CrackingBranch> branches;  // type 5 only
  Formula coke;        // atoms laid down per unit of rate (types 8-10), else {0, 0}
  double deltaMoles = 0;  // change in gas moles per unit of rate (every branch alike)
  int entry = 0;          // the reaction entry 1..112 of REACT_AC/BC/CC that it uses
  int entryClass = 0;     // REACT_BC class of that entry (1..13)
  int entryParameter = 0; // REACT_CC scaling parameter of that entry (1..62)
};

struct Network {
  std::array<Species, kSpecies> species;  // species[i - 1] is species i
  std::vector<Reaction> reactions;        // reactions[r - 1] is reaction r
  const Species& speciesNumber(int i) const { return species.at(static_cast<std::size_t>(i - 1)); }
  int find(const std::string& name) const;  // species number by name, 0 if none
  // The reaction using entry e, or nullptr for an unused entry.
  const Reaction* reactionOfEntry(int entry) const;
};

const Network& network();

// The change in moles shared by the reactions of a reversible rate type
// (1 -> 0, 2 -> 3, 3 -> 0, 4 -> 1); the host sets the reverse minus the forward
// pressure exponent to it. Irreversible types give 0.
int reversibleDeltaMoles(int type);

// Full stoichiometry with the cracking shares: splits[b] is the share of
// branch b (LTENDC's fraction). For every type but 5 the splits are ignored.
// Repeated species are merged.
std::vector<Term> stoichiometry(const Reaction& r, std::span<const double> splits);

// The REACT_BC class and REACT_CC parameter of any entry 1..112.
int entryClass(int entry);
int entryParameter(int entry);

}  // namespace reformer::host::data
