// The species' properties at one temperature, kept between calls.
#pragma once

#include "chemistry.hpp"
#include "stream.hpp"

#include <array>
#include <limits>

namespace reformer::host {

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

}  // namespace reformer::host
