// Calling a calculator model as a host does: residual calls with canary-filled
// residual vectors, and positions of x counted from 1.
#pragma once

#include "kinetics_case.hpp"
#include "support/library.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace reformer::testing {

// x(k) and f(k) counted from 1 over plain vectors.
struct CalculatorCase {
  std::vector<double> x;
  std::vector<double> f;
  CalculatorCase(std::size_t variables, std::size_t residuals)
      : x(variables, kCanary), f(residuals, kCanary) {}
  double& X(int64_t k) { return x[static_cast<std::size_t>(k - 1)]; }
  double& F(int64_t k) { return f[static_cast<std::size_t>(k - 1)]; }
};

// One call with mode `mode`; returns the mode as the call left it.
inline int64_t callCalculator(const support::Library& library, std::string_view name,
                              CalculatorCase& c, int64_t mode) {
  library.calculator(name)(nullptr, nullptr, c.x.data(), c.f.data(), &mode);
  return mode;
}

// One residual call (mode 2) of the library loaded once per test process.
inline void residualCall(std::string_view name, CalculatorCase& c) {
  callCalculator(support::Library::shared(), name, c, 2);
}

}  // namespace reformer::testing
