// The semi-regenerative reformer: feed and recycle gas to a mixer, the charge
// heater, R1, an interheater, R2, an interheater, R3, the separator, the
// recycle splitter; net gas and reformate are the products. H2/HC at R1's
// inlet fixes the recycle. The loop is one simultaneous system.
#pragma once

#include "bed.hpp"
#include "case_adapter.hpp"
#include "calculator_blocks.hpp"
#include "equations/block.hpp"
#include "tank.hpp"
#include "unit.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reformer::host {

// The heaters in flow order: before R1, R2 and R3.
inline constexpr std::array<std::string_view, 3> kHeaterNames = {"charge heater", "interheater 1",
                                                                 "interheater 2"};

// A K-value at a fixed temperature: pc / P times Wilson's factor there.
struct WilsonK {
  double pc = 0, factor = 0;  // bar, -
  double at(double pressure) const { return pc / pressure * factor; }
};

struct Heater {
  std::string name;
  Stream in, out;  // out shares the flows of in
  int64_t duty = -1;  // kJ/h
};

struct Reactor {
  std::string name;
  Stream inlet;
  std::vector<Tank> tanks;  // the bed's points in flow order: tanks, or collocation points
  double catalyst = 0;  // kg
  const Stream& outlet() const { return tanks.back().out; }
};

class Flowsheet {
 public:
  // With `calculators`, the eight calculators are blocks of the flowsheet and
  // give the rate coefficients' log factors, the cracking shares and the
  // reported product properties; without, those are the case's data.
  Flowsheet(const data::Case& c, const data::Bed& bed, const support::Library& library,
            bool calculators = true);
  // With `tanks` stirred tanks per reactor.
  Flowsheet(const data::Case& c, int tanks, const support::Library& library, bool calculators = true);
  Flowsheet(const Flowsheet&) = delete;
  Flowsheet& operator=(const Flowsheet&) = delete;

  const data::Case& caseData() const { return case_; }
  const data::Bed& bed() const { return bed_; }
  const Network& network() const { return network_; }
  Model& model() { return model_; }
  const Model& model() const { return model_; }
  const std::vector<Unit>& units() const { return units_; }
  const support::Library& library() const { return library_; }

  Stream feed, recycle, mixed, vapour, liquid, netGas;
  int64_t recycleFraction = -1;
  int64_t h2hcRatio = -1;  // "R1 inlet.H2/HC": data, the set point the recycle fraction meets
  int64_t parameters = -1;
  std::vector<int64_t> logFactors, activationScales;  // per reaction
  CalculatorSet calculators;
  // LTENDC's position factors x(1)..x(4): data variables of the model, so
  // that studies and fits can move them (the case's values at the start).
  std::array<int64_t, 4> positionFactors{-1, -1, -1, -1};
  std::vector<std::vector<int64_t>> splits;  // per reaction, per cracking branch
  std::array<Heater, 3> heaters;
  std::array<Reactor, 3> reactors;
  std::vector<WilsonK> separatorK;  // Wilson K-values at the separator's temperature, per species
  // The recycle compressor's discharge (the mixer's pressure, R1's inlet's)
  // over its suction (the separator's).
  int64_t compressorRatio = -1;

 private:
  void addParameters();
  void addRateFactors(bool withCalculators);
  void addCrackingShares(bool withCalculators);
  void addMixer(const std::vector<double>& flows);
  void addReactorTrain();
  void addSeparatorAndSplitter();
  void addRecycleControl();
  void nameFlowsBySpecies();
  void addHeater(int n, const Stream& in, double temperature, double pressure);
  void addReactor(int n);
  void createCalculatorResults();
  void closeLoopForStart(Model& m) const;
  void addCalculators();
  HostInput hostInput(const data::GatherRow& row) const;

  data::Case case_;
  data::Bed bed_;
  CaseThermo thermo_;
  Network network_;
  Model model_;
  const support::Library& library_;
  TankShared shared_;
  std::vector<Unit> units_;
};

}  // namespace reformer::host
