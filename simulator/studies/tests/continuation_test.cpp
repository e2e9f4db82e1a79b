// Sweeps on a small system whose solution curve is known:
//   x0² - λ = 0,  x1² + x0·x1 - 2λ = 0,  exp(x2) - x0 - x1 = 0,
// so x0 = x1 = √λ and x2 = ln(2√λ), with a turning point at λ = 0 where
// the branch x0 > 0 ends.
#include "continuation.hpp"
#include "sparse/klu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace reformer::studies {
namespace {

class SquareRoots : public ParameterisedSystem {
 public:
  // The first unknown is x0 / `unit`: a unit far from 1 makes the system
  // badly scaled in its columns, as unknowns in mixed units are.
  explicit SquareRoots(bool analyticParameterDerivative, double unit = 1.0)
      : analytic_(analyticParameterDerivative), unit_(unit) {
    pattern_.rows = pattern_.columns = 3;
    pattern_.columnStart = {0, 3, 5, 6};
    pattern_.rowIndex = {0, 1, 2, 1, 2, 2};
  }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* u, double lambda, double* f) override {
    const double x[] = {unit_ * u[0], u[1], u[2]};
    f[0] = x[0] * x[0] - lambda;
    f[1] = x[1] * x[1] + x[0] * x[1] - 2 * lambda;
    f[2] = std::exp(x[2]) - x[0] - x[1];
  }
  void jacobian(const double* u, double, double* v) override {
    const double x[] = {unit_ * u[0], u[1], u[2]};
    v[0] = unit_ * (2 * x[0]), v[1] = unit_ * x[1], v[2] = -unit_;
    v[3] = 2 * x[1] + x[0], v[4] = -1;
    v[5] = std::exp(x[2]);
  }
  bool parameterDerivative(const double*, double, double* dfdl) override {
    if (!analytic_) return false;
    dfdl[0] = -1, dfdl[1] = -2, dfdl[2] = 0;
    return true;
  }
  bool positive(int64_t column) const override { return column < 2; }
  double typical(int64_t column) const override { return column == 0 ? 1.0 / unit_ : 1.0; }

 private:
  bool analytic_;
  double unit_;
  sparse::Csc pattern_;
};

const std::vector<double> start{1.5, 0.5, 0.0};

SweepOptions options(double from, double to, int steps, Predictor predictor = Predictor::Tangent) {
  SweepOptions o;
  o.from = from, o.to = to, o.steps = steps, o.predictor = predictor;
  return o;
}

struct CurveCase {
  const char* name;
  bool analytic;
  Predictor predictor;
};
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class KnownCurve : public testing::TestWithParam<CurveCase> {};

// Every grid value is reported, converged, at exactly its value, on the curve.
TEST_P(KnownCurve, EveryGridPointLiesOnTheCurve) {
  SquareRoots system(GetParam().analytic);
  const SweepOptions o = options(1.0, 4.0, 12, GetParam().predictor);
  const SweepResult r = sweep(system, start, o);
  ASSERT_TRUE(r.complete);
  EXPECT_TRUE(r.failures.empty());
  ASSERT_EQ(r.points.size(), 13u);
  for (int k = 0; k <= 12; ++k) {
    const SweepPoint& p = r.points[static_cast<std::size_t>(k)];
    EXPECT_EQ(p.lambda, o.from + (o.to - o.from) * k / 12);
    ASSERT_TRUE(p.converged && p.onGrid);
    const double root = std::sqrt(p.lambda);
    EXPECT_NEAR(p.x[0], root, 1e-9);
    EXPECT_NEAR(p.x[1], root, 1e-9);
    EXPECT_NEAR(p.x[2], std::log(2 * root), 1e-9);
  }
  EXPECT_EQ(r.points.back().lambda, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, KnownCurve,
                         testing::Values(CurveCase{"AnalyticTangent", true, Predictor::Tangent},
                                         CurveCase{"DifferencedTangent", false, Predictor::Tangent},
                                         CurveCase{"NoPredictor", true, Predictor::Previous}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tangent must actually predict: fewer Newton iterations than starting
// each point from the last solution, and it must come from the
// factorisation in hand, so one symbolic analysis serves the whole sweep.
// A cold sweep's solvers, one per point, share one analysis too.
TEST(Continuation, TangentSavesNewtonIterationsOnOneAnalysis) {
  SquareRoots system(true);
  sparse::forgetSharedAnalyses();
  const SweepResult tangent = sweep(system, start, options(1.0, 4.0, 12, Predictor::Tangent));
  const SweepResult previous = sweep(system, start, options(1.0, 4.0, 12, Predictor::Previous));
  ASSERT_TRUE(tangent.complete && previous.complete);
  EXPECT_LT(tangent.iterations(), previous.iterations());
  for (std::size_t k = 1; k < tangent.points.size(); ++k) {
    EXPECT_LE(tangent.points[k].newton.iterations, previous.points[k].newton.iterations) << k;
    EXPECT_LT(tangent.points[k].newton.initialNorm, previous.points[k].newton.initialNorm) << k;
  }
  EXPECT_EQ(tangent.analyses, 1);
  EXPECT_EQ(previous.analyses, 0);  // the tangent sweep's
  sparse::forgetSharedAnalyses();
  const SweepResult cold = coldSweep(system, start, options(1.0, 4.0, 12));
  EXPECT_EQ(cold.analyses, 1);
  EXPECT_GT(cold.iterations(), tangent.iterations());
}

std::string readAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  return text;
}

// Past the turning point there is no solution: the step is halved, each
// failure is kept and printed, and the grid values beyond are listed as not
// reached; nothing is skipped silently and the sweep is not complete.
TEST(Continuation, TurningPointHalvesTheStepAndReportsEveryFailure) {
  SquareRoots system(true);
  SweepOptions o = options(1.0, -1.2, 4);
  o.maxHalvings = 6;
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  Progress progress(log, o.steps + 1, "sweep", Progress::Style::Lines);
  o.progress = &progress;
  const SweepResult r = sweep(system, start, o);
  const std::string text = readAll(log);
  std::fclose(log);

  EXPECT_FALSE(r.complete);
  ASSERT_GE(r.failures.size(), 7u);  // at least one per halving, and the last straw
  for (const SweepFailure& f : r.failures) {
    EXPECT_LT(f.lambda, 0.0) << "only values past the turning point fail";
    EXPECT_FALSE(f.newton.failure.empty());
  }
  // 1 and 0.45 converge; -0.1, -0.65 and -1.2 are reported as not reached.
  std::vector<double> reached, missed;
  for (const SweepPoint& p : r.points) {
    if (p.converged) {
      EXPECT_GT(p.lambda, 0.0);
      EXPECT_NEAR(p.x[0], std::sqrt(p.lambda), 1e-9);
      if (p.onGrid) reached.push_back(p.lambda);
    } else {
      EXPECT_EQ(p.newton.failure, "not reached");
      missed.push_back(p.lambda);
    }
  }
  EXPECT_EQ(reached, (std::vector<double>{1.0, o.from + (o.to - o.from) * 1 / 4}));
  EXPECT_EQ(missed, (std::vector<double>{gridValue(o, 2), gridValue(o, 3), -1.2}));
  EXPECT_GT(r.points.size(), reached.size() + missed.size()) << "halved steps leave intermediate points";

  EXPECT_NE(text.find("point 2/5"), std::string::npos) << text;
  EXPECT_NE(text.find("halving the step"), std::string::npos) << text;
  EXPECT_NE(text.find("stopped"), std::string::npos) << text;
}

// A step too long for Newton's iteration budget is halved until it
// converges; the step then grows back and the sweep ends on its grid.
TEST(Continuation, HalvedStepRecoversAndReachesTheGrid) {
  SquareRoots system(true);
  SweepOptions o = options(1.0, 100.0, 1);
  o.newton.maxIterations = 4;
  sparse::forgetSharedAnalyses();
  const SweepResult r = sweep(system, {1.0, 1.0, std::log(2.0)}, o);
  ASSERT_TRUE(r.complete);
  EXPECT_FALSE(r.failures.empty());
  ASSERT_GT(r.points.size(), 2u);
  EXPECT_FALSE(r.points[1].onGrid);
  EXPECT_GT(r.points[1].retries, 0);
  EXPECT_TRUE(r.points.back().onGrid);
  EXPECT_EQ(r.points.back().lambda, 100.0);
  EXPECT_NEAR(r.points.back().x[0], 10.0, 1e-9);
  EXPECT_EQ(r.analyses, 1);
}

// The results table carries every point, and NaN where a point has no solution.
TEST(Continuation, TableHasARowPerPointWithStatus) {
  SquareRoots system(true);
  SweepOptions o = options(1.0, -1.2, 4);
  o.maxHalvings = 2;
  const SweepResult r = sweep(system, start, o);
  const Table t = sweepTable(r, {"lambda", "-"}, {{{"x0", "-"}, 0}});
  ASSERT_EQ(t.rows().size(), r.points.size());
  const std::vector<double> x0 = t.numbers("x0");
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    EXPECT_EQ(std::get<std::string>(t.rows()[i][t.index("status")]),
              r.points[i].converged ? "converged" : "not reached");
    EXPECT_EQ(std::isnan(x0[i]), !r.points[i].converged);
  }
}

}  // namespace
}  // namespace reformer::studies
