// One point of a bed: an adiabatic stirred tank of catalyst, or a
// collocation point of a plug-flow element. The host's balances, rate
// coefficients and energy balance, and the library's rate, reactor-wide,
// ratio and copy equations, each as an equation block.
#pragma once

#include "chemistry.hpp"
#include "equations/block.hpp"
#include "stream.hpp"

#include <support/library.hpp>

#include <string>
#include <vector>

namespace reformer::host {

// One term of a point's production: the rates of a point and its
// temperature (where its coke is laid down), weighted by catalyst, kg.
struct RateTerm {
  int64_t rates = -1;
  int64_t temperature = -1;
  double weight = 0;
};

struct Tank {
  std::string name;
  Stream in;   // the tank's inlet, or the point's element's
  Stream out;
  int64_t fractions = -1;  // c(1) .. c(49)
  int64_t wide = -1;       // g(1) .. g(8)
  int64_t rates = -1;      // one per reaction, kmol/(h kg)
  int64_t rateCoefficients = -1;        // k, one per reaction
  std::vector<int64_t> equilibrium;     // K per reaction, -1 when irreversible
  double catalyst = 0;                  // kg: the tank's, or the point's quadrature weight
  // kg that multiplies the point's own production in its rows: the tank's
  // catalyst, or its element's (a point's rows are the element's size times
  // the bed's balance there); a heat capacity per kg of catalyst enters its
  // energy row with it.
  double weight = 0;
  double span = 0;  // kg of catalyst from the point before (or the reactor's inlet) to this one
  // What the outlet has lost to coke since `in`: the tank's own rates with
  // its catalyst, or the element's points' with the point's weights.
  std::vector<RateTerm> laid;
};

// One term of a point's species balances: a stream's flows with a coefficient.
struct FlowTerm {
  Stream stream;
  double coefficient = 0;
};

// Builds one tank fed by `in`: its variables start at the inlet's values
// (flows, temperature, pressure), and its blocks are added to the model.
// `parameters` is p(1); per reaction j, ln k_j = L_j - s_j (E_j/R)(1/T - 1/T_ref)
// with the log factor L_j and the activation scale s_j variables of the run. `splits[j][b]` is the
// variable holding the share of branch b of reaction j.
struct TankShared {
  int64_t parameters = -1;
  std::vector<int64_t> logFactors;        // ln k at the reference temperature, per reaction
  std::vector<int64_t> activationScales;  // factor of the activation energy, per reaction
  std::vector<std::vector<int64_t>> splits;
};
Tank addTank(Model& model, const support::Library& library, const Network& network,
             const std::string& name, const Stream& in, double catalyst, const TankShared& shared);

// The two halves of addTank, for points whose equations read each other's
// flows: the point's variables, starting at `seed`'s values; then its
// blocks: the species balances sum over `flows` of c F = `weight` times the
// point's production, the energy balance sum over `flows` of c H + `weight`
// times the coke's enthalpy = 0 (the point's own outlet the first of
// `flows`), the pressure copied from `pressureSource`.
Tank addTankVariables(Model& model, const Network& network, const std::string& name, const Stream& seed,
                      double catalyst);
void addTankBlocks(Model& model, const support::Library& library, const Network& network, const Tank& tank,
                   int64_t pressureSource, const std::vector<FlowTerm>& flows, double weight,
                   const TankShared& shared);

}  // namespace reformer::host
