/*
 * Five tanks in series, on a placeholder reaction network with constant heat capacities, are
 * solved twice. Each tank's outlet stream is the next one's inlet, and all tanks share one block
 * of parameters, log factors and scales in the model. The tanks are first solved singly in flow
 * order, then all blocks together from the values this leaves in the model.
 */
#include "equations/system.hpp"
#include "host/model_library.hpp"
#include "placeholder_network.hpp"
#include "host/services.hpp"
#include "solve/kinsol_solve.hpp"
#include "plant/unit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::host {
namespace {

std::vector<double> placeholderParameters() {
  // The comments count from 1, the vector from 0: p(k) is p[k - 1]. Entries not set below stay 0,
  // so p(17) - p(16) = 3 - 0.
  std::vector<double> p(kParameters, 0.0);
  p[0] = 1.0;                         // p(1): exponent of c(1) in g(2)
  for (int k = 2; k <= 5; ++k) p[k - 1] = 1.0;
  p[13] = 1.0;                        // p(14)
  p[16] = 3.0;                        // p(17) - p(16) = 3 for type 2
  p[19] = 1.0;                        // p(20) - p(19) = 1 for type 4
  p[25] = 1.0;                        // p(26)
  p[26] = 1e-3;                       // p(27)
  for (int k = 28; k <= 36; ++k) p[k - 1] = 1.0;
  p[36] = 1.0;
  p[39] = 1.0;
  return p;
}

TEST(Chain, PlaceholderTanksConvergeTankByTankThenTogether) {
  const support::Library& lib = modelLibrary();
  Network net = fixture::placeholderNetwork();
  fixture::ConstantCpThermo thermo(net.species);
  net.thermo = &thermo;
  Model model;
  std::vector<double> feed(kSpecies, 0.0);
  feed[0] = 400.0;
  feed[13] = 30.0;
  feed[14] = 20.0;
  feed[18] = 40.0;
  const Stream in = addStream(model, "feed", feed, 770.0, 10.0);
  // The total is a variable of its own and has to match the flows: 400 + 30 + 20 + 40 = 490.
  model[in.total] = 490.0;
  // Taken before the parameters are added, so it is the index of p(1).
  const int64_t parameters = model.size();
  for (int k = 0; k < kParameters; ++k)
    model.add("p(" + std::to_string(k + 1) + ")", placeholderParameters()[static_cast<std::size_t>(k)], 1.0, Bound::Free);
  net.referenceTemperature = 750.0;
  std::vector<int64_t> logFactors, scales;
  for (const auto& r : net.reactions)
    logFactors.push_back(model.add("L[" + r.name + "]", std::log(r.referenceRate), 1.0, Bound::Free));
  for (const auto& r : net.reactions) scales.push_back(model.add("s[" + r.name + "]", 1.0, 1.0, Bound::Free));

  TankShared shared{parameters, logFactors, scales, std::vector<std::vector<int64_t>>(net.reactions.size())};
  std::vector<Unit> units;
  std::vector<Tank> tanks(5);
  Stream previous = in;
  for (int t = 0; t < 5; ++t) {
    units.push_back(tankUnit(model, lib, net, "R1.tank" + std::to_string(t + 1), previous, 200.0,
                             shared, tanks[static_cast<std::size_t>(t)]));
    previous = tanks[static_cast<std::size_t>(t)].out;
  }
  // Flow order matters: a tank's inlet is the outlet just solved upstream.
  for (Unit& u : units) {
    u.seed(model);
    System s(model, u.blocks);
    s.initialise();
    const SolveResult r = solve(s, {});
    ASSERT_TRUE(r.converged) << u.name << ": " << (r.worst.empty() ? "" : r.worst.front().row);
  }
  System all(model, model.allBlocks());
  const SolveResult r = solve(all, {});
  EXPECT_TRUE(r.converged);
  // The joint solve starts at the tanks' own solutions, so it has almost nothing left to do.
  EXPECT_LE(r.iterations, 2);
  EXPECT_LT(model[tanks[4].out.temperature], 770.0);
  EXPECT_GT(model[tanks[4].out.flow(0)], 400.0);
}

}  // namespace
}  // namespace reformer::host
