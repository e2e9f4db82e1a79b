// A reformer case: feed, unit settings, thermodynamic and kinetic data and
// the fixed inputs of the calculators. Every number is illustrative.
//
// Units, once for the whole host: mole fractions; bar; K; kmol/h; kg of
// catalyst; kJ/kmol and kJ/(kmol K) (= J/mol, J/(mol K)); h for time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reformer_host_data/network.hpp"

namespace reformer::host::data {

inline constexpr double kGasConstant = 8.314462618;  // kJ/(kmol K)
inline constexpr double kReferenceTemperature = 298.15;  // K, of the formation data

// Ideal-gas data of one species. cp = a + b T + c T^2 + d T^3 in kJ/(kmol K),
// T in K; formation enthalpy and Gibbs energy at 298.15 K and 1 bar, kJ/kmol.
struct SpeciesThermo {
  double hf298 = 0;
  double gf298 = 0;
  std::array<double, 4> cp{};
  double tc = 0, pc = 0, omega = 0;  // K, bar, -: Wilson K-values of the separator
  double sg = 0;                     // liquid specific gravity 60/60 F (feed volume)
};

// Rate coefficient of one reaction: k(T) = kRef exp(-(E/R)(1/T - 1/Tref)),
// in the rate's own units, kmol/(h kg) (see README: the rate routine's
// factors are mole fractions and pressure quotients).
struct RateData {
  double kRef = 0;              // at the case's reference temperature
  double activationEnergy = 0;  // kJ/kmol
};

// One fired heater's tube data for TST (local positions in brackets).
struct Heater {
  std::string name;
  double tubes = 0;            // x(9)
  double innerDiameter = 0;    // x(10), m
  double outerDiameter = 0;    // x(11), m
  double pitch = 0;            // x(19), m: centre-to-centre spacing
  double fluxCode = 2;         // x(22): 1..4, arrangement of the flux-factor correlation
  double flueGasTemperature = 0;  // x(24), K
  double radiantOffset = 0;    // x(25), K
  double legLength = 0;        // x(30), m
  double bendRadius = 0;       // x(31), m
  double longitudinalFactor = 1;  // x(34)
  double wallConductivity = 0;    // x(40), W/(m K)
};

// How each reactor's bed is discretised along its catalyst: stirred tanks
// in series ("tanks:N"), or plug flow by Radau collocation on finite
// elements ("collocation:ExK", K points in each of E elements per reactor;
// "collocation:ExK:g" with each element g times the catalyst of the one
// before it).
inline constexpr int kMaxPointsPerElement = 6;
struct Bed {
  enum class Kind { Tanks, Collocation };
  Kind kind = Kind::Tanks;
  int tanks = 10;
  int elements = 3;
  int points = 3;
  double grading = 1;
  int pointsPerReactor() const { return kind == Kind::Tanks ? tanks : elements * points; }
  bool operator==(const Bed&) const = default;
};
// "tanks:10", "collocation:3x3", "collocation:4x3:1.5"; throws
// json::InputError saying what is wrong with `text`, a bed larger than
// kMaxTanks points per reactor among it.
Bed parseBed(const std::string& text);
std::string bedText(const Bed& bed);  // parseBed reads it back equal

struct Case {
  std::string name;
  std::string note;  // what the case is, and that its numbers are illustrative

  // Feed naphtha (ideal gas).
  double feedRate = 0;           // kmol/h
  double feedTemperature = 0;    // K
  double feedPressure = 0;       // bar
  std::array<double, kSpecies> feed{};  // mole fractions by species number - 1; sum 1
  double feedIsoButaneShare = 0;   // iso share of the feed's butanes (feed liquid volume only)
  double feedIsoPentaneShare = 0;  // iso share of the feed's pentanes
  double feedSpecificGravity = 0;  // the lab's, 15/15 C; 0 where the case gives none
  std::vector<std::array<double, 2>> feedDistillation;  // {LV % distilled, K}, recorded only

  // Reactors.
  double catalyst = 0;                         // kg, all three beds
  std::array<double, 3> catalystSplit{};       // fractions, 0.15 0.30 0.55
  std::array<double, 3> inletTemperature{};    // K, of R1, R2, R3
  // The loop's pressures are one chain: R1's inlet, less the drop over each
  // reactor, less the effluent train's drop, is the separator's pressure; the
  // recycle compressor lifts the separator's gas back to R1's inlet. A case
  // file gives one of inletPressure and separatorPressure (or both, agreeing)
  // and the reader fills in the other.
  double inletPressure = 0;                    // bar at R1's inlet
  std::array<double, 3> pressureDrop{};        // bar over each reactor (taken by the host as it likes)
  // kmol H2 per kmol of the 42 lumps (species 8..49) at R1's inlet, which is the
  // reactor-wide ratio g(8) there. The lights are left out: they build up in
  // the recycle, and a ratio over species 2..49 has no solution near 4.5.
  double h2HcRatio = 0;
  double timeOnStream = 0;  // h, the host's Z
  Bed bed;                  // "bed", or "tanks": N for tanks

  // Separator and products.
  double separatorTemperature = 0;  // K
  double separatorPressure = 0;     // bar: inletPressure less the drops (the flowsheet derives it so)
  double effluentTrainDrop = 0;     // bar from R3's outlet to the separator (exchangers, cooler)

  // Data.
  std::array<SpeciesThermo, kSpecies> thermo{};  // by species number - 1
  double cokeEnthalpyPerC = 0;      // kJ per kmol of C laid down (formation basis, at any T)
  double cokeHeatCapacityPerC = 0;  // kJ/(kmol C K)
  double kineticsTref = 0;          // K
  std::array<double, 40> parameters{};          // p(1)..p(40)
  std::array<RateData, kReactions> rates{};     // by reaction index - 1

  // Calculator inputs held fixed (data, never perturbed).
  std::array<double, 4> ltendcFactors{};     // LTENDC x(1)..x(4)
  std::array<double, 12> isomOffsets{};      // ISOMCALC x(1)..x(12)
  std::array<double, 4> netGravityOverrides{};  // NETCALC x(137)..x(140); <= 0.02 keeps the defaults
  double waterDensity = 0;                   // NETCALC x(143), kg/m3
  double octaneSelector = 0;                 // OCTCALC x(63)
  std::array<double, 61> ron{};              // OCTCALC x(64)..x(124), blending R of components 1..61
  std::array<double, 61> mon{};              // OCTCALC x(125)..x(185)
  std::array<double, 6> octaneBiases{};      // OCTCALC x(186)..x(191): bR2 bR3 bR1 bM2 bM3 bM1
  std::array<double, 62> ccScale{};          // REACT_CC x(1)..x(62)
  double unusedEntryBase = 1;                // REACT_CC base value x(70+k) of an unused entry
  std::array<double, 13> bcValue1{}, bcMultiplier1{}, bcValue2{}, bcMultiplier2{};  // REACT_BC x(1)..x(52)
  double bcCopySource = 0;                   // REACT_BC x(53)
  std::vector<Heater> heaters;               // charge heater, interheater 1, interheater 2

  std::map<std::string, double> prices;      // placeholder: currency units per t or per MWh
};

// What a case may ask for. A tank (or a collocation point) of each reactor adds 864 variables to the
// model, and a solve holds about 1.7 kB per variable (26 MB at 10 tanks
// per reactor, 153 MB at 100); 2 kB per variable within 2 GiB gives the
// limit on tanks, which the command line's --tanks shares.
inline constexpr int64_t kMemoryBudget = int64_t{2} << 30;  // bytes
inline constexpr int64_t kBytesPerVariable = 2048;
inline constexpr int64_t kVariablesPerTank = 864;  // of the three reactors together
inline constexpr int kMaxTanks = static_cast<int>(kMemoryBudget / (kBytesPerVariable * kVariablesPerTank));
// Where kMaxTanks comes from, in words for a refusal.
std::string tankLimit();
// Below this H2/HC (kmol/kmol) the recycle gas dwindles to nothing and what
// the separator returns is noise.
inline constexpr double kMinH2HcRatio = 1.0;
// A case file is read whole; one is about 40 kB.
inline constexpr std::int64_t kMaxCaseFileBytes = std::int64_t{4} << 20;

// The built-in case (cases/builtin.json, embedded in the library at build time).
const Case& builtinCase();
// Parses a case file; throws json::InputError (a std::runtime_error) naming
// the field and the rule it breaks: a field unknown, twice or of the wrong
// type, a quantity outside its physical range (signs, fractions from 0 to 1,
// shares summing to 1, whole numbers where a count is meant, the pressures
// falling from R1's inlet to the separator, given once), a model larger than kMaxTanks;
// a path that is not a regular file of at most kMaxCaseFileBytes is refused
// before it is read. A partial case names its "base" ("builtin" or a case
// file's path, relative to the file that names it) and holds only what
// differs from it (README.md, "Partial cases").
Case loadCase(const std::string& path);
Case parseCase(const std::string& json);  // its base's path relative to the current folder
// The case at `path` over `base` in place of the file's own base ("" keeps
// it); with no path, `base` itself, and with neither the built-in case.
Case resolveCase(const std::string& path, const std::string& base);
std::string caseToJson(const Case& c);  // writes every field; parseCase reads it back equal

// Thermodynamics (formation basis: elements in their standard states at
// 298.15 K have zero enthalpy and Gibbs energy; the Gibbs function at T uses
// the formation entropy (hf298 - gf298)/298.15 plus the integral of cp/T,
// which is exact for every atom-conserving reaction).
double cp(const SpeciesThermo& s, double T);        // kJ/(kmol K)
double enthalpy(const SpeciesThermo& s, double T);  // kJ/kmol
double gibbs(const SpeciesThermo& s, double T);     // kJ/kmol, at 1 bar

double cp(const Case& c, int species, double T);
double enthalpy(const Case& c, int species, double T);
double gibbs(const Case& c, int species, double T);
double cokeEnthalpy(const Case& c, Formula coke, double T);  // kJ per unit of rate

// Heat and Gibbs energy of reaction for a stoichiometry (kJ per unit of rate),
// coke included for the coke types; and ln K with K in bar^deltaMoles, the
// units that match the host's pressure exponents (reverse minus forward =
// deltaMoles). dlnK/dT = dH/(R T^2).
double reactionEnthalpy(const Case& c, const std::vector<Term>& nu, Formula coke, double T);
double reactionGibbs(const Case& c, const std::vector<Term>& nu, double T);
double lnEquilibriumConstant(const Case& c, const Reaction& r, double T);

// Rate coefficient at T and its pre-exponential factor (k at infinite T).
double rateCoefficient(const Case& c, int reaction, double T);
double preExponential(const Case& c, int reaction);

}  // namespace reformer::host::data
