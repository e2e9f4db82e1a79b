/*
 * Evaluates heat capacity, enthalpy and Gibbs energy of a species from a cubic cp polynomial and
 * its formation data at 298.15 K, then sums them over the terms of a reaction. The overloads that
 * take a Case look the species up by its number, counted from 1, and hand over to those that take
 * SpeciesThermo. Reaction Gibbs energies give the equilibrium constants; rate coefficients stand
 * apart and start from a reference value per reaction.
 */
#include <cmath>
#include <stdexcept>

#include "reformer_host_data/case.hpp"

namespace reformer::host::data {
namespace {

const SpeciesThermo& of(const Case& c, int species) {
  if (species < 1 || species > kSpecies) throw std::out_of_range("species number " + std::to_string(species));
  return c.thermo[static_cast<std::size_t>(species - 1)];
}

// Integral of cp from 298.15 K to T, and of cp / T.
double cpIntegral(const std::array<double, 4>& k, double T) {
  const double T0 = kReferenceTemperature;
  auto F = [&](double t) { return t * (k[0] + t * (k[1] / 2 + t * (k[2] / 3 + t * k[3] / 4))); };
  return F(T) - F(T0);
}
double cpOverTIntegral(const std::array<double, 4>& k, double T) {
  const double T0 = kReferenceTemperature;
  auto F = [&](double t) { return t * (k[1] + t * (k[2] / 2 + t * k[3] / 3)); };
  return k[0] * std::log(T / T0) + F(T) - F(T0);
}

}  // namespace

double cp(const SpeciesThermo& s, double T) { return s.cp[0] + T * (s.cp[1] + T * (s.cp[2] + T * s.cp[3])); }

double enthalpy(const SpeciesThermo& s, double T) { return s.hf298 + cpIntegral(s.cp, T); }

double gibbs(const SpeciesThermo& s, double T) {
  // The first term is the entropy of formation at 298.15 K, so the entropies of the elements are
  // left out; they cancel in a reaction that conserves atoms.
  const double entropy = (s.hf298 - s.gf298) / kReferenceTemperature + cpOverTIntegral(s.cp, T);
  return enthalpy(s, T) - T * entropy;
}

double cp(const Case& c, int species, double T) { return cp(of(c, species), T); }
double enthalpy(const Case& c, int species, double T) { return enthalpy(of(c, species), T); }
double gibbs(const Case& c, int species, double T) { return gibbs(of(c, species), T); }

double cokeEnthalpy(const Case& c, Formula coke, double T) {
  return coke.C * (c.cokeEnthalpyPerC + c.cokeHeatCapacityPerC * (T - kReferenceTemperature));
}

double reactionEnthalpy(const Case& c, const std::vector<Term>& nu, Formula coke, double T) {
  double h = cokeEnthalpy(c, coke, T);
  for (const Term& t : nu) h += t.nu * enthalpy(c, t.species, T);
  return h;
}

double reactionGibbs(const Case& c, const std::vector<Term>& nu, double T) {
  double g = 0;
  for (const Term& t : nu) g += t.nu * gibbs(c, t.species, T);
  return g;
}

double lnEquilibriumConstant(const Case& c, const Reaction& r, double T) {
  return -reactionGibbs(c, stoichiometry(r, {}), T) / (kGasConstant * T);
}

double rateCoefficient(const Case& c, int reaction, double T) {
  // Reaction 0 wraps to a huge index, so at() throws for it as for a number past the end.
  const RateData& d = c.rates.at(static_cast<std::size_t>(reaction - 1));
  return d.kRef * std::exp(-(d.activationEnergy / kGasConstant) * (1 / T - 1 / c.kineticsTref));
}

double preExponential(const Case& c, int reaction) {
  const RateData& d = c.rates.at(static_cast<std::size_t>(reaction - 1));
  // Multiplied by exp(-E / (R T)), this gives the same value as rateCoefficient at T.
  return d.kRef * std::exp(d.activationEnergy / (kGasConstant * c.kineticsTref));
}

}  // namespace reformer::host::data
