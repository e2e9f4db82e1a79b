// The optimiser on a one-bed model whose optimum is known in closed form.
#include "differences.hpp"
#include "nlp.hpp"
#include "small_models.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace reformer::optimise {
namespace {

using namespace testing::bed;
using testing::HandModel;

constexpr double wallLimit = 2.6, cokeBudget = 0.4;

// Coke laid down grows with the rate and the severity.
Function coke() {
  Function f;
  f.name = "coke";
  f.columns = {k, u};
  f.value = [](const double* x) { return 0.02 * x[k] * x[u]; };
  f.gradient = [](const double* x, double* g) {
    g[0] = 0.02 * x[u];
    g[1] = 0.02 * x[k];
  };
  return f;
}

// Most yield at an octane target, within a wall limit and a coke budget;
// severity and pressure are the decisions.
Problem bedProblem(EquationModel& model, double octaneTarget, std::vector<double> start) {
  Problem problem;
  problem.model = &model;
  problem.objective = columnValue("yield", y);
  problem.maximise = true;
  problem.constraints = {{columnValue("RON", q), {octaneTarget, unbounded}},
                   {columnValue("tube wall", w), {-unbounded, wallLimit}},
                   {coke(), {-unbounded, cokeBudget}}};
  problem.ranges = {{u, {0.5, 2.0}}, {p, {1.0, 4.0}}};
  problem.start = std::move(start);
  return problem;
}

struct Optimum {
  double c, u, p, y;
};
Optimum expected(double target) {
  const double conversion = (target - 80.0) / 20.0;
  return {conversion, 1.0 + std::log(2.0 * conversion / (1.0 - conversion)) / 2.0, 2.0,
          1.0 - 0.4 * conversion * conversion};
}

const Limit* find(const std::vector<Limit>& limits, const std::string& name) {
  for (const Limit& l : limits)
    if (l.name == name) return &l;
  return nullptr;
}

// A sign slip in the multipliers, a wrong gradient or a stop short of the
// optimum shows as a KKT residual, a wrong point or a wrong relaxation value.
TEST(Optimise, OptimumMeetsKktBeatsTheBaseCaseAndPricesTheActiveConstraint) {
  HandModel model = testing::bed::model();
  const std::vector<double> base = solved(1.5, 1.0);
  const Problem problem = bedProblem(model, 92.0, base);
  const Result r = solve(problem);
  ASSERT_TRUE(r.success) << r.statusName;
  const Kkt check = kkt(problem, r);
  EXPECT_LT(check.stationarity, 1e-6) << check.worstStationarity;
  // Ipopt relaxes bounds by 1e-8 of their size: the octane sits that far inside.
  EXPECT_LT(check.feasibility, 1e-8 * 100.0);
  EXPECT_LT(check.complementarity, 1e-7);
  EXPECT_GT(r.objective, base[y] + 0.1);

  const Optimum o = expected(92.0);
  EXPECT_NEAR(r.x[c], o.c, 1e-7);
  EXPECT_NEAR(r.x[u], o.u, 1e-6);
  EXPECT_NEAR(r.x[p], o.p, 1e-6);
  EXPECT_NEAR(r.objective, o.y, 1e-7);

  // Lowering the octane target by one raises the yield by 0.8 c / 20.
  const Limit* ron = find(r.active, "RON");
  ASSERT_NE(ron, nullptr);
  EXPECT_FALSE(ron->upper);
  EXPECT_NEAR(ron->relaxationValue, 0.8 * o.c / 20.0, 1e-6);
  EXPECT_EQ(find(r.active, "tube wall"), nullptr);
  EXPECT_EQ(find(r.active, "coke"), nullptr);

  ASSERT_FALSE(r.history.empty());
  EXPECT_EQ(static_cast<int>(r.history.size()), r.iterations + 1);
  EXPECT_NEAR(r.history.back().objective, r.objective, 1e-8);
}

// A start-dependent answer (a stop at a non-optimal point, state kept
// between solves) shows as two different optima.
TEST(Optimise, TwoStartsReachTheSameOptimum) {
  HandModel model = testing::bed::model();
  std::vector<double> inconsistent(count, 1.0);
  inconsistent[u] = 1.9;
  inconsistent[p] = 3.5;
  const Result a = solve(bedProblem(model, 92.0, solved(1.2, 1.5)));
  const Result b = solve(bedProblem(model, 92.0, inconsistent));
  ASSERT_TRUE(a.success && b.success) << a.statusName << " " << b.statusName;
  for (int64_t j = 0; j < count; ++j) EXPECT_NEAR(a.x[j], b.x[j], 1e-6) << model.columnName(j);
  EXPECT_NEAR(a.objective, b.objective, 1e-6);
}

// A constraint bound read on the wrong side, or ignored, breaks the
// yield-octane trade-off. (Above 94 the severity reaches its bound.)
TEST(Optimise, RaisingTheOctaneTargetLowersTheYield) {
  HandModel model = testing::bed::model();
  double previous = 2.0;
  for (double target : {84.0, 86.0, 88.0, 90.0, 92.0, 94.0}) {
    const Result r = solve(bedProblem(model, target, solved(1.5, 1.0)));
    ASSERT_TRUE(r.success) << "target " << target << ": " << r.statusName;
    EXPECT_LT(r.objective, previous - 1e-3) << "target " << target;
    EXPECT_NEAR(r.objective, expected(target).y, 1e-7) << "target " << target;
    previous = r.objective;
  }
}

// The Jacobian Ipopt receives, against central differences of what it
// receives: each fault is found at its entry, by name.
TEST(Optimise, ConstraintJacobianAgreesWithDifferencesEntryByEntry) {
  struct Case {
    Fault fault;
    const char* row;
    const char* column;
    bool inStructure;
  };
  for (const Case& t : {Case{Fault::None, "", "", true}, Case{Fault::WrongSign, "conversion", "k", true},
                        Case{Fault::MissingEntry, "yield", "p", false}}) {
    HandModel model = testing::bed::model(t.fault);
    const Problem problem = bedProblem(model, 92.0, solved(1.5, 1.3));
    const JacobianAudit audit = auditJacobian(problem, problem.start);
    EXPECT_GT(audit.entries, 12);
    if (t.fault == Fault::None) {
      EXPECT_TRUE(audit.mismatches.empty()) << audit.mismatches.front().row << " / "
                                            << audit.mismatches.front().column;
      continue;
    }
    ASSERT_EQ(audit.mismatches.size(), 1u) << t.row;
    EXPECT_EQ(audit.mismatches[0].row, t.row);
    EXPECT_EQ(audit.mismatches[0].column, t.column);
    EXPECT_EQ(audit.mismatches[0].inStructure, t.inStructure);
  }
}

// The differenced baseline: a colouring that lets two columns sharing a row
// into one colour, or a wrong step, shows as entries off the analytic ones;
// on the optimum it must agree with the analytic run.
TEST(Optimise, ColouredDifferencesMatchTheAnalyticJacobianAndOptimum) {
  HandModel model = testing::bed::model();
  ColouredDifferences differenced(model);
  EXPECT_LT(differenced.colours(), count);
  const std::vector<double> x = solved(1.4, 2.5);
  std::vector<double> analytic(static_cast<std::size_t>(model.pattern().nonZeros())), fd(analytic.size());
  model.jacobian(x.data(), analytic.data());
  differenced.jacobian(x.data(), fd.data());
  for (std::size_t s = 0; s < fd.size(); ++s) EXPECT_NEAR(fd[s], analytic[s], 1e-6 * (1 + std::abs(analytic[s]))) << s;
  EXPECT_EQ(differenced.residualEvaluations(), differenced.colours() + 1);

  const Result a = solve(bedProblem(model, 92.0, solved(1.5, 1.0)));
  const Result d = solve(bedProblem(differenced, 92.0, solved(1.5, 1.0)));
  ASSERT_TRUE(a.success && d.success);
  EXPECT_NEAR(d.objective, a.objective, 1e-6);
}

// An octane target no operating point reaches: Ipopt's failure status, and
// the octane constraint named with its shortfall, the decisions pinned.
TEST(Optimise, InfeasibleTargetEndsWithStatusAndNamesTheBindingConstraint) {
  HandModel model = testing::bed::model();
  const Result r = solve(bedProblem(model, 99.0, solved(1.5, 1.0)));
  EXPECT_FALSE(r.success);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.statusName, "Infeasible_Problem_Detected");
  ASSERT_FALSE(r.binding.empty());
  EXPECT_EQ(r.binding[0].name, "RON");
  EXPECT_EQ(r.binding[0].kind, Limit::Kind::Constraint);
  // Best reachable: u and p at their limits, k = e^2, q = 80 + 20 k / (1 + k).
  const double best = 80.0 + 20.0 * std::exp(2.0) / (1.0 + std::exp(2.0));
  EXPECT_NEAR(r.binding[0].violation, 99.0 - best, 1e-5);
  const Limit* severity = find(r.binding, "u");
  const Limit* pressure = find(r.binding, "p");
  ASSERT_TRUE(severity && pressure);
  EXPECT_TRUE(severity->upper);
  EXPECT_FALSE(pressure->upper);
}

}  // namespace
}  // namespace reformer::optimise
