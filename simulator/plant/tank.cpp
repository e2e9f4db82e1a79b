#include "tank.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace reformer::host {

namespace {

constexpr int64_t kTrue = -1, kFalse = 0;
// Magnitudes below which a variable counts as small, for scaling.
constexpr double kTypicalFlow = 1.0;        // kmol/h, against feeds of hundreds
constexpr double kTypicalFraction = 1e-3;
constexpr double kTypicalRate = 1e-6;       // kmol/(h kg)

using Descriptor = std::array<int64_t, 12>;
int64_t position(int64_t index) { return index + 1; }

// Every species' enthalpy and heat capacity (and Gibbs energy, when asked)
// at one temperature, formed again only when the temperature changes: a
// residual and a Jacobian at one point share them.
struct PropertiesAt {
  double T = std::numeric_limits<double>::quiet_NaN();
  bool withGibbs = false;
  std::array<double, kSpecies> h{}, cp{}, g{};
  void update(const Thermo& th, double t, bool gibbs) {
    if (t == T && (withGibbs || !gibbs)) return;
    for (int i = 0; i < kSpecies; ++i) {
      h[static_cast<std::size_t>(i)] = th.enthalpy(i, t);
      cp[static_cast<std::size_t>(i)] = th.heatCapacity(i, t);
      if (gibbs) g[static_cast<std::size_t>(i)] = th.gibbs(i, t);
    }
    T = t;
    withGibbs = gibbs;
  }
  double flowEnthalpy(const double* x, const Stream& s) const {
    double sum = 0;
    for (int i = 0; i < kSpecies; ++i) sum += x[s.flow(i)] * h[static_cast<std::size_t>(i)];
    return sum;
  }
  double flowHeatCapacity(const double* x, const Stream& s) const {
    double sum = 0;
    for (int i = 0; i < kSpecies; ++i) sum += x[s.flow(i)] * cp[static_cast<std::size_t>(i)];
    return sum;
  }
};

// --- the library's blocks -------------------------------------------------

// The entries of one library call, in the library's one order: the structure
// pass asks "S" for their rows and columns and keeps them, the value pass
// asks "J" for their values. `structure(out)` appends the "S" entries to out;
// `jacobian(values)` writes the "J" values and returns their count.
class LibraryEntries {
 public:
  explicit LibraryEntries(std::size_t capacity) : capacity_(capacity) {}
  template <class S, class J>
  void add(Entries& e, S&& structure, J&& jacobian, const std::string& who, bool negate = false) {
    if (!e.values()) {
      table_.clear();
      structure(table_);
      values_.assign(std::max(capacity_, table_.size()), 0.0);
    } else if (jacobian(values_.data()) != static_cast<int64_t>(table_.size())) {
      throw std::logic_error(who + ": \"J\" and \"S\" counts differ");
    }
    for (std::size_t k = 0; k < table_.size(); ++k)
      e.add(table_[k].row, table_[k].column, [&] { return negate ? -values_[k] : values_[k]; });
  }

 private:
  std::size_t capacity_;
  std::vector<Entry> table_;
  std::vector<double> values_;
};

// r_j - rate_j(x) = 0: the rate variable is defined by the rate routine; its
// Jacobian entries are the routine's "J" negated, plus the rate's own 1.
class RateBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  RateBlock(std::string name, const support::Library& lib, const Network& net, const Tank& tank,
            int64_t pressure, int64_t parameters)
      : Block(std::move(name)), lib_(lib), net_(net), rates_(tank.rates) {
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      Descriptor d{};
      d[1] = position(pressure);
      d[2] = position(tank.fractions);
      d[4] = position(tank.rateCoefficients + static_cast<int64_t>(j));
      d[5] = position(tank.equilibrium[j] >= 0 ? tank.equilibrium[j] : d[4] - 1);
      d[6] = position(tank.wide);
      d[7] = position(parameters);
      descriptors_.push_back(d);
    }
    tables_.assign(net.reactions.size(), LibraryEntries(kMaxEntries));
  }
  int rows() const override { return static_cast<int>(net_.reactions.size()); }
  std::string rowName(int row) const override {
    return tag("rate[" + net_.reactions[static_cast<std::size_t>(row)].name + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (int j = 0; j < rows(); ++j) v.push_back(rates_ + j);
    return v;
  }
  void entries(Entries& e, double* x) override {
    for (int j = 0; j < rows(); ++j) {
      e.add(j, rates_ + j, 1.0);
      auto structure = [&](std::vector<Entry>& out) {
        int64_t buffer[kMaxEntries], count = 0;
        call("S", j, nullptr, nullptr, nullptr, &count, buffer);
        for (int64_t k = 0; k < count; ++k) out.push_back({j, buffer[k] - 1});
      };
      auto jacobian = [&](double* values) {
        int64_t count = 0;
        call("J", j, x, nullptr, values, &count, nullptr);
        return count;
      };
      tables_[static_cast<std::size_t>(j)].add(e, structure, jacobian, rowName(j), true);
    }
  }
  void residuals(double* x, double* f) override {
    for (int j = 0; j < rows(); ++j) {
      double rate = 0;
      int64_t count = 0;
      call("R", j, x, &rate, nullptr, &count, nullptr);
      f[j] = x[rates_ + j] - rate;
    }
  }
  bool initialise(double* x) override {
    for (int j = 0; j < rows(); ++j) {
      double rate = 0;
      int64_t count = 0;
      call("R", j, x, &rate, nullptr, &count, nullptr);
      x[rates_ + j] = rate;
    }
    return true;
  }

 private:
  static constexpr int kMaxEntries = 64;
  void call(const char* mode, int j, const double* x, double* rate, double* jac, int64_t* count,
            int64_t* structure) const {
    const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
    const int64_t reversible = r.reversible ? kTrue : kFalse;
    const int64_t reactantCount = static_cast<int64_t>(r.reactants.size());
    const int64_t productCount = static_cast<int64_t>(r.products.size());
    static const int64_t none[1] = {1};
    static const double noExponent[1] = {1.0};
    lib_.ukinrate(mode, nullptr, nullptr, nullptr, &r.type, &reversible, &reversible,
                  &reactantCount, r.reactants.empty() ? none : r.reactants.data(), nullptr,
                  &productCount, r.products.empty() ? none : r.products.data(),
                  r.exponents.empty() ? noExponent : r.exponents.data(),
                  descriptors_[static_cast<std::size_t>(j)].data(), x, rate, jac, count, structure,
                  1);
  }
  const support::Library& lib_;
  const Network& net_;
  int64_t rates_;
  std::vector<Descriptor> descriptors_;
  std::vector<LibraryEntries> tables_;  // per reaction
};

// The eight reactor-wide equations, as the library owns them.
class ReactorWideBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  ReactorWideBlock(std::string name, const support::Library& lib, const Tank& tank,
                   int64_t parameters)
      : Block(std::move(name)), lib_(lib), wide_(tank.wide) {
    d_[2] = position(tank.fractions);
    d_[6] = position(tank.wide);
    d_[7] = position(parameters);
  }
  int rows() const override { return 8; }
  std::string rowName(int row) const override {
    return tag("wide[g" + std::to_string(row + 1) + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (int j = 0; j < 8; ++j) v.push_back(wide_ + j);
    return v;
  }
  void entries(Entries& e, double* x) override {
    auto structure = [&](std::vector<Entry>& out) {
      int64_t equations[kEntries], positions[kEntries], count = 0;
      lib_.ukingeqn("S", nullptr, nullptr, d_.data(), nullptr, nullptr, nullptr, nullptr, &count,
                    equations, positions, 1);
      for (int64_t k = 0; k < count; ++k)
        out.push_back({static_cast<int>(equations[k] - 1), positions[k] - 1});
    };
    auto jacobian = [&](double* values) {
      int64_t count = 0;
      lib_.ukingeqn("J", nullptr, nullptr, d_.data(), x, nullptr, nullptr, values, &count, nullptr,
                    nullptr, 1);
      return count;
    };
    table_.add(e, structure, jacobian, name());
  }
  void residuals(double* x, double* f) override {
    int64_t count = 0;
    lib_.ukingeqn("R", nullptr, nullptr, d_.data(), x, nullptr, f, nullptr, &count, nullptr,
                  nullptr, 1);
  }
  bool initialise(double* x) override {
    int64_t count = 0;
    lib_.ukingeqn("I", nullptr, nullptr, d_.data(), x, nullptr, nullptr, nullptr, &count, nullptr,
                  nullptr, 1);
    return true;
  }

 private:
  static constexpr int kEntries = 217;
  const support::Library& lib_;
  int64_t wide_;
  Descriptor d_{};
  LibraryEntries table_{kEntries};
};

// c_i F_total = F_i for every species, through the library's ratio equation.
class FractionBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  FractionBlock(std::string name, const support::Library& lib, const Network& net,
                const Tank& tank)
      : Block(std::move(name)), lib_(lib), net_(net), fractions_(tank.fractions) {
    for (int i = 0; i < kSpecies; ++i) {
      Descriptor d{};
      d[2] = position(tank.out.flow(i));
      d[10] = position(tank.fractions + i);
      d[11] = position(tank.out.total);
      d_.push_back(d);
    }
  }
  int rows() const override { return kSpecies; }
  std::string rowName(int row) const override {
    return tag("fraction[" + net_.species[static_cast<std::size_t>(row)].name + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (int i = 0; i < kSpecies; ++i) v.push_back(fractions_ + i);
    return v;
  }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      const int64_t* d = d_[static_cast<std::size_t>(i)].data();
      auto structure = [&](std::vector<Entry>& out) {
        int64_t equations[3], positions[3], count = 0;
        lib_.ukinreqn("S", nullptr, nullptr, nullptr, nullptr, d, nullptr, nullptr, nullptr, nullptr,
                      &count, equations, positions, 1);
        for (int64_t k = 0; k < count; ++k) out.push_back({i, positions[k] - 1});
      };
      auto jacobian = [&](double* values) {
        int64_t count = 0;
        lib_.ukinreqn("J", nullptr, nullptr, nullptr, nullptr, d, x, nullptr, nullptr, values, &count,
                      nullptr, nullptr, 1);
        return count;
      };
      tables_[static_cast<std::size_t>(i)].add(e, structure, jacobian, rowName(i));
    }
  }
  void residuals(double* x, double* f) override {
    for (int i = 0; i < kSpecies; ++i) {
      int64_t count = 0;
      lib_.ukinreqn("R", nullptr, nullptr, nullptr, nullptr, d_[static_cast<std::size_t>(i)].data(),
                    x, nullptr, f + i, nullptr, &count, nullptr, nullptr, 1);
    }
  }
  bool initialise(double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      int64_t count = 0;
      lib_.ukinreqn("I", nullptr, nullptr, nullptr, nullptr, d_[static_cast<std::size_t>(i)].data(),
                    x, nullptr, nullptr, nullptr, &count, nullptr, nullptr, 1);
    }
    return true;
  }

 private:
  const support::Library& lib_;
  const Network& net_;
  int64_t fractions_;
  std::vector<Descriptor> d_;
  std::vector<LibraryEntries> tables_ = std::vector<LibraryEntries>(kSpecies, LibraryEntries(3));
};

// The tank's pressure, copied from its inlet through the library's copy equation.
class PressureBlock : public Block {
 public:
  bool fromLibrary() const override { return true; }
  PressureBlock(std::string name, const support::Library& lib, int64_t source, int64_t copy)
      : Block(std::move(name)), lib_(lib), copy_(copy) {
    d_[2] = position(source);
    d_[8] = position(copy);
  }
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("pressure"); }
  std::vector<int64_t> defines() const override { return {copy_}; }
  void entries(Entries& e, double* x) override {
    auto structure = [&](std::vector<Entry>& out) {
      int64_t equations[2], positions[2], count = 0;
      lib_.ukinceqn("S", nullptr, nullptr, nullptr, d_.data(), nullptr, nullptr, nullptr, nullptr,
                    &count, equations, positions, 1);
      for (int64_t k = 0; k < count; ++k) out.push_back({0, positions[k] - 1});
    };
    auto jacobian = [&](double* values) {
      int64_t count = 0;
      lib_.ukinceqn("J", nullptr, nullptr, nullptr, d_.data(), x, nullptr, nullptr, values, &count,
                    nullptr, nullptr, 1);
      return count;
    };
    table_.add(e, structure, jacobian, name());
  }
  void residuals(double* x, double* f) override {
    int64_t count = 0;
    lib_.ukinceqn("R", nullptr, nullptr, nullptr, d_.data(), x, nullptr, f, nullptr, &count,
                  nullptr, nullptr, 1);
  }
  bool initialise(double* x) override {
    int64_t count = 0;
    lib_.ukinceqn("I", nullptr, nullptr, nullptr, d_.data(), x, nullptr, nullptr, nullptr, &count,
                  nullptr, nullptr, 1);
    return true;
  }

 private:
  const support::Library& lib_;
  int64_t copy_;
  Descriptor d_{};
  LibraryEntries table_{2};
};

// --- the host's own equations ---------------------------------------------

// F_out,i - F_in,i - W (sum_j nu_ij r_j + sum_(j,b) s_jb nu_ijb r_j) = 0, the
// second sum over the branches of cracking reactions with their shares s_jb;
// and F_total - sum_i F_out,i = 0.
class BalanceBlock : public Block {
 public:
  BalanceBlock(std::string name, const Network& net, const Stream& in, const Tank& tank,
               const std::vector<std::vector<int64_t>>& splits)
      : Block(std::move(name)), net_(net), in_(in), out_(tank.out), rates_(tank.rates),
        catalyst_(tank.catalyst), uses_(kSpecies), branchUses_(kSpecies) {
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      const ReactionData& r = net.reactions[j];
      for (const auto& [i, nu] : r.stoichiometry)
        uses_[static_cast<std::size_t>(i)].push_back({static_cast<int64_t>(j), nu});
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
  std::vector<int64_t> defines() const override { return flowsThenTotals({out_}); }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      e.add(i, out_.flow(i), 1.0);
      e.add(i, in_.flow(i), -1.0);
      for (const auto& [j, nu] : uses_[static_cast<std::size_t>(i)]) e.add(i, rates_ + j, -catalyst_ * nu);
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
      f[i] = x[out_.flow(i)] - x[in_.flow(i)] - catalyst_ * produced;
    }
    f[kSpecies] = totalRowResidual(x, out_);
  }

 private:
  struct BranchUse {
    int64_t reaction, split;
    double nu;
  };
  const Network& net_;
  Stream in_, out_;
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
    const double T = e.values() ? x[T_] : 0.0;
    const int n = static_cast<int>(net_.reactions.size());
    for (int j = 0; j < n; ++j) {
      const double value = e.values() ? std::exp(exponent(x, j, T)) : 0.0;
      const double ER = net_.reactions[static_cast<std::size_t>(j)].activationEnergy / kGasConstant;
      const int64_t s = s_[static_cast<std::size_t>(j)];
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
  bool initialise(double* x) override {
    const double T = x[T_];
    for (std::size_t j = 0; j < net_.reactions.size(); ++j)
      x[k_ + static_cast<int64_t>(j)] = std::exp(exponent(x, static_cast<int>(j), T));
    for (int j : reversible_) x[K_[static_cast<std::size_t>(j)]] = equilibrium(j, T).first;
    return true;
  }

 private:
  double exponent(const double* x, int j, double T) const {
    const double ER = net_.reactions[static_cast<std::size_t>(j)].activationEnergy / kGasConstant;
    return x[L_[static_cast<std::size_t>(j)]] -
           x[s_[static_cast<std::size_t>(j)]] * ER * (1.0 / T - 1.0 / net_.referenceTemperature);
  }
  // K and dK/dT; the derivative by the Gibbs-Helmholtz relation from the
  // enthalpy of reaction.
  std::pair<double, double> equilibrium(int j, double T) {
    const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
    properties_.update(*net_.thermo, T, true);
    const std::size_t a = static_cast<std::size_t>(r.reactants.front() - 1);
    double dG = -properties_.g[a], dH = -properties_.h[a];
    for (std::size_t b = 0; b < r.products.size(); ++b) {
      const std::size_t i = static_cast<std::size_t>(r.products[b] - 1);
      dG += r.exponents[b] * properties_.g[i];
      dH += r.exponents[b] * properties_.h[i];
    }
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

// Adiabatic: sum_i F_out,i h_i(T) + W sum_j r_j h_coke,j(T) = sum_i F_in,i h_i(T_in),
// the coke that the coke reactions lay down leaving at the tank's temperature.
class EnergyBlock : public Block {
 public:
  EnergyBlock(std::string name, const Network& net, const Stream& in, const Tank& tank)
      : Block(std::move(name)), net_(net), in_(in), out_(tank.out), rates_(tank.rates),
        catalyst_(tank.catalyst) {
    for (std::size_t j = 0; j < net.reactions.size(); ++j)
      if (net.reactions[j].cokeCarbon != 0 || net.reactions[j].cokeHydrogen != 0)
        coke_.push_back(static_cast<int>(j));
  }
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("energy"); }
  std::vector<int64_t> defines() const override { return {out_.temperature}; }
  void entries(Entries& e, double* x) override {
    const Thermo& th = *net_.thermo;
    double T = 0, cpOut = 0, cpIn = 0;
    if (e.values()) {
      T = x[out_.temperature];
      atOutlet_.update(th, T, false);
      atInlet_.update(th, x[in_.temperature], false);
      cpOut = atOutlet_.flowHeatCapacity(x, out_);
      cpIn = atInlet_.flowHeatCapacity(x, in_);
      for (int j : coke_) {
        const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
        cpOut += catalyst_ * x[rates_ + j] * th.cokeHeatCapacity(r.cokeCarbon, r.cokeHydrogen, T);
      }
    }
    e.add(0, out_.temperature, cpOut);
    e.add(0, in_.temperature, -cpIn);
    for (int i = 0; i < kSpecies; ++i) e.add(0, out_.flow(i), atOutlet_.h[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kSpecies; ++i) e.add(0, in_.flow(i), -atInlet_.h[static_cast<std::size_t>(i)]);
    for (int j : coke_) {
      const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
      e.add(0, rates_ + j, [&] { return catalyst_ * th.cokeEnthalpy(r.cokeCarbon, r.cokeHydrogen, T); });
    }
  }
  void residuals(double* x, double* f) override {
    const double T = x[out_.temperature];
    atOutlet_.update(*net_.thermo, T, false);
    atInlet_.update(*net_.thermo, x[in_.temperature], false);
    double coke = 0;
    for (int j : coke_) {
      const ReactionData& r = net_.reactions[static_cast<std::size_t>(j)];
      coke += x[rates_ + j] * net_.thermo->cokeEnthalpy(r.cokeCarbon, r.cokeHydrogen, T);
    }
    f[0] = atOutlet_.flowEnthalpy(x, out_) + catalyst_ * coke - atInlet_.flowEnthalpy(x, in_);
  }

 private:
  const Network& net_;
  Stream in_, out_;
  int64_t rates_;
  double catalyst_;
  std::vector<int> coke_;
  PropertiesAt atOutlet_, atInlet_;  // at the outlet's and the inlet's temperature
};

}  // namespace

double streamEnthalpy(const Network& network, const double* x, const Stream& s) {
  const double T = x[s.temperature];
  double h = 0;
  for (int i = 0; i < kSpecies; ++i) h += x[s.flow(i)] * network.thermo->enthalpy(i, T);
  return h;
}

void totalRowEntries(Entries& e, int row, const Stream& s) {
  e.add(row, s.total, 1.0);
  for (int i = 0; i < kSpecies; ++i) e.add(row, s.flow(i), -1.0);
}

double totalRowResidual(const double* x, const Stream& s) {
  double total = 0;
  for (int i = 0; i < kSpecies; ++i) total += x[s.flow(i)];
  return x[s.total] - total;
}

void initialiseTotal(double* x, const Stream& s) {
  double total = 0;
  for (int i = 0; i < kSpecies; ++i) total += x[s.flow(i)];
  x[s.total] = total;
}

std::vector<int64_t> flowsThenTotals(std::initializer_list<Stream> streams) {
  std::vector<int64_t> v;
  for (const Stream& s : streams)
    for (int i = 0; i < kSpecies; ++i) v.push_back(s.flow(i));
  for (const Stream& s : streams) v.push_back(s.total);
  return v;
}

Stream addStream(Model& model, const std::string& name, const std::vector<double>& flows,
                 double temperature, double pressure) {
  Stream s;
  double total = 0;
  for (double f : flows) total += f;
  (void)total;
  s.flows = model.size();
  for (int i = 0; i < kSpecies; ++i)
    model.add(name + ".F[" + std::to_string(i + 1) + "]", flows[static_cast<std::size_t>(i)],
              kTypicalFlow, Bound::NonNegative);
  s.total = model.add(name + ".Ftotal", total, 1.0, Bound::Positive);
  s.temperature = model.add(name + ".T", temperature, 100.0, Bound::Positive);
  s.pressure = model.add(name + ".P", pressure, 1.0, Bound::Positive);
  return s;
}

Tank addTank(Model& model, const support::Library& library, const Network& network,
             const std::string& name, const Stream& in, double catalyst, const TankShared& shared) {
  const int64_t parameters = shared.parameters;
  Tank tank;
  tank.name = name;
  tank.catalyst = catalyst;
  std::vector<double> flows(kSpecies);
  for (int i = 0; i < kSpecies; ++i) flows[static_cast<std::size_t>(i)] = model[in.flow(i)];
  tank.out = addStream(model, name, flows, model[in.temperature], model[in.pressure]);
  for (int i = 0; i < kSpecies; ++i)
    model.info(tank.out.flow(i)).name = name + ".F[" + network.species[static_cast<std::size_t>(i)].name + "]";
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
  for (int j = 0; j < n; ++j) {
    const ReactionData& r = network.reactions[static_cast<std::size_t>(j)];
    tank.equilibrium.push_back(
        r.reversible ? model.add(name + ".K[" + r.name + "]", 0.0, 1e-12, Bound::Positive) : -1);
  }

  model.addBlock<BalanceBlock>(name, network, in, tank, shared.splits);
  model.addBlock<FractionBlock>(name, library, network, tank);
  model.addBlock<PressureBlock>(name, library, in.pressure, tank.out.pressure);
  model.addBlock<ReactorWideBlock>(name, library, tank, parameters);
  model.addBlock<CoefficientBlock>(name, network, tank, shared);
  model.addBlock<RateBlock>(name, library, network, tank, tank.out.pressure, parameters);
  model.addBlock<EnergyBlock>(name, network, in, tank);
  return tank;
}

}  // namespace reformer::host
