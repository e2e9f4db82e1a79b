// Where the calculators meet the flowsheet: their result variables, and the
// host quantities gathered into their local inputs.
#include "flowsheet.hpp"

#include <reformer_host_data/network.hpp>
#include <reformer_host_data/readings.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reformer::host {

namespace {

using data::Calculator;

// The heater index tells the three TST blocks apart; every other calculator carries 0 and is
// looked up under 0.
struct Placement {
  Calculator calculator;
  int heater;
};

// Calculators in the order of the start: the reaction factors and the
// cracking shares first (the reactors read them), the product models last.
constexpr Placement kFront[] = {{Calculator::REACT_CC, 0}, {Calculator::REACT_BC, 0},
                                {Calculator::REACT_AC, 0}, {Calculator::LTENDC, 0}};
// ISOMCALC leads this group; the component fractions built in hostInput read its results.
constexpr Placement kBack[] = {{Calculator::ISOMCALC, 0}, {Calculator::NETCALC, 0},
                               {Calculator::OCTCALC, 0},  {Calculator::TST, 0},
                               {Calculator::TST, 1},      {Calculator::TST, 2}};

// Packs calculator and heater into one map key: number 7 with heater 2 gives 72. Keys stay
// distinct only while the heater index is below 10; the placements above use 0 to 2.
int keyOf(Calculator c, int heater) { return static_cast<int>(c) * 10 + heater; }

// Result variables and blocks both take their names from here. The heater suffix keeps the names
// of the three TST blocks distinct.
std::string blockName(Calculator c, int heater) {
  std::string name = data::calculatorName(c);
  if (c == Calculator::TST) name += "[" + std::string(kHeaterNames[static_cast<std::size_t>(heater)]) + "]";
  return name;
}

// The name is set to exactly seven characters: six gain a trailing blank, eight lose the last. The
// heater is left out, so the three TST blocks share one model name.
std::string modelNameOf(Calculator c) {
  std::string name = data::calculatorName(c);
  name.resize(7, ' ');
  return name;
}

}  // namespace

// Throws instead of inserting an entry, so a lookup made before createCalculatorResults, or with a
// heater that was never placed, stops the wiring at once.
int64_t CalculatorSet::result(data::Calculator c, int local, int heater) const {
  const auto it = resultVariable.find({keyOf(c, heater), local});
  if (it == resultVariable.end())
    throw std::logic_error(std::string(data::calculatorName(c)) + " has no result at x(" +
                           std::to_string(local) + ")");
  return it->second;
}

// Creates the results of all calculators before any block exists, so that the rate factors,
// cracking shares and calculator inputs can refer to them whatever the order of the blocks. The
// variables start at 0; addRateFactors and addCrackingShares then overwrite the starts of those
// that the plant reads.
void Flowsheet::createCalculatorResults() {
  auto create = [&](const Placement& p) {
    const data::CalculatorLayout layout = data::layout(p.calculator, case_, p.heater);
    const std::string block = blockName(p.calculator, p.heater);
    for (const data::ResultRow& r : layout.results)
      calculators.resultVariable[{keyOf(p.calculator, p.heater), r.local}] =
          model_.add(block + "." + r.name, 0.0, r.nonNegative ? 1e-6 : 1.0, r.nonNegative ? Bound::NonNegative : Bound::Free);
  };
  for (const Placement& p : kFront) create(p);
  for (const Placement& p : kBack) create(p);
}

// Turns one gather row into a function of the model's variables. The lambdas copy their streams
// and factors, so they outlive g and this call. Each variable that a lambda reads from x must also
// be listed in reads; a new dependency has to be added in both places.
HostInput Flowsheet::hostInput(const data::GatherRow& g) const {
  const double scale = g.scale;
  // Streams are copied at wiring time, so the heaters, reactors and separator streams must already
  // be filled in. For the heater streams g.index counts from 0, unlike the component number
  // further down.
  auto streamOf = [&](data::Stream s) -> Stream {
    switch (s) {
      case data::Stream::Reformate: return liquid;
      case data::Stream::NetGas: return netGas;
      case data::Stream::R3Inlet: return reactors[2].inlet;
      case data::Stream::R3Outlet: return reactors[2].outlet();
      case data::Stream::HeaterInlet: return heaters.at(static_cast<std::size_t>(g.index)).in;
      case data::Stream::HeaterOutlet: return heaters.at(static_cast<std::size_t>(g.index)).out;
    }
    // Reached only when the value matches none of the enumerators above.
    throw std::logic_error("unknown stream");
  };
  std::vector<double> masses;
  for (const SpeciesData& s : network_.species) masses.push_back(s.molarMass);
  HostInput in;
  switch (g.quantity) {
    case data::Quantity::MolarFlow: {
      const Stream st = streamOf(g.stream);
      in.value = [st, scale](const double* x) { return scale * x[st.total]; };
      in.reads = {st.total};
      break;
    }
    case data::Quantity::MassFlow: {
      const Stream st = streamOf(g.stream);
      // Flows in kmol/h times molar masses in kg/kmol give kg/h before the scale. The stream's
      // total is not used, so it is not among the reads.
      in.value = [st, scale, masses](const double* x) {
        double m = 0;
        for (int i = 0; i < kSpecies; ++i) m += x[st.flow(i)] * masses[static_cast<std::size_t>(i)];
        return scale * m;
      };
      for (int i = 0; i < kSpecies; ++i) in.reads.push_back(st.flow(i));
      break;
    }
    case data::Quantity::Temperature: {
      const Stream st = streamOf(g.stream);
      in.value = [st, scale](const double* x) { return scale * x[st.temperature]; };
      in.reads = {st.temperature};
      break;
    }
    case data::Quantity::MeanHeatCapacity: {
      // The mean over the heater's temperature range, from the enthalpies:
      // sum_i F_i (h_i(T_out) - h_i(T_in)) / (m (T_out - T_in)); with next to
      // no rise (a cold start has none), its limit at the mean temperature,
      // which differs from the ratio by the square of the rise.
      const Heater h = heaters.at(static_cast<std::size_t>(g.index));
      const Thermo* thermo = network_.thermo;
      in.value = [h, scale, masses, thermo](const double* x) {
        const double Tin = x[h.in.temperature], Tout = x[h.out.temperature];
        // At equal temperatures the ratio would be 0/0, and just beside them mostly rounding
        // error. The absolute value lets a falling temperature use the ratio too, where the two
        // signs cancel.
        const bool risen = std::abs(Tout - Tin) > 1e-3;
        double m = 0, rise = 0, cp = 0;
        for (int i = 0; i < kSpecies; ++i) {
          const double F = x[h.in.flow(i)];
          m += F * masses[static_cast<std::size_t>(i)];
          if (risen) rise += F * (thermo->enthalpy(i, Tout) - thermo->enthalpy(i, Tin));
          else cp += F * thermo->heatCapacity(i, 0.5 * (Tin + Tout));
        }
        // Numerator and denominator are both proportional to the flow, so only composition and
        // temperatures matter; the result is in kJ/(kg K) before the scale.
        return risen ? scale * rise / (m * (Tout - Tin)) : scale * cp / m;
      };
      // The inlet's flows are enough, because addHeater gives the outlet the same flow variables.
      in.reads = {h.in.temperature, h.out.temperature};
      for (int i = 0; i < kSpecies; ++i) in.reads.push_back(h.in.flow(i));
      break;
    }
    case data::Quantity::ComponentFraction: {
      const Stream st = streamOf(g.stream);
      // Component numbers count from 1, so component 1 is element 0; at() throws on a number
      // outside the table.
      const data::Component& comp = data::netcalcComponents().at(static_cast<std::size_t>(g.index - 1));
      std::vector<std::pair<int, int64_t>> isom;  // ISOMCALC local x -> variable
      for (const auto& [key, variable] : calculators.resultVariable)
        if (key.first == keyOf(Calculator::ISOMCALC, 0)) isom.push_back({key.second, variable});
      const std::vector<data::ComponentSource> sources = comp.sources;
      // A component that takes no ISOMCALC share reads none of its results.
      bool shared = false;
      for (const data::ComponentSource& src : sources) shared = shared || src.share != data::Share::One;
      if (!shared) isom.clear();
      in.value = [st, scale, sources, isom](const double* x) {
        // Rebuilds the part of ISOMCALC's local x that the shares are computed from: x(k) goes to
        // local[k - 1], and positions without a result stay 0.
        double local[64] = {};
        for (const auto& [k, v] : isom)
          if (k >= 1 && k <= 64) local[k - 1] = x[v];
        double z = 0;
        // Each source adds its share of one species' flow. Species numbers count from 1 and flows
        // from 0, so species 8 is read at flow(7).
        for (const data::ComponentSource& s : sources)
          z += data::shareValue(s.share, local) * x[st.flow(s.species - 1)];
        return scale * z / x[st.total];
      };
      in.reads = {st.total};
      for (const data::ComponentSource& s : sources) in.reads.push_back(st.flow(s.species - 1));
      for (const auto& [k, v] : isom) in.reads.push_back(v);
      break;
    }
  }
  return in;
}

// Runs after the plant is built, because hostInput copies the finished streams and heaters. Each
// placement becomes one unit holding one block.
void Flowsheet::addCalculators() {
  auto add = [&](const Placement& p) {
    const data::CalculatorLayout layout = data::layout(p.calculator, case_, p.heater);
    std::vector<CalculatorBlock::Input> inputs;
    for (const data::GatherRow& g : layout.inputs) {
      CalculatorBlock::Input in;
      in.local = g.local;
      switch (g.from) {
        case data::From::Fixed:
          // LTENDC's x(1) to x(4) become model variables that start at the layout's value, where
          // other fixed inputs stay constants. Their indices go to positionFactors, x(1) at
          // element 0. The break leaves the switch, so the Fixed assignment below is skipped.
          if (p.calculator == Calculator::LTENDC && g.local >= 1 && g.local <= 4) {
            const int64_t v = model_.add("LTENDC.position factor[" + std::to_string(g.local) + "]", g.value, 1.0,
                                         Bound::Free);
            positionFactors[static_cast<std::size_t>(g.local - 1)] = v;
            in.kind = CalculatorBlock::Input::Host;
            in.host.value = [v](const double* x) { return x[v]; };
            in.host.reads = {v};
            break;
          }
          in.kind = CalculatorBlock::Input::Fixed;
          in.fixed = g.value;
          break;
        case data::From::Result:
          in.kind = CalculatorBlock::Input::Variable;
          // A TST block that reads a TST result reads its own heater's; results of the other
          // calculators are filed under heater 0.
          in.variable = calculators.result(g.calculator, g.position,
                                           g.calculator == Calculator::TST ? p.heater : 0);
          break;
        case data::From::Host:
          in.kind = CalculatorBlock::Input::Host;
          in.host = hostInput(g);
          break;
      }
      inputs.push_back(std::move(in));
    }
    std::vector<CalculatorBlock::Result> results;
    for (const data::ResultRow& r : layout.results)
      results.push_back({r.residual, r.local, calculators.result(p.calculator, r.local, p.heater), r.name});
    const std::string name = blockName(p.calculator, p.heater);
    Unit unit{name, {}, {}, {}};
    CalculatorBlock* block = nullptr;
    // The callback moves inputs and results away, so it can do its work only once, and block is
    // null until it has run.
    unit.blocks = blocksAddedBy(model_, [&] {
      block = &model_.addBlock<CalculatorBlock>(name, model_, library_.calculator(data::calculatorName(p.calculator)),
                                                layout.inputLength, layout.residualLength,
                                                std::move(inputs), std::move(results));
    });
    block->registerWithModel(modelNameOf(p.calculator));
    calculators.blocks.push_back(block);
    return unit;
  };
  std::vector<Unit> front;
  for (const Placement& p : kFront) front.push_back(add(p));
  // Inserted as one batch to keep the order of kFront ahead of the plant's units; inserting one by
  // one at the beginning would reverse it.
  units_.insert(units_.begin(), front.begin(), front.end());
  for (const Placement& p : kBack) units_.push_back(add(p));
}

}  // namespace reformer::host
