// A small fixture for the reactor-wide equations: a descriptor over a variable
// vector whose every position holds a canary until a test gives it a value,
// and canary-filled outputs, one canary beyond each end.
#pragma once

#include "kinetics_case.hpp"
#include "standin/standin.hpp"
#include "support/finite_difference.hpp"
#include "support/library.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace reformer::testing {

inline constexpr std::size_t kReactorWideEntries = 217;

struct ReactorWideCase {
  // Only words 3, 7 and 8 are meant to be read; the others hold canaries.
  std::array<int64_t, 12> descriptor{kIntCanary, kIntCanary, Layout::species,
                                     kIntCanary, kIntCanary, kIntCanary,
                                     Layout::reactorWide,
                                     Layout::parameters, kIntCanary, kIntCanary,
                                     kIntCanary, kIntCanary};
  std::vector<double> x = std::vector<double>(Layout::size, kCanary);

  int64_t w3() const { return descriptor[2]; }
  int64_t w7() const { return descriptor[6]; }
  int64_t w8() const { return descriptor[7]; }
  double& c(int64_t i) { return x[static_cast<std::size_t>(w3() + i - 2)]; }
  double& g(int64_t j) { return x[static_cast<std::size_t>(w7() + j - 2)]; }
  double& p(int64_t n) { return x[static_cast<std::size_t>(w8() + n - 2)]; }

  // Plausible random values for every variable the equations read: c(1) to
  // c(49), g(1) to g(8), p(1) to p(8) and p(25) to p(36). Everything else keeps
  // its canary.
  void randomise(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> positive(0.2, 2.0), signedValue(-1.5, 1.5);
    for (int i = 1; i <= 49; ++i) c(i) = positive(rng);
    for (int j = 1; j <= 8; ++j) g(j) = positive(rng);
    for (int n = 1; n <= 8; ++n) p(n) = signedValue(rng);
    for (int n = 25; n <= 36; ++n) p(n) = signedValue(rng);
    p(27) = positive(rng);
  }
};

struct ReactorWideOutputs {
  std::array<double, 8 + 2> residuals;
  std::array<double, kReactorWideEntries + 2> jacobian;
  std::array<int64_t, kReactorWideEntries + 2> equations;
  std::array<int64_t, kReactorWideEntries + 2> positions;
  int64_t count = kIntCanary;
  ReactorWideOutputs() {
    residuals.fill(kCanary);
    jacobian.fill(kCanary);
    equations.fill(kIntCanary);
    positions.fill(kIntCanary);
  }
  double r(int k) const { return residuals[static_cast<std::size_t>(k)]; }  // r(1) .. r(8)
  double J(int m) const { return jacobian[static_cast<std::size_t>(m)]; }   // entry m, from 1
};

// Calls the reactor-wide equations with the variable vector `x` (which may be null).
inline void callReactorWideWith(const std::string& mode, ReactorWideCase& c,
                                ReactorWideOutputs& out, double* x) {
  support::Library::shared().ukingeqn(mode.c_str(), nullptr, nullptr, c.descriptor.data(), x,
                                      nullptr, out.residuals.data() + 1, out.jacobian.data() + 1,
                                      &out.count, out.equations.data() + 1,
                                      out.positions.data() + 1,
                                      static_cast<int64_t>(mode.size()));
}

inline void callReactorWide(const std::string& mode, ReactorWideCase& c,
                            ReactorWideOutputs& out) {
  callReactorWideWith(mode, c, out, c.x.data());
}

}  // namespace reformer::testing
