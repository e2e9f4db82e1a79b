// One adiabatic stirred tank of catalyst: the host's balances and energy
// balance, and the library's rate, reactor-wide, ratio and copy equations,
// each as an equation block.
#pragma once

#include "equations/block.hpp"
#include "chemistry.hpp"

#include <support/library.hpp>

#include <initializer_list>
#include <string>
#include <vector>

namespace reformer::host {

// A material stream: 49 contiguous species flows (kmol/h), their total,
// temperature (K) and pressure (bar), as positions in the model's vector.
struct Stream {
  int64_t flows = -1, total = -1, temperature = -1, pressure = -1;
  int64_t flow(int i) const { return flows + i; }
};

// Adds a stream's variables with start values; flows is kSpecies long.
Stream addStream(Model& model, const std::string& name, const std::vector<double>& flows,
                 double temperature, double pressure);

struct Tank {
  std::string name;
  Stream out;
  int64_t fractions = -1;  // c(1) .. c(49)
  int64_t wide = -1;       // g(1) .. g(8)
  int64_t rates = -1;      // one per reaction, kmol/(h kg)
  int64_t rateCoefficients = -1;        // k, one per reaction
  std::vector<int64_t> equilibrium;     // K per reaction, -1 when irreversible
  double catalyst = 0;                  // kg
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

// Sum over species of F_i h_i(T) in kJ/h.
double streamEnthalpy(const Network& network, const double* x, const Stream& s);

// The row F_total - sum_i F_i = 0 of a stream, as the blocks that define a
// stream's flows all write it: entries (total, then the flows), residual,
// and its start value.
void totalRowEntries(Entries& e, int row, const Stream& s);
double totalRowResidual(const double* x, const Stream& s);
void initialiseTotal(double* x, const Stream& s);
// The flows of each stream, then the total of each: what such a block defines.
std::vector<int64_t> flowsThenTotals(std::initializer_list<Stream> streams);

}  // namespace reformer::host
