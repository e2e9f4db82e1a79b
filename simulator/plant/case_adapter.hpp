// The shipped data (network, case) in the form the host's equations use.
#pragma once

#include "chemistry.hpp"

#include <reformer_host_data/case.hpp>

namespace reformer::host {

class CaseThermo : public Thermo {
 public:
  explicit CaseThermo(const data::Case& c) : case_(c) {}
  double enthalpy(int i, double T) const override;
  double heatCapacity(int i, double T) const override;
  double gibbs(int i, double T) const override;
  double cokeEnthalpy(int carbon, int hydrogen, double T) const override;
  double cokeHeatCapacity(int carbon, int hydrogen, double T) const override;

 private:
  const data::Case& case_;
};

// Species, reactions and p(1) to p(40) of the case. The reverse minus the
// forward pressure exponent of the reversible types is set to the change in
// moles that their reactions share, so that K is in bar to that power.
Network networkOf(const data::Case& c, const Thermo& thermo);

}  // namespace reformer::host
