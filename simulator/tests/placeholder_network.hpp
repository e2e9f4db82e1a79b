// A small network over the library's 49 species, for tests of the host's
// machinery that must not depend on the shipped data: one reaction of each
// of the types 1, 2, 4, 5, 6 and 8, constant heat capacities.
#pragma once

#include "plant/chemistry.hpp"

#include <cmath>

namespace reformer::host::fixture {

class ConstantCpThermo : public Thermo {
 public:
  explicit ConstantCpThermo(const std::vector<SpeciesData>& s) : species_(s) {}
  double enthalpy(int i, double T) const override { return formation(i) + cp(i) * (T - 298.15); }
  double heatCapacity(int i, double) const override { return cp(i); }
  double gibbs(int i, double T) const override { return enthalpy(i, T) - T * entropy(i); }

 private:
  // Loosely shaped on alkanes, naphthenes and aromatics: per C and H atom.
  double formation(int i) const {
    const auto& s = species_[static_cast<std::size_t>(i)];
    return s.carbon == 0 ? 0.0 : -25000.0 * s.carbon - 10000.0 * s.hydrogen;
  }
  double cp(int i) const {
    const auto& s = species_[static_cast<std::size_t>(i)];
    return 29.0 + 15.0 * s.carbon + 6.0 * s.hydrogen;
  }
  double entropy(int i) const {
    const auto& s = species_[static_cast<std::size_t>(i)];
    return 130.0 + 50.0 * s.carbon + 5.0 * s.hydrogen;
  }
  const std::vector<SpeciesData>& species_;
};

inline Network placeholderNetwork() {
  Network net;
  net.species.push_back({"H2", 0, 2, 2.016});
  const int lights[6][2] = {{1, 4}, {2, 6}, {3, 8}, {4, 10}, {4, 10}, {5, 12}};
  for (int i = 0; i < 6; ++i)
    net.species.push_back({"L" + std::to_string(i + 2), lights[i][0], lights[i][1], 0.0});
  // Lumps 8..49: paraffin, naphthene, aromatic formulas by class, carbon number by group.
  const int groupSizes[9] = {6, 6, 6, 5, 5, 5, 3, 3, 3};
  int number = 8;
  for (int g = 0; g < 9; ++g) {
    const int n = 6 + g;
    for (int m = 0; m < groupSizes[g]; ++m, ++number) {
      const int paraffins = groupSizes[g] == 6 ? 3 : groupSizes[g] == 5 ? 2 : 1;
      const int hydrogen = m < paraffins ? 2 * n + 2 : (m == paraffins + 1 ? 2 * n - 6 : 2 * n);
      net.species.push_back({"S" + std::to_string(number), n, hydrogen, 0.0});
    }
  }
  for (auto& s : net.species) s.molarMass = 12.011 * s.carbon + 1.008 * s.hydrogen;

  auto add = [&](std::string name, int64_t type, bool rev, std::vector<int64_t> reactants,
                 std::vector<int64_t> products, std::vector<double> exponents,
                 std::vector<std::pair<int, double>> nu, double A, double E) {
    ReactionData r;
    r.name = std::move(name);
    r.type = type;
    r.reversible = rev;
    r.reactants = std::move(reactants);
    r.products = std::move(products);
    r.exponents = std::move(exponents);
    r.stoichiometry = std::move(nu);
    r.referenceRate = A * std::exp(-E / (kGasConstant * 750.0));
    r.activationEnergy = E;
    net.reactions.push_back(std::move(r));
  };
  // Group 2 is C7: S14..S16 paraffins, S17 naphthene (5-ring), S18 aromatic, S19 naphthene (6-ring).
  add("iso", 1, true, {14}, {15}, {1.0}, {{13, -1}, {14, 1}}, 5e3, 1.0e5);
  add("dehydro", 2, true, {19}, {18, 1}, {1.0, 3.0}, {{18, -1}, {17, 1}, {0, 3}}, 1e6, 1.2e5);
  add("cyclo", 4, true, {14}, {17, 1}, {1.0, 1.0}, {{13, -1}, {16, 1}, {0, 1}}, 5e3, 1.3e5);
  add("ring", 3, true, {17}, {19}, {1.0}, {{16, -1}, {18, 1}}, 5e3, 1.1e5);
  add("crack", 5, false, {15, 1}, {}, {}, {{14, -1}, {0, -1}, {3, 1}, {4, 1}}, 5e5, 1.5e5);
  add("hydrogenolysis", 6, false, {16}, {}, {}, {{15, -1}, {0, -1}, {1, 1}, {8, 1}},
      1e4, 1.6e5);
  add("coke", 8, false, {}, {}, {}, {}, 1e-6, 0.0);
  return net;
}

}  // namespace reformer::host::fixture
