// Limits the reactors must reach whatever the data: no reaction, one family
// at equilibrium, a spent catalyst.
#include "equations/system.hpp"
#include "plant/flowsheet.hpp"
#include "host/model_library.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"
#include "solve/kinsol_solve.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace reformer::host {
namespace {

struct Limit {
  const char* name;
  bool calculators;
  std::function<void(data::Case&)> change;         // to the case
  std::function<void(Flowsheet&)> adjust;          // to the flowsheet's data before the solve
  std::function<void(const Flowsheet&)> check;
};

void solveAndCheck(const Limit& limit) {
  data::Case c = data::builtinCase();
  if (limit.change) limit.change(c);
  Flowsheet sheet(c, 2, modelLibrary(), limit.calculators);
  if (limit.adjust) limit.adjust(sheet);
  RunOptions options;
  options.start = Start::AlongFlow;
  options.tolerance = 1e-12;
  const RunResult run = solveFlowsheet(sheet, options);
  ASSERT_TRUE(run.solve.converged) << limit.name;
  limit.check(sheet);
}

void PrintTo(const Limit& limit, std::ostream* os) { *os << limit.name; }

class Limits : public ::testing::TestWithParam<Limit> {};

TEST_P(Limits, Reached) { solveAndCheck(GetParam()); }

const Limit kLimits[] = {
    // k of ring isomerisation raised by e^12: its reactions stand at their K.
    {"RingIsomerisationAtEquilibrium", false, nullptr,
     [](Flowsheet& s) {
       const auto& reactions = data::network().reactions;
       for (std::size_t j = 0; j < reactions.size(); ++j)
         if (reactions[j].family == data::Family::RingIsomerisation) s.model()[s.logFactors[j]] += 12.0;
     },
     [](const Flowsheet& s) {
       const Tank& last = s.reactors[2].tanks.back();
       const auto& reactions = data::network().reactions;
       int seen = 0;
       for (std::size_t j = 0; j < reactions.size(); ++j) {
         if (reactions[j].family != data::Family::RingIsomerisation) continue;
         ++seen;
         const double a = s.model()[last.fractions + reactions[j].reactants[0] - 1];
         const double b = s.model()[last.fractions + reactions[j].products[0] - 1];
         const double K = s.model()[last.equilibrium[j]];
         EXPECT_NEAR(b / a / K, 1.0, 1e-4) << reactions[j].name;
       }
       EXPECT_GT(seen, 0);
     }},
    // A catalyst at the end of its life: g(1) falls to p(25).
    {"SpentCatalyst", true, [](data::Case& c) { c.timeOnStream = 1e12; }, nullptr,
     [](const Flowsheet& s) {
       for (const Reactor& r : s.reactors)
         for (const Tank& t : r.tanks)
           EXPECT_EQ(s.model()[t.wide], s.model()[s.parameters + 24]) << t.name;
     }},
};

// k = 0 everywhere: a bed's outlet is its inlet. (In the flowsheet there
// would be no hydrogen to recycle, so this limit is taken on one bed fed with
// the naphtha and hydrogen at the flowsheet's H2/HC.)
TEST(Bed, NoReactionGivesOutletEqualToInlet) {
  const data::Case& c = data::builtinCase();
  CaseThermo thermo(c);
  const Network net = networkOf(c, thermo);
  Model model;
  std::vector<double> flows(kSpecies);
  double hydrocarbon = 0;
  for (int i = 0; i < kSpecies; ++i) {
    flows[static_cast<std::size_t>(i)] = c.feedRate * c.feed[static_cast<std::size_t>(i)];
    if (i > 0) hydrocarbon += flows[static_cast<std::size_t>(i)];
  }
  flows[0] += c.h2HcRatio * hydrocarbon;
  const Stream in = addStream(model, "inlet", flows, c.inletTemperature[0], c.inletPressure);
  TankShared shared;
  shared.parameters = model.size();
  for (int k = 0; k < kParameters; ++k)
    model.add("p", net.parameters[static_cast<std::size_t>(k)], 1.0, Bound::Free);
  for (const ReactionData& r : net.reactions) {
    shared.logFactors.push_back(model.add("L", -1000.0, 1.0, Bound::Free));  // k = 0
    shared.activationScales.push_back(model.add("s", 1.0, 1.0, Bound::Free));
    shared.splits.emplace_back();
    for (std::size_t b = 0; b < r.branches.size(); ++b)
      shared.splits.back().push_back(model.add("split", 1.0 / static_cast<double>(r.branches.size()), 1.0, Bound::Free));
  }
  std::vector<Tank> tanks(3);
  Stream previous = in;
  for (Tank& t : tanks) {
    t = addTank(model, modelLibrary(), net, "R1.tank", previous, 2500.0, shared);
    previous = t.out;
  }
  RunContext::instance().setTimeOnStream(c.timeOnStream);
  for (const auto& block : model.blocks()) block->initialise(model.x().data());
  System system(model, model.allBlocks());
  SolveOptions options;
  options.tolerance = 1e-12;
  ASSERT_TRUE(solve(system, options).converged);
  for (int i = 0; i < kSpecies; ++i)
    EXPECT_EQ(model[tanks.back().out.flow(i)], model[in.flow(i)]) << "species " << i + 1;
  EXPECT_NEAR(model[tanks.back().out.temperature], model[in.temperature], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Reactors, Limits, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& info) { return info.param.name; });

// Stirred tanks in series approach the plug-flow bed with an error that
// falls as 1/N: halving the tank size halves the change in the outlet, here
// the net hydrogen make of the unit.
TEST(Grid, OutletDifferencesShrinkAsOneOverN) {
  std::vector<double> outlet;
  for (int n : {5, 10, 20, 40}) {
    Flowsheet sheet(data::builtinCase(), n, modelLibrary(), false);
    RunOptions options;
    options.start = Start::AlongFlow;
    ASSERT_TRUE(solveFlowsheet(sheet, options).solve.converged) << n << " tanks";
    outlet.push_back(sheet.model()[sheet.netGas.flow(0)]);
  }
  const double d1 = std::abs(outlet[1] - outlet[0]), d2 = std::abs(outlet[2] - outlet[1]),
               d3 = std::abs(outlet[3] - outlet[2]);
  EXPECT_NEAR(d1 / d2, 2.0, 0.4) << outlet[0] << " " << outlet[1] << " " << outlet[2];
  EXPECT_NEAR(d2 / d3, 2.0, 0.4) << outlet[2] << " " << outlet[3];
}

}  // namespace
}  // namespace reformer::host
