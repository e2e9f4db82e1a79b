// Dynamics of two catalyst beds in series, each with a gas phase that is
// algebraic and a bed temperature with heat capacity W:
//   0        = Fcp·(Tin - Tg1) - UA·(Tg1 - T1)
//   W·dT1/dt = UA·(Tg1 - T1) - A·exp(-E/T1)        (an endothermic sink)
// and the same for the second bed fed by Tg1. λ is the inlet temperature.
#include "dynamics.hpp"
#include "newton.hpp"

#include <sparse/klu.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::studies {
namespace {

constexpr double Fcp = 10, UA = 5, A = 2e4, E = 4000, W = 20;

class TwoBeds : public ParameterisedSystem {
 public:
  TwoBeds() {
    // Unknowns Tg1, T1, Tg2, T2; rows gas 1, bed 1, gas 2, bed 2.
    pattern_.rows = pattern_.columns = 4;
    pattern_.columnStart = {0, 3, 5, 7, 9};
    pattern_.rowIndex = {0, 1, 2, 0, 1, 2, 3, 2, 3};
  }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double tin, double* f) override {
    f[0] = Fcp * (tin - x[0]) - UA * (x[0] - x[1]);
    f[1] = UA * (x[0] - x[1]) - A * std::exp(-E / x[1]);
    f[2] = Fcp * (x[0] - x[2]) - UA * (x[2] - x[3]);
    f[3] = UA * (x[2] - x[3]) - A * std::exp(-E / x[3]);
  }
  void jacobian(const double* x, double, double* v) override {
    v[0] = -Fcp - UA, v[1] = UA, v[2] = Fcp;
    v[3] = UA, v[4] = -UA - A * std::exp(-E / x[1]) * E / (x[1] * x[1]);
    v[5] = -Fcp - UA, v[6] = UA;
    v[7] = UA, v[8] = -UA - A * std::exp(-E / x[3]) * E / (x[3] * x[3]);
  }
  double typical(int64_t) const override { return 700.0; }
  std::string columnName(int64_t c) const override {
    static const char* names[] = {"Tg1", "T1", "Tg2", "T2"};
    return names[c];
  }

 private:
  sparse::Csc pattern_;
};

const std::vector<DifferentialRow> beds{{1, 1, W}, {3, 3, W}};

std::vector<double> steadyState(TwoBeds& system, double tin) {
  std::vector<double> x{tin, tin, tin, tin};
  NewtonSolver solver(system);
  solver.scaleRowsAt(x.data(), tin);
  NewtonOptions o;
  o.tolerance = 1e-14;
  const NewtonResult r = solver.solve(x.data(), tin, o);
  EXPECT_TRUE(r.converged) << r.failure;
  return x;
}

// The iteration matrix dG/dy + cj·dG/dy' against central differences of G,
// away from the steady state, with the mass terms' sign and cj in play.
TEST(Dynamics, IterationMatrixAgreesWithDifferences) {
  TwoBeds system;
  DaeForm dae(system, beds);
  const double tin = 790, cj = 3.7;
  std::vector<double> y{770, 745, 735, 712}, yp{0.3, -1.1, 0.7, 2.0};
  std::vector<double> values(static_cast<std::size_t>(dae.pattern().nonZeros()));
  dae.iterationMatrix(y.data(), tin, cj, values.data());
  const std::size_t n = y.size();
  std::vector<double> up(n), down(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<double> column(n, 0.0);
    const double h = 1e-4 * std::abs(y[j]);
    for (std::vector<double>* v : {&y, &yp}) {
      const double weight = v == &y ? 1.0 : cj;
      const double saved = (*v)[j];
      (*v)[j] = saved + h;
      dae.residuals(y.data(), yp.data(), tin, up.data());
      (*v)[j] = saved - h;
      dae.residuals(y.data(), yp.data(), tin, down.data());
      (*v)[j] = saved;
      for (std::size_t i = 0; i < n; ++i) column[i] += weight * (up[i] - down[i]) / (2 * h);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const int64_t slot = dae.pattern().slot(static_cast<int64_t>(i), static_cast<int64_t>(j));
      const double analytic = slot < 0 ? 0.0 : values[static_cast<std::size_t>(slot)];
      EXPECT_NEAR(analytic, column[i], 1e-6 * std::max(1.0, std::abs(column[i]))) << i << "," << j;
    }
  }
}

TEST(Dynamics, DifferentialRowsAreChecked) {
  TwoBeds system;
  EXPECT_THROW(DaeForm(system, {{1, 1, W}, {1, 3, W}}), std::invalid_argument);  // row twice
  EXPECT_THROW(DaeForm(system, {{1, 1, W}, {3, 1, W}}), std::invalid_argument);  // state twice
  EXPECT_THROW(DaeForm(system, {{1, 4, W}}), std::invalid_argument);             // out of range
  EXPECT_THROW(DaeForm(system, {{1, 1, 0.0}}), std::invalid_argument);           // no inertia
}

class Undisturbed : public testing::TestWithParam<bool> {};

// Without a step nothing moves, whether the start is taken as it stands or
// made consistent by IDACalcIC first.
TEST_P(Undisturbed, StaysAtTheSteadyState) {
  TwoBeds system;
  DaeForm dae(system, beds);
  const std::vector<double> steady = steadyState(system, 780);
  TransientOptions o;
  o.before = o.after = 780;
  o.until = 100;
  o.outputs = 10;
  o.relativeTolerance = 1e-8;
  o.computeInitial = GetParam();
  const TransientResult r = transient(dae, steady, o);
  ASSERT_TRUE(r.completed) << r.failure;
  ASSERT_EQ(r.states.size(), 11u);
  for (const auto& state : r.states)
    for (std::size_t j = 0; j < steady.size(); ++j) EXPECT_NEAR(state[j], steady[j], 1e-9 * steady[j]);
}

INSTANTIATE_TEST_SUITE_P(Dynamics, Undisturbed, testing::Bool(),
                         [](const auto& info) { return info.param ? "ConsistentByIDACalcIC" : "AsGiven"; });

// A step of the inlet temperature: the gas temperatures jump at once while
// the beds' do not; the unit then settles on the steady state that the
// algebraic solve gives for the new inlet, with IDA's figures in range.
TEST(Dynamics, AfterAStepSettlesOnTheNewSteadyState) {
  TwoBeds system;
  DaeForm dae(system, beds);
  const std::vector<double> before = steadyState(system, 780), after = steadyState(system, 790);
  TransientOptions o;
  o.before = 780;
  o.after = 790;
  o.until = 200;
  o.outputs = 50;
  o.relativeTolerance = 1e-8;
  const TransientResult r = transient(dae, before, o);
  ASSERT_TRUE(r.completed) << r.failure;
  ASSERT_EQ(r.times.size(), 51u);
  EXPECT_EQ(r.times.back(), 200.0);

  const std::vector<double>& initial = r.states.front();
  EXPECT_EQ(initial[1], before[1]);
  EXPECT_EQ(initial[3], before[3]);
  EXPECT_GT(initial[0] - before[0], 5.0) << "the gas follows the inlet at once";
  std::vector<double> g(4);
  dae.residuals(initial.data(), r.initialRate.data(), 790, g.data());
  for (double gi : g) EXPECT_NEAR(gi, 0.0, 1e-6);
  EXPECT_GT(r.initialRate[1], 0.0) << "the first bed starts to warm";

  for (std::size_t j = 0; j < after.size(); ++j) EXPECT_NEAR(r.states.back()[j], after[j], 1e-6 * after[j]);
  EXPECT_GT(std::abs(r.states[5][3] - after[3]), 1e-3) << "still moving early on";

  const TransientStatistics& s = r.statistics;
  EXPECT_GT(s.steps, 10);
  EXPECT_GE(s.minOrder, 1);
  EXPECT_LE(s.maxOrder, 5);
  EXPECT_GT(s.maxOrder, 1) << "a smooth settling lets the order rise";
  EXPECT_GT(s.minStep, 0.0);
  EXPECT_LE(s.maxStep, o.until);
  EXPECT_GT(s.jacobianEvaluations, 0);
  EXPECT_LT(s.jacobianEvaluations, s.steps) << "the iteration matrix is reused across steps";
  EXPECT_GE(s.nonlinearIterations, s.steps);
}

// A transient takes its analysis from the process's store, where the steady
// solve of the same pattern (or the transient before) put it: a second
// transient analyses nothing, and gives the same answer.
TEST(Dynamics, ASecondTransientOfTheSystemAnalysesNothing) {
  sparse::forgetSharedAnalyses();
  TwoBeds system;
  DaeForm dae(system, beds);
  const std::vector<double> before = steadyState(system, 780);
  TransientOptions o;
  o.before = 780;
  o.after = 790;
  o.until = 20;
  o.outputs = 5;
  const TransientResult first = transient(dae, before, o), second = transient(dae, before, o);
  ASSERT_TRUE(first.completed && second.completed);
  EXPECT_LE(first.statistics.analyses, 1);
  EXPECT_EQ(second.statistics.analyses, 0);
  EXPECT_EQ(second.states.back(), first.states.back());
}

}  // namespace
}  // namespace reformer::studies
