// The reaction network and thermodynamic data as the host's equations use
// them. Units: mole fractions, bar, K, kmol/h, kg of catalyst, kJ/kmol.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reformer::host {

inline constexpr int kSpecies = 49;
inline constexpr int kFirstLump = 7;  // index from 0 of c(8), the first of the 42 lumps
inline constexpr int kParameters = 40;
inline constexpr double kGasConstant = 8.314462618;  // kJ/(kmol K)

struct SpeciesData {
  std::string name;
  int carbon = 0, hydrogen = 0;
  double molarMass = 0;  // kg/kmol
};

struct ReactionData {
  std::string name;
  int64_t type = 0;
  bool reversible = false;
  std::vector<int64_t> reactants;   // species numbers from 1, as the rate routine reads them
  std::vector<int64_t> products;    // species numbers of the reverse term
  std::vector<double> exponents;    // one per product
  std::vector<std::pair<int, double>> stoichiometry;  // species index from 0, coefficient
  // Branches of a cracking reaction: each takes the share of the rate that its
  // split variable holds, and gives these products per unit of that share.
  std::vector<std::vector<std::pair<int, double>>> branches;
  int cokeCarbon = 0, cokeHydrogen = 0;  // atoms laid down as coke per unit of rate
  double referenceRate = 0;     // k at the reference temperature, kmol/(h kg) in the rate's units
  double activationEnergy = 0;  // kJ/kmol
};

// Ideal-gas properties of species i (index from 0) at temperature T (K).
class Thermo {
 public:
  virtual ~Thermo() = default;
  virtual double enthalpy(int i, double T) const = 0;      // kJ/kmol, formation included
  virtual double heatCapacity(int i, double T) const = 0;  // kJ/(kmol K)
  virtual double gibbs(int i, double T) const = 0;         // kJ/kmol at 1 bar
  // Enthalpy of the coke that one unit of rate lays down (kJ), and its T derivative.
  virtual double cokeEnthalpy(int /*carbon*/, int /*hydrogen*/, double /*T*/) const { return 0.0; }
  virtual double cokeHeatCapacity(int /*carbon*/, int /*hydrogen*/, double /*T*/) const { return 0.0; }
};

struct Network {
  std::vector<SpeciesData> species;   // kSpecies, in the library's species order
  std::vector<ReactionData> reactions;
  const Thermo* thermo = nullptr;
  std::vector<double> parameters;     // p(1) to p(40)
  double referenceTemperature = 0;    // K, of the rate coefficients
};

}  // namespace reformer::host
