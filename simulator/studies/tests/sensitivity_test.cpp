// The sensitivities of the solved flowsheet against central differences of
// whole solves, for every data variable that `quantities` lists, with few
// tanks per reactor.
#include "flowsheet_system.hpp"
#include "sensitivity.hpp"

#include <equations/system.hpp>
#include <host/model_library.hpp>
#include <report/quantities.hpp>
#include <solve/kinsol_solve.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace reformer::studies {
namespace {

constexpr int kTanks = 2;

TEST(Sensitivities, AgreeWithDifferencesOfWholeSolvesForEveryListedQuantity) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  ASSERT_TRUE(host::solveFlowsheet(sheet, host::RunOptions{}).solve.converged);
  host::Model& model = sheet.model();
  const std::vector<double> solution = model.x();
  const std::vector<int64_t> settable = settableVariables(sheet);
  std::vector<std::string> names;
  for (int64_t v : settable) names.push_back(model.info(v).name);
  const Sensitivities exact = sensitivities(sheet, names);
  ASSERT_EQ(exact.wrt.size(), names.size());
  EXPECT_EQ(model.x(), solution);

  host::SolveOptions tight;
  tight.tolerance = 1e-12;
  auto solvedAt = [&](int64_t v, double value) {
    model.x() = solution;
    model[v] = value;
    host::System system(model, model.allBlocks());
    EXPECT_TRUE(host::solve(system, tight).converged) << model.info(v).name;
    return sensitivities(sheet, {}).values;  // the outputs alone
  };
  for (std::size_t w = 0; w < names.size(); ++w) {
    const int64_t v = settable[w];
    const double base = solution[static_cast<std::size_t>(v)];
    // A step small enough that the responses most curved (R3's outlet
    // temperature in p(27)) are straight over it: 1e-4 is not.
    const double delta = 1e-6 * std::max(std::abs(base), model.info(v).typical);
    const std::vector<double> up = solvedAt(v, base + delta), down = solvedAt(v, base - delta);
    for (std::size_t k = 0; k < exact.outputs.size(); ++k) {
      if (std::isnan(exact.values[k])) continue;
      const double fd = (up[k] - down[k]) / (2 * delta);
      const double d = exact.derivative[k][w];
      // To 0.1 %, or to the differences' own error where a derivative is
      // next to nothing (H2/HC, which a set point holds): the solves' (1e-11
      // of the output at a tolerance of 1e-12) over the step.
      const double allowed = 1e-3 * std::max(std::abs(fd), std::abs(d)) + 1e-11 * std::abs(exact.values[k]) / delta;
      EXPECT_LE(std::abs(d - fd), allowed) << exact.outputs[k] << " by " << names[w] << ": " << d << " against " << fd;
    }
  }
  model.x() = solution;
}

TEST(Sensitivities, ANameOfNoDataVariableIsRefused) {
  host::Flowsheet sheet(host::data::builtinCase(), kTanks, host::modelLibrary());
  EXPECT_THROW(sensitivities(sheet, {"no such quantity"}), std::invalid_argument);
}

}  // namespace
}  // namespace reformer::studies
