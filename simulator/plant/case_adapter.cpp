/*
 * Converts the shipped network and case into the host's Network and answers its property calls
 * from the case's data. The host counts species from 0 and the data from 1, so property calls add
 * 1 and stoichiometry subtracts 1, while reactants and products keep their numbers from 1. The
 * Network only points to the Thermo, and CaseThermo refers to the case, so both must outlive their
 * users.
 */
#include "case_adapter.hpp"

#include <reformer_host_data/network.hpp>

namespace reformer::host {

double CaseThermo::enthalpy(int i, double T) const { return data::enthalpy(case_, i + 1, T); }
double CaseThermo::heatCapacity(int i, double T) const { return data::cp(case_, i + 1, T); }
double CaseThermo::gibbs(int i, double T) const { return data::gibbs(case_, i + 1, T); }
double CaseThermo::cokeEnthalpy(int carbon, int hydrogen, double T) const {
  return data::cokeEnthalpy(case_, data::Formula{carbon, hydrogen}, T);
}
// Constant per carbon atom; hydrogen and temperature have no effect.
double CaseThermo::cokeHeatCapacity(int carbon, int, double) const {
  return case_.cokeHeatCapacityPerC * carbon;
}

Network networkOf(const data::Case& c, const Thermo& thermo) {
  const data::Network& source = data::network();
  Network net;
  net.thermo = &thermo;
  for (const data::Species& s : source.species)
    net.species.push_back({s.name, s.atoms.C, s.atoms.H, s.molarMass});
  for (const data::Reaction& r : source.reactions) {
    ReactionData d;
    d.name = r.name;
    d.type = r.type;
    d.reversible = r.reversible;
    d.reactants.assign(r.reactants.begin(), r.reactants.end());
    d.products.assign(r.products.begin(), r.products.end());
    d.exponents = r.productExponents;
    for (const data::Term& t : r.stoichiometry) d.stoichiometry.push_back({t.species - 1, t.nu});
    for (const data::CrackingBranch& b : r.branches) {
      std::vector<std::pair<int, double>> products;
      for (const data::Term& t : b.products) products.push_back({t.species - 1, t.nu});
      d.branches.push_back(std::move(products));
    }
    d.cokeCarbon = r.coke.C;
    d.cokeHydrogen = r.coke.H;
    // Rates are found by the reaction's own number, counted from 1, not by its place in the loop.
    d.referenceRate = c.rates[static_cast<std::size_t>(r.index - 1)].kRef;
    d.activationEnergy = c.rates[static_cast<std::size_t>(r.index - 1)].activationEnergy;
    net.reactions.push_back(std::move(d));
  }
  net.parameters.assign(c.parameters.begin(), c.parameters.end());
  net.referenceTemperature = c.kineticsTref;
  // Must follow the assign above, which would overwrite it. With p(16) = 1 and a change of 3
  // moles, p(17) becomes 4, whatever the case held there.
  net.parameters[16] = net.parameters[15] + data::reversibleDeltaMoles(2);  // p(17) = p(16) + dn
  net.parameters[19] = net.parameters[18] + data::reversibleDeltaMoles(4);  // p(20) = p(19) + dn
  return net;
}

}  // namespace reformer::host
