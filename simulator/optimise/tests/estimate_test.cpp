// The estimator on consecutive reactions in a stirred tank, whose solution
// and sensitivities are known in closed form.
#include "estimate.hpp"
#include "measurements.hpp"
#include "small_models.hpp"

#include <gtest/gtest.h>

#include <random>

namespace reformer::optimise {
namespace {

using namespace testing::chain;

// sigma is the standard deviation of the noise on A and B. The ratio measurement uses five times
// as much, 0.02.
constexpr double trueK1 = 0.8, trueK2 = 0.3, sigma = 0.004;

// Builds two measurements per experiment, A then B, and the ratio last. The tests rely on this
// order when they pair fits with data by index or take the last fit as the ratio. The seed has no
// effect when noise is false.
std::vector<Measurement> plantData(unsigned seed, bool noise) {
  const std::vector<double> x = solved(trueK1, trueK2);
  std::mt19937 random(seed);
  std::normal_distribution<double> error(0.0, sigma);
  Model model;
  std::vector<Measurement> data;
  for (int e = 0; e < experiments; ++e)
    for (int64_t column : {a(e), b(e)}) {
      const std::string quantity = model.columnName(column);
      data.push_back({"AI-" + quantity, x[column] + (noise ? error(random) : 0.0), sigma, quantity});
    }
  // The ratio is no column of the model, so its quantity name has to match the key that fit()
  // registers. Its noise is scaled by the same factor as its stated sigma, which keeps the
  // weighting consistent with the data.
  data.push_back({"LAB-BA", x[b(2)] / x[a(2)] + (noise ? 5 * error(random) : 0.0), 5 * sigma, "B/A[2]"});
  return data;
}

// A quantity that is a function of columns: B over A in the third run.
Function ratio() {
  Function f;
  f.name = "B/A[2]";
  f.columns = {a(2), b(2)};
  f.value = [](const double* x) { return x[b(2)] / x[a(2)]; };
  // The gradient has one entry per listed column, in the order of f.columns, while x is indexed by
  // the model's full column numbering. Reordering the columns means reordering g.
  f.gradient = [](const double* x, double* g) {
    g[0] = -x[b(2)] / (x[a(2)] * x[a(2)]);
    g[1] = 1.0 / x[a(2)];
  };
  return f;
}

// Starts 30 % away from the true rate coefficients.
EstimationProblem fit(Model& model, std::vector<Measurement> data) {
  // The problem keeps a pointer to the model, so the caller's model must outlive it. The start is
  // the closed-form solution at k1 = 1.04 and k2 = 0.21, so the concentrations agree with the
  // shifted coefficients. Results come back in the order of the parameters given here, k1 first.
  EstimationProblem p;
  p.model = &model;
  p.parameters = {k1, k2};
  p.measurements = std::move(data);
  p.quantities = {{"B/A[2]", ratio()}};
  p.start = solved(1.3 * trueK1, 0.7 * trueK2);
  return p;
}

TEST(Estimate, ZeroNoiseRecoversTheParametersFromThirtyPercentAway) {
  Model model;
  const EstimationResult r = estimate(fit(model, plantData(0, false)));
  ASSERT_TRUE(r.nlp.success) << r.nlp.statusName;
  ASSERT_EQ(r.parameters.size(), 2u);
  EXPECT_EQ(r.parameters[0].name, "k1");
  // Dividing by the true value makes the bound relative, so it is equally strict for both
  // coefficients.
  EXPECT_NEAR(r.parameters[0].value / trueK1, 1.0, 1e-6);
  EXPECT_NEAR(r.parameters[1].value / trueK2, 1.0, 1e-6);
  ASSERT_EQ(r.fits.size(), 7u);
  for (const MeasurementFit& f : r.fits) EXPECT_NEAR(f.residual, 0.0, 1e-3) << f.name;
  // The ratio is checked again in its own units: with its sigma of 0.02, a residual of 1e-3 would
  // still allow an error of 2e-5.
  EXPECT_NEAR(r.fits.back().fitted, r.fits.back().measured, 1e-6);
  EXPECT_TRUE(r.identifiable);
}

// Wrong sensitivities (a sign slip in -J^-1 dF/dtheta, a column mixed up)
// show against differences of the closed-form solution, and so does a
// covariance that is not (S^T W S)^-1.
TEST(Estimate, SensitivitiesAndCovarianceMatchTheClosedForm) {
  Model model;
  const EstimationProblem problem = fit(model, plantData(0, false));
  // The sensitivities are taken at the true solution without a fit. The noise-free fit further
  // down ends at the same point, which is why its covariance can be compared with one built from
  // these differences.
  const Sensitivities s = sensitivities(problem, solved(trueK1, trueK2));
  const std::vector<Function> measured = measuredQuantities(problem);
  const std::size_t n = measured.size();
  ASSERT_EQ(s.rows, n);
  ASSERT_EQ(s.columns, 2u);
  double h[2][2] = {{0, 0}, {0, 0}};
  // Stored by rows: measurement i and parameter q sit at i * 2 + q.
  std::vector<double> d(2 * n);
  for (std::size_t q = 0; q < 2; ++q) {
    const double step = 1e-6;
    const std::vector<double> up = q == 0 ? solved(trueK1 + step, trueK2) : solved(trueK1, trueK2 + step);
    const std::vector<double> down = q == 0 ? solved(trueK1 - step, trueK2) : solved(trueK1, trueK2 - step);
    for (std::size_t i = 0; i < n; ++i) {
      // A central difference with only one coefficient moved. With a step of 1e-6 the truncation
      // error is of the order of 1e-12 and the rounding error about 1e-10, both below the 1e-8
      // tolerance.
      d[i * 2 + q] = (measured[i].value(up.data()) - measured[i].value(down.data())) / (2 * step);
      EXPECT_NEAR(s.at(i, q), d[i * 2 + q], 1e-8 * (1 + std::abs(d[i * 2 + q])))
          << problem.measurements[i].quantity << " / k" << q + 1;
    }
  }
  // Sums S^T W S with weights 1 / sigma^2, using the differenced sensitivities rather than the
  // estimator's own, so an error in those can't cancel out. The 2x2 inverse is then written out by
  // hand.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t q = 0; q < 2; ++q)
      for (std::size_t r = 0; r < 2; ++r)
        h[q][r] += d[i * 2 + q] * d[i * 2 + r] / (problem.measurements[i].sigma * problem.measurements[i].sigma);
  const double det = h[0][0] * h[1][1] - h[0][1] * h[1][0];
  const double cov[2][2] = {{h[1][1] / det, -h[0][1] / det}, {-h[1][0] / det, h[0][0] / det}};

  const EstimationResult r = estimate(problem);
  ASSERT_TRUE(r.nlp.success);
  for (std::size_t q = 0; q < 2; ++q)
    for (std::size_t c = 0; c < 2; ++c)
      EXPECT_NEAR(r.covariance[q * 2 + c] / cov[q][c], 1.0, 1e-5) << q << "," << c;
  EXPECT_NEAR(r.parameters[0].standardError, std::sqrt(cov[0][0]), 1e-6 * std::sqrt(cov[0][0]));
  EXPECT_DOUBLE_EQ(r.correlation[0], 1.0);
  // Entry 1 is the off-diagonal one, between k1 and k2.
  EXPECT_NEAR(r.correlation[1], cov[0][1] / std::sqrt(cov[0][0] * cov[1][1]), 1e-5);
}

// With noise, each estimate lies within three of its standard errors, and
// the residuals are reported in units of sigma.
TEST(Estimate, SeededNoiseGivesEstimatesWithinThreeStandardErrors) {
  // Fixed seeds make the runs repeatable with a given standard library; std::normal_distribution
  // may produce other values with another one.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    Model model;
    const std::vector<Measurement> data = plantData(seed, true);
    const EstimationResult r = estimate(fit(model, data));
    ASSERT_TRUE(r.nlp.success) << "seed " << seed;
    const double truth[2] = {trueK1, trueK2};
    for (std::size_t q = 0; q < 2; ++q) {
      EXPECT_GT(r.parameters[q].standardError, 0.0);
      EXPECT_LT(std::abs(r.parameters[q].value - truth[q]), 3 * r.parameters[q].standardError)
          << "seed " << seed << " " << r.parameters[q].name;
    }
    double chi = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Pins the sign and scale of a residual: measured minus fitted, over sigma. It also requires
      // the fits to keep the order of the data.
      EXPECT_DOUBLE_EQ(r.fits[i].residual, (data[i].value - r.fits[i].fitted) / data[i].sigma);
      chi += r.fits[i].residual * r.fits[i].residual;
    }
    EXPECT_DOUBLE_EQ(r.chiSquare, chi);
    // Seven measurements less two fitted parameters.
    EXPECT_EQ(r.degreesOfFreedom, 5);
  }
}

// Where Ipopt's own test is out of reach (a tolerance of 1e-14), the
// estimator's stationarity test ends the fit: within a small fraction of a
// standard error of the fit to Ipopt's tolerance, at the very point Ipopt
// was at when the test passed (the current iterate unscaled and sorted back
// over the columns, held ones included).
TEST(Estimate, StationarityTestEndsTheFitAtTheOptimumIpoptIsStillPolishing) {
  Model model;
  const EstimationProblem problem = fit(model, plantData(1, true));
  const EstimationResult tight = estimate(problem);
  ASSERT_TRUE(tight.nlp.success) << tight.nlp.statusName;
  EXPECT_NE(tight.nlp.stoppedBy.find("Ipopt's optimality test"), std::string::npos) << tight.nlp.stoppedBy;

  Options unreachable;
  unreachable.tolerance = 1e-14;
  unreachable.acceptableTolerance = 1e-14;
  std::vector<double> seen;
  unreachable.onIteration = [&seen](const Iteration&, const std::vector<double>& x) {
    seen = x;
    return std::string();
  };
  const EstimationResult r = estimate(problem, unreachable, {1e-3});
  ASSERT_TRUE(r.nlp.success) << r.nlp.statusName;
  EXPECT_EQ(r.nlp.statusName, "User_Requested_Stop");
  EXPECT_EQ(r.nlp.stoppedBy.rfind("the estimator's stationarity test", 0), 0u) << r.nlp.stoppedBy;
  EXPECT_LT(r.nlp.iterations, unreachable.maxIterations);
  EXPECT_EQ(seen, r.nlp.x);
  for (std::size_t q = 0; q < 2; ++q)
    EXPECT_LT(std::abs(r.parameters[q].value - tight.parameters[q].value), 5e-3 * tight.parameters[q].standardError)
        << r.parameters[q].name;
}

// `parse` refuses `text` with a message holding `message`.
template <class Parse>
void expectRefused(Parse parse, const std::string& text, const std::string& message) {
  try {
    parse(text, "plant.json");
    ADD_FAILURE() << text << " was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
  }
}

// A measurement the model cannot depend on is refused before any solve,
// by its name: one that names no variable, and one on a held quantity.
TEST(Estimate, MeasurementTheModelCannotDependOnIsRefusedByName) {
  // The value and sigma of the added measurement are ordinary, which leaves its quantity as the
  // reason for the refusal.
  for (const char* quantity : {"no.such.quantity", "tau[1]"}) {
    Model model;
    std::vector<Measurement> data = plantData(0, false);
    data.push_back({"XI-9", 1.0, 0.1, quantity});
    try {
      estimate(fit(model, data));
      ADD_FAILURE() << quantity << " was accepted";
    } catch (const RefusedMeasurement& refused) {
      // The exception carries the measurement's name as a field, while the quantity has to appear
      // in the message text.
      EXPECT_EQ(refused.name, "XI-9");
      EXPECT_NE(std::string(refused.what()).find(quantity), std::string::npos) << refused.what();
    }
  }
}

TEST(Measurements, SampleFileLoadsAndFaultyEntriesAreNamed) {
  const auto sample = loadMeasurements(REFORMER_OPTIMISE_DIR "/measurements.sample.json");
  ASSERT_FALSE(sample.empty());
  for (const Measurement& m : sample) EXPECT_GT(m.sigma, 0.0) << m.name;

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"measurements":[{"name":"T1","quantity":"R1.out.T","value":700}]})", "(T1): needs a numeric sigma"},
      {R"({"measurements":[{"name":"T1","quantity":"R1.out.T","value":700,"sigma":0}]})", "(T1): sigma must be positive"},
      {R"({"measurements":[{"name":"T1","quantity":"x","value":1,"sigma":1},{"name":"T1","quantity":"y","value":1,"sigma":1}]})",
       "measurements[1] (T1): name given twice"},
      {R"({"measurements":[{"name":"T1","quantity":"x","value":1,"sigam":1}]})", "unknown field \"sigam\""},
      {R"({"measurements":[{"name":"T1","value":1,"sigma":1}]})", "(T1): needs the model quantity"},
      {R"({"measurements":[]})", "none given"},
  };
  for (const Case& c : cases) expectRefused(parseMeasurements, c.text, c.message);
}

// A campaign's runs: each with its name, its changes to the case (kept as
// given, for the case's reader) and its measurements; a file of one run
// without runs reads as one run; what the reader refuses it names.
TEST(Measurements, CampaignRunsAreReadWithTheirChangesAndFaultyRunsAreNamed) {
  const Campaign c = parseCampaign(
      R"({"per_run": ["RON bias"], "runs": [
           {"name": "A", "measurements": [{"name": "T1", "quantity": "R1 outlet T", "value": 700, "sigma": 1}]},
           {"name": "B", "case": {"feed": {"rate_kmol_h": 595}},
            "measurements": [{"name": "T1", "quantity": "R1 outlet T", "value": 705, "sigma": 1}]}]})",
      "plant.json");
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.perRun, std::vector<std::string>{"RON bias"});
  EXPECT_EQ(c.runs[0].caseChanges, "{}");
  EXPECT_EQ(c.runs[1].name, "B");
  EXPECT_EQ(c.runs[1].caseChanges, R"({"feed":{"rate_kmol_h":595}})");
  EXPECT_EQ(c.runs[1].measurements[0].value, 705.0);
  const Campaign one = loadCampaign(REFORMER_OPTIMISE_DIR "/measurements.sample.json");
  ASSERT_EQ(one.runs.size(), 1u);
  EXPECT_EQ(one.runs[0].measurements.size(), loadMeasurements(REFORMER_OPTIMISE_DIR "/measurements.sample.json").size());

  const char* const m = R"("measurements": [{"name": "T1", "quantity": "x", "value": 1, "sigma": 1}])";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {std::string("{") + m + R"(, "runs": []})", "needs either runs or measurements"},
      {R"({"runs": [{)" + std::string(m) + "}]}", "runs[0]: needs a name"},
      {R"({"runs": [{"name": "A", )" + std::string(m) + R"(}, {"name": "A", )" + m + "}]}", "runs[1] (A): name given twice"},
      {R"({"runs": [{"name": "A", "case": 3, )" + std::string(m) + "}]}", "(A).case: must be an object"},
      {R"({"runs": [{"name": "A", "conditions": {}, )" + std::string(m) + "}]}", "unknown field \"conditions\""},
      {R"({"per_run": "RON bias", "runs": [{"name": "A", )" + std::string(m) + "}]}", "per_run: must be a list"},
      {R"({"runs": [{"name": "A"}]})", "missing runs[0] (A).measurements"},
  };
  for (const Case& c : cases) expectRefused(parseCampaign, c.text, c.message);
}

}  // namespace
}  // namespace reformer::optimise
