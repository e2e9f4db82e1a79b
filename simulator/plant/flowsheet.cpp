#include "flowsheet.hpp"

#include <cmath>
#include <stdexcept>

namespace reformer::host {

namespace {

std::string speciesName(const Network& net, int i) {
  return net.species[static_cast<std::size_t>(i)].name;
}

// The entries of sum_i F_i h_i(T) of a stream in one row: its temperature
// (the stream's heat capacity), then its flows (the species' enthalpies);
// `negate` for a stream that the row subtracts.
void enthalpyEntries(Entries& e, int row, const double* x, const Thermo& th, const Stream& s, bool negate) {
  const double T = e.values() ? x[s.temperature] : 0.0;
  e.add(row, s.temperature, [&] {
    double cp = 0;
    for (int i = 0; i < kSpecies; ++i) cp += x[s.flow(i)] * th.heatCapacity(i, T);
    return negate ? -cp : cp;
  });
  for (int i = 0; i < kSpecies; ++i)
    e.add(row, s.flow(i), [&] { return negate ? -th.enthalpy(i, T) : th.enthalpy(i, T); });
}

// Mixer: F_out,i - F_feed,i - F_recycle,i = 0; F_total,out - sum_i F_out,i = 0;
// sum_i F_out,i h_i(T_out) - sum over inlets of their enthalpy = 0.
class MixerBlock : public Block {
 public:
  MixerBlock(std::string name, const Network& net, std::vector<Stream> in, const Stream& out)
      : Block(std::move(name)), net_(net), in_(std::move(in)), out_(out) {}
  int rows() const override { return kSpecies + 2; }
  std::string rowName(int row) const override {
    if (row == kSpecies) return tag("total");
    if (row == kSpecies + 1) return tag("energy");
    return tag("balance[" + speciesName(net_, row) + "]");
  }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v = flowsThenTotals({out_});
    v.push_back(out_.temperature);
    return v;
  }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      e.add(i, out_.flow(i), 1.0);
      for (const Stream& s : in_) e.add(i, s.flow(i), -1.0);
    }
    totalRowEntries(e, kSpecies, out_);
    enthalpyEntries(e, kSpecies + 1, x, *net_.thermo, out_, false);
    for (const Stream& s : in_) enthalpyEntries(e, kSpecies + 1, x, *net_.thermo, s, true);
  }
  void residuals(double* x, double* f) override {
    for (int i = 0; i < kSpecies; ++i) {
      f[i] = x[out_.flow(i)];
      for (const Stream& s : in_) f[i] -= x[s.flow(i)];
    }
    f[kSpecies] = totalRowResidual(x, out_);
    f[kSpecies + 1] = streamEnthalpy(net_, x, out_);
    for (const Stream& s : in_) f[kSpecies + 1] -= streamEnthalpy(net_, x, s);
  }
  bool initialise(double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      x[out_.flow(i)] = 0;
      for (const Stream& s : in_) x[out_.flow(i)] += x[s.flow(i)];
    }
    initialiseTotal(x, out_);
    return true;
  }

 private:
  const Network& net_;
  std::vector<Stream> in_;
  Stream out_;
};

// A fired heater: duty Q = sum_i F_i (h_i(T_out) - h_i(T_in)), outlet
// temperature fixed by the unit's set point.
class HeaterBlock : public Block {
 public:
  HeaterBlock(std::string name, const Network& net, const Heater& h)
      : Block(std::move(name)), net_(net), h_(h) {}
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("duty"); }
  std::vector<int64_t> defines() const override { return {h_.duty}; }
  void entries(Entries& e, double* x) override {
    const Thermo& th = *net_.thermo;
    double To = 0, Ti = 0, cpo = 0, cpi = 0;
    if (e.values()) {
      To = x[h_.out.temperature];
      Ti = x[h_.in.temperature];
      for (int i = 0; i < kSpecies; ++i) {
        cpo += x[h_.in.flow(i)] * th.heatCapacity(i, To);
        cpi += x[h_.in.flow(i)] * th.heatCapacity(i, Ti);
      }
    }
    e.add(0, h_.duty, 1.0);
    e.add(0, h_.out.temperature, -cpo);
    e.add(0, h_.in.temperature, cpi);
    for (int i = 0; i < kSpecies; ++i)
      e.add(0, h_.in.flow(i), [&] { return -(th.enthalpy(i, To) - th.enthalpy(i, Ti)); });
  }
  void residuals(double* x, double* f) override {
    f[0] = x[h_.duty] - (streamEnthalpy(net_, x, h_.out) - streamEnthalpy(net_, x, h_.in));
  }
  bool initialise(double* x) override {
    x[h_.duty] = streamEnthalpy(net_, x, h_.out) - streamEnthalpy(net_, x, h_.in);
    return true;
  }

 private:
  const Network& net_;
  Heater h_;
};

// Two-phase flash at the separator's fixed temperature and its pressure P
// (the vapour's, a variable of the loop's pressure chain), with Wilson
// K-values K_i(P) (Wilson's, at that temperature):
// V_i + L_i = F_i; V_i L = K_i L_i V; V = sum V_i; L = sum L_i.
class SeparatorBlock : public Block {
 public:
  SeparatorBlock(std::string name, const Network& net, const Stream& in, const Stream& vapour,
                 const Stream& liquid, std::vector<WilsonK> K)
      : Block(std::move(name)), net_(net), in_(in), v_(vapour), l_(liquid), K_(std::move(K)) {}
  int rows() const override { return 2 * kSpecies + 2; }
  std::string rowName(int row) const override {
    if (row < kSpecies) return tag("balance[" + speciesName(net_, row) + "]");
    if (row < 2 * kSpecies) return tag("equilibrium[" + speciesName(net_, row - kSpecies) + "]");
    return tag(row == 2 * kSpecies ? "vapour total" : "liquid total");
  }
  std::vector<int64_t> defines() const override { return flowsThenTotals({v_, l_}); }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      e.add(i, v_.flow(i), 1.0);
      e.add(i, l_.flow(i), 1.0);
      e.add(i, in_.flow(i), -1.0);
    }
    const double P = e.values() ? x[v_.pressure] : 1.0;
    for (int i = 0; i < kSpecies; ++i) {
      const int r = kSpecies + i;
      const double K = K_[static_cast<std::size_t>(i)].at(P);
      e.add(r, v_.flow(i), [&] { return x[l_.total]; });
      e.add(r, l_.total, [&] { return x[v_.flow(i)]; });
      e.add(r, l_.flow(i), [&] { return -K * x[v_.total]; });
      e.add(r, v_.total, [&] { return -K * x[l_.flow(i)]; });
      e.add(r, v_.pressure, [&] { return K / P * x[l_.flow(i)] * x[v_.total]; });
    }
    totalRowEntries(e, 2 * kSpecies, v_);
    totalRowEntries(e, 2 * kSpecies + 1, l_);
  }
  void residuals(double* x, double* f) override {
    for (int i = 0; i < kSpecies; ++i) {
      f[i] = x[v_.flow(i)] + x[l_.flow(i)] - x[in_.flow(i)];
      f[kSpecies + i] =
          x[v_.flow(i)] * x[l_.total] - K_[static_cast<std::size_t>(i)].at(x[v_.pressure]) * x[l_.flow(i)] * x[v_.total];
    }
    f[2 * kSpecies] = totalRowResidual(x, v_);
    f[2 * kSpecies + 1] = totalRowResidual(x, l_);
  }
  // The flash solved directly (Rachford-Rice by bisection on the vapour fraction).
  bool initialise(double* x) override {
    double F = 0;
    for (int i = 0; i < kSpecies; ++i) F += x[in_.flow(i)];
    auto K = [&](int i) { return K_[static_cast<std::size_t>(i)].at(x[v_.pressure]); };
    auto g = [&](double beta) {
      double s = 0;
      for (int i = 0; i < kSpecies; ++i) {
        s += x[in_.flow(i)] / F * (K(i) - 1.0) / (1.0 + beta * (K(i) - 1.0));
      }
      return s;
    };
    double lo = 1e-9, hi = 1.0 - 1e-9;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (g(mid) > 0 ? lo : hi) = mid;
    }
    const double beta = 0.5 * (lo + hi);
    for (int i = 0; i < kSpecies; ++i) {
      const double l = x[in_.flow(i)] / (1.0 + beta * (K(i) - 1.0));
      x[l_.flow(i)] = l * (1.0 - beta);
      x[v_.flow(i)] = x[in_.flow(i)] - x[l_.flow(i)];
    }
    initialiseTotal(x, v_);
    initialiseTotal(x, l_);
    return true;
  }

 private:
  const Network& net_;
  Stream in_, v_, l_;
  std::vector<WilsonK> K_;
};

// Recycle splitter: R_i = phi V_i; N_i = V_i - R_i; the two totals.
class SplitterBlock : public Block {
 public:
  SplitterBlock(std::string name, const Network& net, const Stream& in, const Stream& recycle,
                const Stream& net_gas, int64_t fraction)
      : Block(std::move(name)), net_(net), in_(in), r_(recycle), n_(net_gas), phi_(fraction) {}
  int rows() const override { return 2 * kSpecies + 2; }
  std::string rowName(int row) const override {
    if (row < kSpecies) return tag("recycle[" + speciesName(net_, row) + "]");
    if (row < 2 * kSpecies) return tag("net gas[" + speciesName(net_, row - kSpecies) + "]");
    return tag(row == 2 * kSpecies ? "recycle total" : "net gas total");
  }
  std::vector<int64_t> defines() const override { return flowsThenTotals({r_, n_}); }
  void entries(Entries& e, double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      e.add(i, r_.flow(i), 1.0);
      e.add(i, in_.flow(i), [&] { return -x[phi_]; });
      e.add(i, phi_, [&] { return -x[in_.flow(i)]; });
    }
    for (int i = 0; i < kSpecies; ++i) {
      e.add(kSpecies + i, n_.flow(i), 1.0);
      e.add(kSpecies + i, in_.flow(i), -1.0);
      e.add(kSpecies + i, r_.flow(i), 1.0);
    }
    totalRowEntries(e, 2 * kSpecies, r_);
    totalRowEntries(e, 2 * kSpecies + 1, n_);
  }
  void residuals(double* x, double* f) override {
    for (int i = 0; i < kSpecies; ++i) {
      f[i] = x[r_.flow(i)] - x[phi_] * x[in_.flow(i)];
      f[kSpecies + i] = x[n_.flow(i)] - x[in_.flow(i)] + x[r_.flow(i)];
    }
    f[2 * kSpecies] = totalRowResidual(x, r_);
    f[2 * kSpecies + 1] = totalRowResidual(x, n_);
  }
  bool initialise(double* x) override {
    for (int i = 0; i < kSpecies; ++i) {
      x[r_.flow(i)] = x[phi_] * x[in_.flow(i)];
      x[n_.flow(i)] = x[in_.flow(i)] - x[r_.flow(i)];
    }
    initialiseTotal(x, r_);
    initialiseTotal(x, n_);
    return true;
  }

 private:
  const Network& net_;
  Stream in_, r_, n_;
  int64_t phi_;
};

// Links of the loop's pressure chain, each P_to - P_from + drop = 0 with
// the drop in bar: a pressure downstream of another, or the same pressure
// (drop 0) at another stream.
struct PressureLink {
  int64_t to, from;
  double drop;
};
class PressureLinksBlock : public Block {
 public:
  PressureLinksBlock(std::string name, std::vector<std::string> rowNames, std::vector<PressureLink> links)
      : Block(std::move(name)), rowNames_(std::move(rowNames)), links_(std::move(links)) {}
  int rows() const override { return static_cast<int>(links_.size()); }
  std::string rowName(int row) const override { return tag(rowNames_[static_cast<std::size_t>(row)]); }
  std::vector<int64_t> defines() const override {
    std::vector<int64_t> v;
    for (const PressureLink& l : links_) v.push_back(l.to);
    return v;
  }
  void entries(Entries& e, double*) override {
    for (int r = 0; r < rows(); ++r) {
      e.add(r, links_[static_cast<std::size_t>(r)].to, 1.0);
      e.add(r, links_[static_cast<std::size_t>(r)].from, -1.0);
    }
  }
  void residuals(double* x, double* f) override {
    for (int r = 0; r < rows(); ++r) {
      const PressureLink& l = links_[static_cast<std::size_t>(r)];
      f[r] = x[l.to] - x[l.from] + l.drop;
    }
  }
  bool initialise(double* x) override {
    for (const PressureLink& l : links_) x[l.to] = x[l.from] - l.drop;
    return true;
  }

 private:
  std::vector<std::string> rowNames_;
  std::vector<PressureLink> links_;
};

// The recycle compressor's pressure ratio: ratio P_suction - P_discharge = 0.
class CompressorBlock : public Block {
 public:
  CompressorBlock(std::string name, int64_t suction, int64_t discharge, int64_t ratio)
      : Block(std::move(name)), suction_(suction), discharge_(discharge), ratio_(ratio) {}
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("P ratio"); }
  std::vector<int64_t> defines() const override { return {ratio_}; }
  void entries(Entries& e, double* x) override {
    e.add(0, ratio_, [&] { return x[suction_]; });
    e.add(0, suction_, [&] { return x[ratio_]; });
    e.add(0, discharge_, -1.0);
  }
  void residuals(double* x, double* f) override { f[0] = x[ratio_] * x[suction_] - x[discharge_]; }
  bool initialise(double* x) override {
    x[ratio_] = x[discharge_] / x[suction_];
    return true;
  }

 private:
  int64_t suction_, discharge_, ratio_;
};

// H2/HC at R1's inlet, as moles of hydrogen there per mole of the 42 lumped
// hydrocarbons there (the library's g(8) at that point):
// F_H2 - ratio sum_(i=8..49) F_i = 0, which fixes the recycle fraction.
// (Counting the light gases as hydrocarbon too would put the set point
// next to its turning point: the recycle brings them back, so more recycle
// lowers the ratio once its purity falls below ratio / (1 + ratio).)
class HydrogenRatioBlock : public Block {
 public:
  HydrogenRatioBlock(std::string name, const Stream& inlet, int64_t fraction, int64_t ratio)
      : Block(std::move(name)), in_(inlet), phi_(fraction), ratio_(ratio) {}
  int rows() const override { return 1; }
  std::string rowName(int) const override { return tag("H2/HC"); }
  std::vector<int64_t> defines() const override { return {phi_}; }
  void entries(Entries& e, double* x) override {
    e.add(0, in_.flow(0), 1.0);
    for (int i = kFirstLump; i < kSpecies; ++i) e.add(0, in_.flow(i), [&] { return -x[ratio_]; });
    e.add(0, ratio_, [&] {
      double lumps = 0;
      for (int i = kFirstLump; i < kSpecies; ++i) lumps += x[in_.flow(i)];
      return -lumps;
    });
  }
  void residuals(double* x, double* f) override {
    double lumps = 0;
    for (int i = kFirstLump; i < kSpecies; ++i) lumps += x[in_.flow(i)];
    f[0] = x[in_.flow(0)] - x[ratio_] * lumps;
  }

 private:
  Stream in_;
  int64_t phi_;
  int64_t ratio_;  // the H2/HC set point, a data variable
};

// Wilson's K-value at T, as a function of the pressure.
WilsonK wilsonK(const data::SpeciesThermo& s, double T) {
  return {s.pc, std::exp(5.373 * (1.0 + s.omega) * (1.0 - s.tc / T))};
}

}  // namespace

namespace {

data::Bed tanksBed(int tanks) {
  data::Bed bed{.kind = data::Bed::Kind::Tanks};
  bed.tanks = tanks;
  return bed;
}

}  // namespace

Flowsheet::Flowsheet(const data::Case& c, int tanks, const support::Library& library, bool withCalculators)
    : Flowsheet(c, tanksBed(tanks), library, withCalculators) {}

Flowsheet::Flowsheet(const data::Case& c, const data::Bed& bed, const support::Library& library,
                     bool withCalculators)
    : case_(c), bed_(bed), thermo_(case_), network_(networkOf(case_, thermo_)), library_(library) {
  if (bed.kind == data::Bed::Kind::Tanks && bed.tanks < 1)
    throw std::invalid_argument("a reactor needs at least one tank");
  if (bed.kind == data::Bed::Kind::Collocation && (bed.elements < 1 || !(bed.grading > 0)))
    throw std::invalid_argument("a reactor needs at least one element, of positive size");
  std::vector<double> flows(kSpecies);
  for (int i = 0; i < kSpecies; ++i)
    flows[static_cast<std::size_t>(i)] = c.feedRate * c.feed[static_cast<std::size_t>(i)];
  feed = addStream(model_, "feed", flows, c.feedTemperature, c.feedPressure);
  addParameters();
  if (withCalculators) createCalculatorResults();
  addRateFactors(withCalculators);
  addCrackingShares(withCalculators);
  shared_ = {parameters, logFactors, activationScales, splits};
  addMixer(flows);
  addReactorTrain();
  addSeparatorAndSplitter();
  addRecycleControl();
  if (withCalculators) addCalculators();
  nameFlowsBySpecies();
}

// The library's parameters p(1), p(2), ...
void Flowsheet::addParameters() {
  parameters = model_.size();
  for (int k = 0; k < kParameters; ++k)
    model_.add("p(" + std::to_string(k + 1) + ")", network_.parameters[static_cast<std::size_t>(k)], 1.0,
               Bound::Free);
}

// Per reaction, ln k at the reference temperature and the activation
// energy's factor: the calculators' results, or the run's own variables.
void Flowsheet::addRateFactors(bool withCalculators) {
  Model& m = model_;
  const data::Network& source = data::network();
  for (std::size_t j = 0; j < network_.reactions.size(); ++j) {
    const ReactionData& r = network_.reactions[j];
    const int entry = source.reactions[j].entry;
    if (withCalculators) {
      logFactors.push_back(calculators.result(data::Calculator::REACT_AC, data::reactAcLogFactor(entry)));
      activationScales.push_back(calculators.result(data::Calculator::REACT_BC, 182 + entry));
    } else {
      logFactors.push_back(m.add("ln kref[" + r.name + "]", 0.0, 1.0, Bound::Free));
      activationScales.push_back(m.add("E scale[" + r.name + "]", 0.0, 1.0, Bound::Free));
    }
    m[logFactors.back()] = std::log(r.referenceRate);
    m[activationScales.back()] = 1.0;
  }
}

// Per cracking branch, its share: LTENDC's result, or a variable of the run;
// the branches of a reaction start with equal shares.
void Flowsheet::addCrackingShares(bool withCalculators) {
  Model& m = model_;
  const data::Network& source = data::network();
  splits.resize(network_.reactions.size());
  for (std::size_t j = 0; j < network_.reactions.size(); ++j) {
    const std::size_t branches = network_.reactions[j].branches.size();
    for (std::size_t b = 0; b < branches; ++b) {
      const int position = source.reactions[j].branches[b].ltendcPosition;
      splits[j].push_back(withCalculators
                              ? calculators.result(data::Calculator::LTENDC, position)
                              : m.add("split[" + network_.reactions[j].name + "." + std::to_string(b + 1) + "]",
                                      0.0, 1.0, Bound::NonNegative));
      m[splits[j].back()] = 1.0 / static_cast<double>(branches);
    }
  }
}

// The recycle gas, its fraction of the separator's vapour, and the mixer
// that joins it to the feed (whose flows are `flows`).
void Flowsheet::addMixer(const std::vector<double>& flows) {
  const data::Case& c = case_;
  Model& m = model_;
  // The recycle gas starts as hydrogen enough for the H2/HC set point.
  double hydrocarbon = 0;
  for (int i = kFirstLump; i < kSpecies; ++i) hydrocarbon += flows[static_cast<std::size_t>(i)];
  std::vector<double> gas(kSpecies, 0.0);
  gas[0] = std::max(c.h2HcRatio * hydrocarbon - flows[0], 0.1 * hydrocarbon);
  recycle = addStream(m, "recycle", gas, c.separatorTemperature, c.separatorPressure);
  recycleFraction = m.add("splitter.recycle fraction", 0.85, 0.1, Bound::Positive);
  mixed = addStream(m, "mixer", flows, c.feedTemperature, c.inletPressure);
  {
    Unit u{"mixer", {}, {}, {}};
    u.blocks = blocksAddedBy(m, [&] { m.addBlock<MixerBlock>("mixer", network_, std::vector<Stream>{feed, recycle}, mixed); });
    units_.push_back(std::move(u));
  }
}

// The heaters and reactors in turn, each reactor's pressure lower by its
// drop: R1's inlet pressure is data, each interheater's outlet pressure
// follows from the reactor before it.
void Flowsheet::addReactorTrain() {
  const data::Case& c = case_;
  addHeater(0, mixed, c.inletTemperature[0], c.inletPressure);
  addReactor(0);
  for (std::size_t n = 1; n < 3; ++n) {
    const Stream& upstream = reactors[n - 1].outlet();
    const double drop = c.pressureDrop[n - 1];
    addHeater(static_cast<int>(n), upstream, c.inletTemperature[n], model_[upstream.pressure] - drop);
    units_.back().blocks.push_back(&model_.addBlock<PressureLinksBlock>(
        heaters[n].name, std::vector<std::string>{"P link"},
        std::vector<PressureLink>{{heaters[n].out.pressure, upstream.pressure, drop}}));
    addReactor(static_cast<int>(n));
  }
}

// The flash at the separator's conditions, the splitter of its vapour into
// the recycle and the net gas, and the recycle compressor. The separator's
// pressure is R3's outlet (its inlet less its drop) less the effluent
// train's drop; the compressor lifts the recycle gas from there to the
// mixer, at R1's inlet pressure.
void Flowsheet::addSeparatorAndSplitter() {
  const data::Case& c = case_;
  Model& m = model_;
  std::vector<double> zero(kSpecies, 0.0);
  const Stream& r3 = reactors[2].outlet();
  const double drop = c.pressureDrop[2] + c.effluentTrainDrop;
  const double pressure = m[r3.pressure] - drop;
  vapour = addStream(m, "separator.vapour", zero, c.separatorTemperature, pressure);
  liquid = addStream(m, "separator.liquid", zero, c.separatorTemperature, pressure);
  for (int i = 0; i < kSpecies; ++i)
    separatorK.push_back(wilsonK(c.thermo[static_cast<std::size_t>(i)], c.separatorTemperature));
  {
    Unit u{"separator", {}, {}, {}};
    u.blocks = blocksAddedBy(m, [&] {
      m.addBlock<PressureLinksBlock>("separator", std::vector<std::string>{"P link", "liquid P link"},
                                     std::vector<PressureLink>{{vapour.pressure, r3.pressure, drop},
                                                               {liquid.pressure, vapour.pressure, 0.0}});
      m.addBlock<SeparatorBlock>("separator", network_, r3, vapour, liquid, separatorK);
    });
    units_.push_back(std::move(u));
  }
  netGas = addStream(m, "net gas", zero, c.separatorTemperature, pressure);
  // The recycle gas leaves the splitter at the separator's conditions.
  m[recycle.temperature] = c.separatorTemperature;
  m[recycle.pressure] = pressure;
  {
    Unit u{"splitter", {}, {}, {}};
    u.blocks = blocksAddedBy(m, [&] {
      m.addBlock<PressureLinksBlock>("splitter", std::vector<std::string>{"recycle P link", "net gas P link"},
                                     std::vector<PressureLink>{{recycle.pressure, vapour.pressure, 0.0},
                                                               {netGas.pressure, vapour.pressure, 0.0}});
      m.addBlock<SplitterBlock>("splitter", network_, vapour, recycle, netGas, recycleFraction);
    });
    u.estimate = [this](Model& model) { closeLoopForStart(model); };
    units_.push_back(std::move(u));
  }
  const int64_t discharge = heaters[0].out.pressure;
  m[mixed.pressure] = m[discharge];
  compressorRatio = m.add("recycle compressor.pressure ratio", m[discharge] / pressure, 1.0, Bound::Positive);
  {
    Unit u{"recycle compressor", {}, {}, {}};
    u.blocks = blocksAddedBy(m, [&] {
      m.addBlock<PressureLinksBlock>("mixer", std::vector<std::string>{"P link"},
                                     std::vector<PressureLink>{{mixed.pressure, discharge, 0.0}});
      m.addBlock<CompressorBlock>("recycle compressor", recycle.pressure, mixed.pressure, compressorRatio);
    });
    units_.push_back(std::move(u));
  }
}

// H2/HC at R1's inlet: a data variable, the set point that fixes the recycle fraction.
void Flowsheet::addRecycleControl() {
  h2hcRatio = model_.add("R1 inlet.H2/HC", case_.h2HcRatio, 1.0, Bound::Positive);
  model_.addBlock<HydrogenRatioBlock>("R1 inlet", mixed, recycleFraction, h2hcRatio);
}

// Every stream's flows by species, as the tanks name theirs.
void Flowsheet::nameFlowsBySpecies() {
  Model& m = model_;
  for (const Stream& s : {feed, recycle, mixed, vapour, liquid, netGas})
    for (int i = 0; i < kSpecies; ++i) {
      std::string& name = m.info(s.flow(i)).name;
      name.replace(name.rfind('[') + 1, std::string::npos, speciesName(network_, i) + "]");
    }
}

// The start's estimate of the closed loop, as a process engineer makes it:
// with the separator's vapour share s_i of each species and the net make of
// the feed and reactors m_i = F_R3,i - R_i, the loop closes at
// V_i = s_i m_i / (1 - phi s_i); phi follows from H2/HC at R1's inlet. A few
// rounds between the two.
void Flowsheet::closeLoopForStart(Model& m) const {
  const Stream& r3 = reactors[2].outlet();
  std::vector<double> share(kSpecies), make(kSpecies);
  for (int i = 0; i < kSpecies; ++i) {
    const double F = m[r3.flow(i)];
    share[static_cast<std::size_t>(i)] = F > 0 ? m[vapour.flow(i)] / F : 0.0;
    make[static_cast<std::size_t>(i)] = F - m[recycle.flow(i)];
  }
  double phi = m[recycleFraction];
  std::vector<double> V(kSpecies);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < kSpecies; ++i) {
      const double s = share[static_cast<std::size_t>(i)];
      V[static_cast<std::size_t>(i)] = std::max(s * make[static_cast<std::size_t>(i)] / (1.0 - phi * s), 0.0);
    }
    double feedLumps = 0, vapourLumps = 0;
    for (int i = kFirstLump; i < kSpecies; ++i) {
      feedLumps += m[feed.flow(i)];
      vapourLumps += V[static_cast<std::size_t>(i)];
    }
    const double ratio = m[h2hcRatio];
    const double next = (ratio * feedLumps - m[feed.flow(0)]) / (V[0] - ratio * vapourLumps);
    if (!(next > 0.0 && next < 1.0)) break;
    phi = next;
  }
  m[recycleFraction] = phi;
  double total = 0;
  for (int i = 0; i < kSpecies; ++i) {
    m[vapour.flow(i)] = V[static_cast<std::size_t>(i)];
    total += V[static_cast<std::size_t>(i)];
  }
  m[vapour.total] = total;
}

void Flowsheet::addHeater(int n, const Stream& in, double temperature, double pressure) {
  Heater& h = heaters[static_cast<std::size_t>(n)];
  h.name = kHeaterNames[static_cast<std::size_t>(n)];
  h.in = in;
  h.out = in;
  h.out.temperature = model_.add(h.name + ".T out", temperature, 100.0, Bound::Positive);
  h.out.pressure = model_.add(h.name + ".P out", pressure, 1.0, Bound::Positive);
  h.duty = model_.add(h.name + ".duty", 0.0, 1e6, Bound::Free);
  Unit u{h.name, {}, {}, {}};
  u.blocks = blocksAddedBy(model_, [&] { model_.addBlock<HeaterBlock>(h.name, network_, h); });
  units_.push_back(std::move(u));
}

void Flowsheet::addReactor(int n) {
  Reactor& r = reactors[static_cast<std::size_t>(n)];
  r.name = "R" + std::to_string(n + 1);
  r.inlet = heaters[static_cast<std::size_t>(n)].out;
  r.catalyst = case_.catalyst * case_.catalystSplit[static_cast<std::size_t>(n)];
  r.tanks = addBed(model_, library_, network_, r.name, r.inlet, r.catalyst, bed_, shared_, units_);
}

}  // namespace reformer::host
