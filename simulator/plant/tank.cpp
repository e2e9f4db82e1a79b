/*
 * Builds the variables of one tank or bed point and the equation blocks that tie them together.
 * The three blocks written here cover the species balances, the rate and equilibrium coefficients
 * and the energy balance, and the rest come from the library block functions. They communicate
 * only through positions in the model's vector: coefficients depend on the outlet temperature, and
 * the balances read the rates. In each of the three, the list from defines() has one variable per
 * row, in row order. The variables must exist before the blocks, which copy their positions when
 * constructed.
 */
#include "tank.hpp"

#include "library_blocks.hpp"
#include "properties.hpp"

#include <cmath>

namespace reformer::host {

namespace {

// Magnitudes below which a variable counts as small, for scaling.
constexpr double kTypicalFraction = 1e-3;
constexpr double kTypicalRate = 1e-6;  // kmol/(h kg)

// sum_t c_t F_t,i - W (sum_j nu_ij r_j + sum_(j,b) s_jb nu_ijb r_j) = 0 over
// the flow terms t (a tank's: F_out - F_in; a collocation point's: the
// differentiation of its element's flows), with the point's own rates and
// the second sum over the branches of cracking reactions with their shares
// s_jb; and F_total - sum_i F_out,i = 0.
class BalanceBlock : public Block {
 public:
  BalanceBlock(std::string name, const Network& net, const Tank& tank, std::vector<FlowTerm> flows, double weight,
               const std::vector<std::vector<int64_t>>& splits)
      : Block(std::move(name)), net_(net), out_(tank.out), flows_(std::move(flows)), rates_(tank.rates),
        catalyst_(weight), uses_(kSpecies), branchUses_(kSpecies) {
    // Turns the stoichiometry by reaction into lists by species, so that row i visits just the
    // reactions that touch species i. A species may appear in both lists for the same reaction.
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      const ReactionData& r = net.reactions[j];
      for (const auto& [i, nu] : r.stoichiometry)
        uses_[static_cast<std::size_t>(i)].push_back({static_cast<int64_t>(j), nu});
      // The checked at() throws if a branch has no share variable, so splits needs an entry for
      // each reaction, even an empty one, up to the last reaction with branches.
      for (std::size_t b = 0; b < r.branches.size(); ++b)
        for (const auto& [i, nu] : r.branches[b])
          branchUses_[static_cast<std::size_t>(i)].push_back(
              {static_cast<int64_t>(j), splits.at(j).at(b), nu});
    }
  }
  int rows() const override { return kSpecies + 1; }
  std::string rowName(int row) const override {
    if (row == kSpecies) return tag("total");
    return tag("balance[" + net_.species[static_cast<std::size_t>(row)].name + "]");
  }
  // Rows 0 to kSpecies - 1 go with the outlet flows and row kSpecies with their total, the same
  // order as in entries and residuals.
  std::vector<int64_t> defines() const override { return flowsThenTotals({out_}); }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      for (const FlowTerm& t : flows_) e.add(i, t.stream.flow(i), t.coefficient);
      for (const auto& [j, nu] : uses_[static_cast<std::size_t>(i)]) e.add(i, rates_ + j, -catalyst_ * nu);
      // A branch term is a product of two variables, share and rate, so it has two derivatives.
      // With W = 100, share 0.25, nu = 2 and rate 3e-6, the term is -1.5e-4, its derivative by the
      // rate is -50 and by the share -6e-4. If the species is also in the reaction's fixed
      // stoichiometry, the rate's column gets two contributions to this row, and the derivative is
      // their sum.
      for (const auto& u : branchUses_[static_cast<std::size_t>(i)]) {
        e.add(i, rates_ + u.reaction, [&] { return -catalyst_ * x[u.split] * u.nu; });
        e.add(i, u.split, [&] { return -catalyst_ * u.nu * x[rates_ + u.reaction]; });
      }
    }
    totalRowEntries(e, kSpecies, out_);
  }
  void residuals(double* x, double* f) override {
    for (int i = 0; i < kSpecies; ++i) {
      double produced = 0;
      for (const auto& [j, nu] : uses_[static_cast<std::size_t>(i)]) produced += nu * x[rates_ + j];
      for (const auto& u : branchUses_[static_cast<std::size_t>(i)])
        produced += x[u.split] * u.nu * x[rates_ + u.reaction];
      double change = 0;
      for (const FlowTerm& t : flows_) change += t.coefficient * x[t.stream.flow(i)];
      // For a tank with 12 out, 10 in, W = 100 and a net production of 0.02 per kg, this gives (12
      // - 10) - 100 * 0.02 = 0. A consumed species has a negative nu and so a negative production.
      f[i] = change - catalyst_ * produced;
    }
    f[kSpecies] = totalRowResidual(x, out_);
  }

 private:
  struct BranchUse {
    int64_t reaction, split;
    double nu;
  };
  // Held by reference: the network must outlive the block.
  const Network& net_;
  Stream out_;
  std::vector<FlowTerm> flows_;
  int64_t rates_;
  double catalyst_;
  std::vector<std::vector<std::pair<int64_t, double>>> uses_;
  std::vector<std::vector<BranchUse>> branchUses_;
};

// k_j = exp(L_j - s_j (E_j/R)(1/T - 1/T_ref)), with the log factor L_j and the
// activation scale s_j; and, for the reversible reactions,
// K_j = exp(-dG_j(T) / (R T)) with dG over the reverse term's stoichiometry,
// in bar to the change in moles, as the rates' pressure exponents make it.
class CoefficientBlock : public Block {
 public:
  CoefficientBlock(std::string name, const Network& net, const Tank& tank, const TankShared& shared)
      : Block(std::move(name)), net_(net), k_(tank.rateCoefficients), K_(tank.equilibrium),
        T_(tank.out.temperature), L_(shared.logFactors), s_(shared.activationScales) {
    // A position of -1 marks an irreversible reaction, which gets no equilibrium row. The others
    // get rows after all the Arrhenius rows, in the order of this list: with 5 reactions of which
    // 1 and 3 are reversible, their rows are 5 and 6. The row names, defines, entries and
    // residuals all rely on that order.
    for (std::size_t j = 0; j < K_.size(); ++j)
      if (K_[j] >= 0) reversible_.push_back(static_cast<int>(j));
  }
  int rows() const override { return static_cast<int>(net_.reactions.size() + reversible_.size()); }
  std::string rowName(int row) const override {
    const int n = static_cast<int>(net_.reactions.size());
    if (row < n) return tag("arrhenius[" + net_.reactions[static_cast<std::size_t>(row)].name + "]");
    return tag("equilibrium[" +
                           net_.reactions[static_cast<std::size_t>(reversible_[static_cast<std::size_t>(row - n)])].name + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (std::size_t j = 0; j < net_.reactions.size(); ++j) v.push_back(k_ + static_cast<int64_t>(j));
    for (int j : reversible_) v.push_back(K_[static_cast<std::size_t>(j)]);
    return v;
  }
  void entries(Entries& e, double* x) override {
    // Without values x is not read here and T is a placeholder of 0. The closures below divide by
    // T, so they may be evaluated only when values are wanted.
    const double T = e.values() ? x[T_] : 0.0;
    const int n = static_cast<int>(net_.reactions.size());
    for (int j = 0; j < n; ++j) {
      const double value = e.values() ? std::exp(exponent(x, j, T)) : 0.0;
      const double ER = net_.reactions[static_cast<std::size_t>(j)].activationEnergy / kGasConstant;
      const int64_t s = s_[static_cast<std::size_t>(j)];
      // The row is k - exp(L - s (E/R)(1/T - 1/T_ref)), so each derivative but the first is minus
      // the exponential times the exponent's own derivative. By s that is minus the bracket with
      // E/R, and the two signs cancel.
      e.add(j, k_ + j, 1.0);
      e.add(j, T_, [&] { return -value * x[s] * ER / (T * T); });
      e.add(j, L_[static_cast<std::size_t>(j)], -value);
      e.add(j, s, [&] { return value * ER * (1.0 / T - 1.0 / net_.referenceTemperature); });
    }
    for (std::size_t m = 0; m < reversible_.size(); ++m) {
      const int j = reversible_[m];
      e.add(n + static_cast<int>(m), K_[static_cast<std::size_t>(j)], 1.0);
      e.add(n + static_cast<int>(m), T_, [&] { return -equilibrium(j, T).second; });
    }
  }
  void residuals(double* x, double* f) override {
    const double T = x[T_];
    const int n = static_cast<int>(net_.reactions.size());
    for (int j = 0; j < n; ++j) f[j] = x[k_ + j] - std::exp(exponent(x, j, T));
    for (std::size_t m = 0; m < reversible_.size(); ++m) {
      const int j = reversible_[m];
      f[n + static_cast<int>(m)] = x[K_[static_cast<std::size_t>(j)]] - equilibrium(j, T).first;
    }
  }
  // Both kinds of row give their variable explicitly, so it is computed directly, with the same
  // functions as the residuals, which then vanish at this point. The temperature, log factors and
  // activation scales in x must be set first.
  bool initialise(double* x) override {
    const double T = x[T_];
    for (std::size_t j = 0; j < net_.reactions.size(); ++j)
      x[k_ + static_cast<int64_t>(j)] = std::exp(exponent(x, static_cast<int>(j), T));
    for (int j : reversible_) x[K_[static_cast<std::size_t>(j)]] = equilibrium(j, T).first;
    return true;
  }

 private:
  // At the reference temperature the bracket is zero and the exponent is just the log factor,
  // whatever the scale. For example, with E/R = 20000 K, s = 1, T_ref = 750 K and T = 800 K, the
  // exponent is L + 1.67, so k is about 5.3 times its reference value.
  double exponent(const double* x, int j, double T) const {
    const double ER = net_.reactions[static_cast<std::size_t>(j)].activationEnergy / kGasConstant;
    return x[L_[static_cast<std::size_t>(j)]] -
           x[s_[static_cast<std::size_t>(j)]] * ER * (1.0 / T - 1.0 / net_.referenceTemperature);
  }
  // K and dK/dT; the derivative by the Gibbs-Helmholtz relation from the
  // enthalpy of reaction.
  std::pair<double, double> equilibrium(int j, double T) {
    const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
    // Reversible reactions evaluated in turn at one temperature share this update, as only the
    // first recomputes the properties. Refreshing that store is why the method is not const.
    properties_.update(*net_.thermo, T, true);
    // Species numbers in reactants and products count from 1, the property arrays from 0. Only the
    // first reactant enters, with a coefficient of one, so the exponents must be the products'
    // moles per mole of it.
    const std::size_t a = static_cast<std::size_t>(r.reactants.front() - 1);
    double dG = -properties_.g[a], dH = -properties_.h[a];
    for (std::size_t b = 0; b < r.products.size(); ++b) {
      const std::size_t i = static_cast<std::size_t>(r.products[b] - 1);
      dG += r.exponents[b] * properties_.g[i];
      dH += r.exponents[b] * properties_.h[i];
    }
    // A dG of zero gives K = 1 and a negative one K above 1. The slope has the sign of dH, so K
    // rises with temperature for an endothermic reaction.
    const double K = std::exp(-dG / (kGasConstant * T));
    return {K, K * dH / (kGasConstant * T * T)};
  }
  const Network& net_;
  int64_t k_;
  std::vector<int64_t> K_;
  int64_t T_;
  std::vector<int64_t> L_, s_;
  std::vector<int> reversible_;
  PropertiesAt properties_;
};

// Adiabatic: sum_t c_t sum_i F_t,i h_i(T_t) + W sum_j r_j h_coke,j(T) = 0 over
// the same flow terms as the species balances (a tank's: its outlet less
// its inlet), with the coke that the point's coke reactions lay down
// leaving at its temperature T.
class EnergyBlock : public Block {
 public:
  EnergyBlock(std::string name, const Network& net, const Tank& tank, std::vector<FlowTerm> flows, double weight)
      : Block(std::move(name)), net_(net), out_(tank.out), flows_(std::move(flows)), rates_(tank.rates),
        catalyst_(weight), at_(flows_.size()) {
    // Only reactions that deposit carbon or hydrogen as coke have a term of their own here. The
    // heat of the other reactions needs none: it shows up as the change in species flows, provided
    // the enthalpies include those of formation.
    for (std::size_t j = 0; j < net.reactions.size(); ++j)
      if (net.reactions[j].cokeCarbon != 0 || net.reactions[j].cokeHydrogen != 0)
        coke_.push_back(static_cast<int>(j));
  }
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("energy"); }
  std::vector<int64_t> defines() const override { return {out_.temperature}; }
  void entries(Entries& e, double* x) override {
    const Thermo& th = *net_.thermo;
    const double T = e.values() ? x[out_.temperature] : 0.0;
    // The flow terms' heat capacities, the first (the point's own outlet)
    // with the coke's.
    for (std::size_t t = 0; t < flows_.size(); ++t) {
      const FlowTerm& term = flows_[t];
      double cp = 0;
      if (e.values()) {
        at_[t].update(th, x[term.stream.temperature], false);
        cp = at_[t].flowHeatCapacity(x, term.stream);
        if (t == 0)
          for (int j : coke_) {
            const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
            cp += catalyst_ * x[rates_ + j] * th.cokeHeatCapacity(r.cokeCarbon, r.cokeHydrogen, T);
          }
      }
      e.add(0, term.stream.temperature, term.coefficient * cp);
    }
    // Must follow the loop above, which brings each at_[t] to its stream's temperature. Run
    // earlier, it would take the enthalpies of a previous point.
    for (std::size_t t = 0; t < flows_.size(); ++t)
      for (int i = 0; i < kSpecies; ++i)
        e.add(0, flows_[t].stream.flow(i), flows_[t].coefficient * at_[t].h[static_cast<std::size_t>(i)]);
    for (int j : coke_) {
      const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
      e.add(0, rates_ + j, [&] { return catalyst_ * th.cokeEnthalpy(r.cokeCarbon, r.cokeHydrogen, T); });
    }
  }
  void residuals(double* x, double* f) override {
    const double T = x[out_.temperature];
    double coke = 0;
    for (int j : coke_) {
      const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
      coke += x[rates_ + j] * net_.thermo->cokeEnthalpy(r.cokeCarbon, r.cokeHydrogen, T);
    }
    // The outlet's term, the coke's, then the others', in that order.
    double sum = 0;
    // For a tank with an outlet enthalpy flow of 900, an inlet one of 1000 and coke carrying 10
    // per kg over 10 kg, the sum is 900 + 100 - 1000 = 0. Floating-point sums depend on order, so
    // rearranging the terms can change the last digits.
    for (std::size_t t = 0; t < flows_.size(); ++t) {
      const FlowTerm& term = flows_[t];
      at_[t].update(*net_.thermo, x[term.stream.temperature], false);
      const double h = at_[t].flowEnthalpy(x, term.stream);
      sum = t == 0 ? term.coefficient * h + catalyst_ * coke : sum + term.coefficient * h;
    }
    f[0] = sum;
  }

 private:
  const Network& net_;
  Stream out_;
  std::vector<FlowTerm> flows_;  // the point's own outlet first
  int64_t rates_;
  double catalyst_;
  std::vector<int> coke_;
  // Must stay declared after flows_, whose size the constructor uses to create it. One store per
  // term keeps streams at different temperatures from displacing each other's properties between
  // calls.
  std::vector<PropertiesAt> at_;  // at each flow term's temperature
};

}  // namespace

// The seed's variables must already be in the model, since their current values become the start
// values. The inlet, weight, span and laid terms of the returned tank are left at their defaults
// for the caller to fill.
Tank addTankVariables(Model& model, const Network& network, const std::string& name, const Stream& seed,
                      double catalyst) {
  Tank tank;
  tank.name = name;
  tank.catalyst = catalyst;
  std::vector<double> flows(kSpecies);
  for (int i = 0; i < kSpecies; ++i) flows[static_cast<std::size_t>(i)] = model[seed.flow(i)];
  tank.out = addStream(model, name, flows, model[seed.temperature], model[seed.pressure]);
  // Replaces the numbered names given by addStream with species names.
  for (int i = 0; i < kSpecies; ++i)
    model.info(tank.out.flow(i)).name = name + ".F[" + network.species[static_cast<std::size_t>(i)].name + "]";
  // Here and below, the position is taken just before a run of adds, so entry i sits at that
  // position plus i. Adding another variable inside a run would misplace the entries after it.
  tank.fractions = model.size();
  for (int i = 0; i < kSpecies; ++i)
    model.add(name + ".c[" + network.species[static_cast<std::size_t>(i)].name + "]", 0.0,
              kTypicalFraction, Bound::NonNegative);
  tank.wide = model.size();
  for (int j = 1; j <= 8; ++j) model.add(name + ".g" + std::to_string(j), 0.0, kTypicalFraction, Bound::Free);
  const int n = static_cast<int>(network.reactions.size());
  tank.rates = model.size();
  for (int j = 0; j < n; ++j)
    model.add(name + ".r[" + network.reactions[static_cast<std::size_t>(j)].name + "]", 0.0,
              kTypicalRate, Bound::Free);
  tank.rateCoefficients = model.size();
  for (int j = 0; j < n; ++j)
    model.add(name + ".k[" + network.reactions[static_cast<std::size_t>(j)].name + "]", 0.0,
              1e-12, Bound::NonNegative);
  // The -1 keeps the list aligned with the reaction index although irreversible reactions get no
  // variable: if only the second of two reactions is reversible, the list is -1 and then a
  // position.
  for (int j = 0; j < n; ++j) {
    const ReactionData& r = network.reactions[static_cast<std::size_t>(j)];
    tank.equilibrium.push_back(
        r.reversible ? model.add(name + ".K[" + r.name + "]", 0.0, 1e-12, Bound::Positive) : -1);
  }
  return tank;
}

// The balance and energy blocks take the same flows and weight, so that mass and enthalpy are
// summed over the same terms. The energy block treats the first flow term as the outlet.
void addTankBlocks(Model& model, const support::Library& library, const Network& network, const Tank& tank,
                   int64_t pressureSource, const std::vector<FlowTerm>& flows, double weight,
                   const TankShared& shared) {
  const std::string& name = tank.name;
  model.addBlock<BalanceBlock>(name, network, tank, flows, weight, shared.splits);
  addFractionBlock(model, name, library, network, tank);
  addPressureBlock(model, name, library, pressureSource, tank.out.pressure);
  addReactorWideBlock(model, name, library, tank, shared.parameters);
  model.addBlock<CoefficientBlock>(name, network, tank, shared);
  // The rates read the tank's own pressure variable, which the pressure block ties to the source,
  // not the source itself.
  addRateBlock(model, name, library, network, tank, tank.out.pressure, shared.parameters);
  model.addBlock<EnergyBlock>(name, network, tank, flows, weight);
}

Tank addTank(Model& model, const support::Library& library, const Network& network,
             const std::string& name, const Stream& in, double catalyst, const TankShared& shared) {
  Tank tank = addTankVariables(model, network, name, in, catalyst);
  tank.in = in;
  tank.weight = catalyst;
  // A single stirred tank has one composition and temperature, so one term with the whole catalyst
  // mass accounts for all its coke.
  tank.laid = {{tank.rates, tank.out.temperature, catalyst}};
  // Coefficients 1 and -1 make each balance outlet minus inlet, with the outlet first as the
  // energy block expects.
  addTankBlocks(model, library, network, tank, in.pressure, {{tank.out, 1.0}, {in, -1.0}}, catalyst, shared);
  return tank;
}

}  // namespace reformer::host
