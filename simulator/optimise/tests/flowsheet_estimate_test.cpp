// The estimate command on the reference host's flowsheet (built-in case,
// three tanks per reactor) against plant data made by the flowsheet itself at
// known tuning inputs: the fit must give those inputs back.
#include "command_common.hpp"
#include "optimise_commands.hpp"
#include "predict_command.hpp"
#include "small_models.hpp"

#include <host/model_library.hpp>
#include <report/quantities.hpp>
#include <report/results.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace reformer::optimise {
namespace {

constexpr int kTanks = 3;
const std::vector<std::string> kFit{"dehydrogenation", "hydrocracking", "RON bias"};
// Log factors on the two families' rate coefficients, and an octane bias.
const std::vector<double> kTruth{0.25, -0.4, 0.8};

struct Instrument {
  const char* name;
  const char* quantity;
  double sigma;
};
// What a plant test run reads: the reactors' outlet temperatures, the
// reformate's yield and octane, the recycle gas's purity.
constexpr Instrument kInstruments[] = {
    {"TI-R1", "R1 outlet T", 1.0},  {"TI-R2", "R2 outlet T", 1.0}, {"TI-R3", "R3 outlet T", 1.0},
    {"LAB-LV", "C5+ LV %", 0.3},   {"LAB-RON", "C5+ RON", 0.2},   {"AI-H2", "recycle H2 purity", 0.3},
};

host::Flowsheet& freshSheet(std::unique_ptr<host::Flowsheet>& holder) {
  static const host::data::Case c = host::data::builtinCase();
  holder = std::make_unique<host::Flowsheet>(c, kTanks, host::modelLibrary());
  return *holder;
}

// The measured quantities of the flowsheet solved at the known tuning inputs.
const std::vector<double>& plantValues() {
  static const std::vector<double> values = [] {
    std::unique_ptr<host::Flowsheet> holder;
    host::Flowsheet& sheet = freshSheet(holder);
    if (!host::solveFlowsheet(sheet, {}).solve.converged) throw std::runtime_error("the base case does not converge");
    TunedFlowsheet tuned = tunedFlowsheet(sheet, kFit);
    const host::SolveResult s = solveAtTuning(tuned, kTruth);
    if (!s.converged) throw std::runtime_error("no solution at the known tuning inputs");
    const std::vector<double> x = tuned.model->gather();
    std::vector<double> out;
    for (const Instrument& i : kInstruments) out.push_back(tuned.quantities.at(i.quantity).value(x.data()));
    return out;
  }();
  return values;
}

// Writes the measurement file (noise of each instrument's sigma, seeded) and
// fits from 30 % away from the known values; returns estimate.json.
nlohmann::json fitted(const std::string& name, bool noise, unsigned seed, const EstimateSettings& base = {}) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("reformer-estimate-test-" + name)).string();
  std::filesystem::create_directories(dir);
  std::mt19937 random(seed);
  std::normal_distribution<double> unit(0.0, 1.0);
  nlohmann::json data;
  data["description"] = "made by the flowsheet at known tuning inputs";
  for (std::size_t k = 0; k < std::size(kInstruments); ++k) {
    const Instrument& i = kInstruments[k];
    const double value = plantValues()[k] + (noise ? i.sigma * unit(random) : 0.0);
    data["measurements"].push_back({{"name", i.name}, {"quantity", i.quantity}, {"value", value}, {"sigma", i.sigma}});
  }
  std::ofstream(dir + "/plant.json") << data.dump(2) << "\n";

  EstimateSettings settings = base;
  settings.dataFile = dir + "/plant.json";
  settings.fit = kFit;
  settings.start = {1.3 * kTruth[0], 0.7 * kTruth[1], 1.3 * kTruth[2]};
  std::unique_ptr<host::Flowsheet> holder;
  const int code = runEstimate(freshSheet(holder), settings, dir, true);
  std::ifstream in(dir + "/estimate.json");
  nlohmann::json j = nlohmann::json::parse(in);
  EXPECT_EQ(code, 0) << name << ": " << j["status"];
  return j;
}

// The tuning inputs as the host's solver takes them (the BlockModel's
// blocks with the offsets as data) against the estimator's equations: the
// host's solution at given inputs zeroes the BlockModel's residuals there,
// each family's log factor moves every rate coefficient of the family by its
// value and no other, and the RON bias moves C5+ RON by its value (nothing
// downstream reads the octane). An offset with the wrong sign, on the wrong
// row or on the wrong reaction shows here; the fits below make their data
// and fit it through the same offsets, and would not see it.
TEST(FlowsheetEstimate, TuningInputsShiftWhatTheyMoveByTheirValue) {
  std::unique_ptr<host::Flowsheet> holder;
  host::Flowsheet& sheet = freshSheet(holder);
  ASSERT_TRUE(host::solveFlowsheet(sheet, {}).solve.converged);
  TunedFlowsheet tuned = tunedFlowsheet(sheet, kFit);
  const host::Model& m = sheet.model();
  const std::vector<double> base = m.x();
  const double baseRon = tuned.quantities.at("C5+ RON").value(tuned.model->gather().data());
  ASSERT_TRUE(solveAtTuning(tuned, kTruth).converged);

  const std::vector<double> x = tuned.model->gather();
  std::vector<double> f(static_cast<std::size_t>(tuned.model->rows()));
  tuned.model->residuals(x.data(), f.data());
  for (std::size_t i = 0; i < f.size(); ++i)  // the host's tolerance is 1e-9 on the same scaled residuals
    ASSERT_LT(std::abs(f[i]) / tuned.model->rowTypical(static_cast<int64_t>(i)), 1e-6)
        << tuned.model->rowName(static_cast<int64_t>(i));

  const auto& reactions = host::data::network().reactions;
  int shifted[2] = {0, 0};
  for (std::size_t j = 0; j < reactions.size(); ++j) {
    const int64_t v = sheet.logFactors[j];
    const double moved = m[v] - base[static_cast<std::size_t>(v)];
    const host::data::Family family = reactions[j].family;
    // The log factors are the calculator's results from case data: exact
    // but for the solve's rounding.
    const double expected = family == host::data::Family::Dehydrogenation ? kTruth[0]
                            : family == host::data::Family::Hydrocracking  ? kTruth[1]
                                                                           : 0.0;
    EXPECT_NEAR(moved, expected, 1e-9) << m.info(v).name;
    if (family == host::data::Family::Dehydrogenation) ++shifted[0];
    if (family == host::data::Family::Hydrocracking) ++shifted[1];
  }
  EXPECT_GT(shifted[0], 0);
  EXPECT_GT(shifted[1], 0);
  // RON moves by its bias and by what the two rate factors change in the
  // reformate, so the bias's own shift is checked, against a solve
  // with the bias alone.
  ASSERT_TRUE(solveAtTuning(tuned, {0.0, 0.0, kTruth[2]}).converged);
  EXPECT_NEAR(tuned.quantities.at("C5+ RON").value(tuned.model->gather().data()) - baseRon, kTruth[2], 1e-9);
}

// LTENDC's position factors are fitted as the model's own data: a fit's
// value solves to the flowsheet of a case that holds that value.
TEST(FlowsheetEstimate, PositionFactorIsTheCasesValue) {
  host::data::Case changed = host::data::builtinCase();
  changed.ltendcFactors[1] = 1.4;
  host::Flowsheet reference(changed, kTanks, host::modelLibrary());
  ASSERT_TRUE(host::solveFlowsheet(reference, {}).solve.converged);

  std::unique_ptr<host::Flowsheet> holder;
  host::Flowsheet& sheet = freshSheet(holder);
  ASSERT_TRUE(host::solveFlowsheet(sheet, {}).solve.converged);
  const double baseYield = host::summarise(sheet).c5plusLv;
  TunedFlowsheet tuned = tunedFlowsheet(sheet, {"LTENDC position factor 2"});
  ASSERT_EQ(tuned.model->columnName(tuned.parameters[0]), "LTENDC.position factor[2]");
  ASSERT_TRUE(solveAtTuning(tuned, {1.4}).converged);
  const host::Model& m = sheet.model();
  const host::Model& r = reference.model();
  ASSERT_EQ(m.size(), r.size());
  double worst = 0;
  std::string where;
  for (int64_t v = 0; v < m.size(); ++v) {
    const double d = std::abs(m[v] - r[v]) / std::max(std::abs(r[v]), m.info(v).typical);
    if (d > worst) worst = d, where = m.info(v).name;
  }
  EXPECT_LT(worst, 1e-7) << where;  // two Newton solves to 1e-9 from different starts
  EXPECT_GT(std::abs(host::summarise(sheet).c5plusLv - baseYield), 1e-3) << "the factor moves the yield";
}

// The acceptable tolerance goes to Ipopt as a number: as text, printed
// with six decimals, 1e-7 would become "0.000000", and left out, Ipopt
// would stop at its own 1e-6. On the valley, whose strict
// tolerance (1e-20) lies beyond the 35 iterations allowed, Ipopt stops at the
// acceptable level once 15 iterates in a row (Ipopt's acceptable_iter) lie
// within the acceptable tolerance: within 1e-7 from about the 16th iterate,
// so it stops near the 30th; within 1e-11 only from about the 26th, too late
// for the limit, so it runs to the limit (and with 1e-6 it would stop).
TEST(FlowsheetEstimate, AcceptableToleranceReachesIpoptAsANumber) {
  const struct {
    double acceptable;
    bool stops;
  } cases[] = {{1e-7, true}, {1e-11, false}};
  for (const auto& k : cases) {
    EstimateSettings settings;
    settings.tolerance = 1e-20;
    settings.maxIterations = 35;
    settings.acceptableTolerance = k.acceptable;
    testing::HandModel model = testing::valley::model();
    Problem problem;
    problem.model = &model;
    problem.objective = testing::valley::objective();
    problem.start = {1.0, 1.0};
    const Result r = solve(problem, estimationOptions(settings, true));
    ASSERT_FALSE(r.history.empty()) << k.acceptable << ": " << r.statusName;
    if (k.stops) {
      EXPECT_EQ(r.statusName, "Solved_To_Acceptable_Level") << k.acceptable;
      EXPECT_LT(r.iterations, settings.maxIterations) << k.acceptable;
      EXPECT_LE(r.history.back().infeasibility, k.acceptable);
      EXPECT_GT(r.history.back().infeasibility, settings.tolerance) << "the strict tolerance is out of reach";
    } else {
      EXPECT_EQ(r.statusName, "Maximum_Iterations_Exceeded") << k.acceptable;
      EXPECT_EQ(r.iterations, settings.maxIterations) << k.acceptable;
    }
  }
}

// One name for each quantity: every quantity of the summary has its unit,
// every product results.json writes is one of them, and each is accepted
// as a measurement's quantity; a name that is none of them is refused with
// the nearest names listed.
TEST(FlowsheetEstimate, MeasurementsNameTheSummarysQuantitiesAndAnUnknownNameListsTheNearest) {
  std::unique_ptr<host::Flowsheet> holder;
  host::Flowsheet& sheet = freshSheet(holder);
  const host::RunResult run = host::solveFlowsheet(sheet, {});
  ASSERT_TRUE(run.solve.converged);
  TunedFlowsheet tuned = tunedFlowsheet(sheet, kFit);
  std::vector<std::string> names;
  const host::SummaryQuantities summary = host::summaryQuantities(sheet);
  for (const host::Quantity* q : host::listed(summary)) {
    EXPECT_NE(host::unitOf(q->name), "") << q->name;
    names.push_back(q->name);
    EXPECT_NO_THROW(checkQuantityNames(tuned, {{"tag", 1.0, 1.0, q->name}}, "plant.json")) << q->name;
  }
  const nlohmann::json results = host::resultsJson(sheet, host::summarise(sheet), run);  // outlives the loop
  for (const auto& [name, value] : results["products"].items())
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  struct Refused {
    const char* quantity;
    const char* nearest;
  };
  for (const Refused& c : {Refused{"recycle H2 mol %", "\"recycle H2 purity\""},
                           Refused{"c5+ ron", "\"C5+ RON\""}, Refused{"R2 outlet temperature", "\"R2 outlet T\""}}) {
    try {
      checkQuantityNames(tuned, {{"AI-7", 1.0, 1.0, c.quantity}}, "plant.json");
      ADD_FAILURE() << c.quantity << " was accepted";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(std::string("plant.json: measurement AI-7: no quantity named \"") + c.quantity, 0), 0u)
          << what;
      EXPECT_NE(what.find(std::string("(nearest: ") + c.nearest), std::string::npos) << what;
    }
  }
}

// A run's changes reach its case and nothing else does; a run without
// changes is the case itself; a key the case does not know is refused
// naming the file and the run.
TEST(FlowsheetEstimate, ARunsChangesReachItsCaseAndAnUnknownKeyIsRefusedNamingTheRun) {
  const host::data::Case& base = host::data::builtinCase();
  EXPECT_EQ(host::data::caseToJson(runCase(base, {"A", "{}", {}}, "plant.json")), host::data::caseToJson(base));
  const host::data::Case b =
      runCase(base, {"B", R"({"feed": {"rate_kmol_h": 595}, "reactors": {"time_on_stream_h": 2220}})", {}}, "plant.json");
  EXPECT_EQ(b.feedRate, 595.0);
  EXPECT_EQ(b.timeOnStream, 2220.0);
  EXPECT_EQ(b.inletTemperature, base.inletTemperature);
  EXPECT_EQ(b.feed, base.feed);
  try {
    runCase(base, {"B", R"({"feed": {"rate_t_h": 80}})", {}}, "plant.json");
    ADD_FAILURE() << "rate_t_h was accepted";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("plant.json: run B: ", 0), 0u) << what;
    EXPECT_NE(what.find("rate_t_h"), std::string::npos) << what;
  }
}

// The history grows row by row in history.partial.csv while the run goes,
// so that an interrupted run leaves its rows; the end writes history.csv
// whole and removes the partial file.
TEST(FlowsheetEstimate, HistoryIsAppendedAsTheRunGoes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reformer-estimate-history-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto lines = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::vector<Iteration> history{{0, false, 9.5, 1e-3, 2.0, 1e-4, 0.1, 1.0}, {1, false, 2.25, 1e-9, 0.5, 1e-4, 0.02, 1.0}};
  {
    GrowingHistory growing(dir.string(), "weighted squared residuals", "test");
    for (const Iteration& it : history) growing.add(it);
    const std::vector<std::string> partial = lines(dir / "history.partial.csv");
    ASSERT_EQ(partial.size(), 3u);
    EXPECT_EQ(partial[2].rfind("1,0,2.25,", 0), 0u) << partial[2];
    EXPECT_FALSE(std::filesystem::exists(dir / "history.csv"));
    growing.finish(history);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "history.partial.csv"));
  EXPECT_EQ(lines(dir / "history.csv").size(), 3u);
}

// Two runs whose octane bias drifts (0.8 in A, -0.4 in B, 1500 h and 10 K
// apart), fitted together with the bias per run: without noise the shared
// factors and each run's bias come back, on 2 x 6 - (2 + 2) degrees of
// freedom; a prediction takes the bias at its mean over the runs, with the
// covariance of that mean. A tie on the wrong column, a per-run input
// shared, or a run's evaluation at another run's time on stream misses the
// truth here.
TEST(FlowsheetEstimate, ARunsOwnBiasIsFittedPerRunBesideTheSharedFactors) {
  const char* const changes[] = {"{}", R"({"reactors": {"inlet_temperature_K": [783.15, 783.15, 783.15],
                                                        "time_on_stream_h": 2220}})"};
  const double bias[] = {0.8, -0.4};
  nlohmann::json file{{"per_run", {"RON bias"}}};
  for (std::size_t r = 0; r < 2; ++r) {
    const optimise::Run run{r == 0 ? "A" : "B", changes[r], {}};
    host::Flowsheet plant(runCase(host::data::builtinCase(), run, "plant"), kTanks, host::modelLibrary());
    ASSERT_TRUE(host::solveFlowsheet(plant, {}).solve.converged);
    TunedFlowsheet tuned = tunedFlowsheet(plant, kFit);
    ASSERT_TRUE(solveAtTuning(tuned, {kTruth[0], kTruth[1], bias[r]}).converged);
    const std::vector<double> x = tuned.model->gather();
    nlohmann::json entry{{"name", run.name}, {"case", nlohmann::json::parse(run.caseChanges)}};
    for (const Instrument& i : kInstruments)
      entry["measurements"].push_back({{"name", i.name}, {"quantity", i.quantity},
                                       {"value", tuned.quantities.at(i.quantity).value(x.data())}, {"sigma", i.sigma}});
    file["runs"].push_back(entry);
  }
  const std::string dir = (std::filesystem::temp_directory_path() / "reformer-estimate-test-per-run").string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/plant.json") << file.dump(2) << "\n";
  EstimateSettings settings;
  settings.dataFile = dir + "/plant.json";
  settings.fit = kFit;
  std::unique_ptr<host::Flowsheet> holder;
  ASSERT_EQ(runEstimate(freshSheet(holder), settings, dir, true), 0);
  nlohmann::json j;
  std::ifstream(dir + "/estimate.json") >> j;
  EXPECT_EQ(j["degrees of freedom"], 2 * std::size(kInstruments) - 4);
  const std::vector<std::pair<std::string, double>> truth{{"tuning.ln factor[dehydrogenation]", kTruth[0]},
                                                          {"tuning.ln factor[hydrocracking]", kTruth[1]},
                                                          {"A: tuning.RON bias", bias[0]},
                                                          {"B: tuning.RON bias", bias[1]}};
  ASSERT_EQ(j["parameters"].size(), truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k) {
    const nlohmann::json& p = j["parameters"][k];
    EXPECT_EQ(p["name"], truth[k].first);
    EXPECT_LT(std::abs(p["value"].get<double>() - truth[k].second), 0.01 * p["standard error"].get<double>())
        << truth[k].first << " " << p["value"];
  }

  const FitInputs inputs = readFitInputs(dir + "/estimate.json");
  ASSERT_EQ(inputs.names, kFit);
  const std::vector<double> c = j["covariance"].get<std::vector<double>>();
  EXPECT_DOUBLE_EQ(inputs.values[2], 0.5 * (j["parameters"][2]["value"].get<double>() + j["parameters"][3]["value"].get<double>()));
  EXPECT_NEAR(inputs.covariance[2 * 3 + 2], 0.25 * (c[2 * 4 + 2] + 2 * c[2 * 4 + 3] + c[3 * 4 + 3]), 1e-15);
  EXPECT_NEAR(inputs.covariance[0 * 3 + 2], 0.5 * (c[0 * 4 + 2] + c[0 * 4 + 3]), 1e-15);
  EXPECT_EQ(inputs.covariance[0], c[0]);
}

// The decay law's three parameters, fitted as they stand, are what the
// library's activity g(1) = p(25) + p(26) exp(-p(27) Z) reads in every tank:
// the host solved at other values gives that activity at the case's time on
// stream.
TEST(FlowsheetEstimate, TheDecayLawsParametersReachTheCatalystsActivity) {
  std::unique_ptr<host::Flowsheet> holder;
  host::Flowsheet& sheet = freshSheet(holder);
  ASSERT_TRUE(host::solveFlowsheet(sheet, {}).solve.converged);
  TunedFlowsheet tuned = tunedFlowsheet(sheet, {"decay floor", "decay amplitude", "decay rate"});
  const double floor = 0.3, amplitude = 0.6, rate = 4e-4;
  ASSERT_TRUE(solveAtTuning(tuned, {floor, amplitude, rate}).converged);
  const double activity = floor + amplitude * std::exp(-rate * sheet.caseData().timeOnStream);
  for (const host::Reactor& r : sheet.reactors)
    for (const host::Tank& t : r.tanks) EXPECT_NEAR(sheet.model()[t.wide], activity, 1e-12) << r.name;
}

// Without noise the known inputs are the exact optimum, with zero residuals:
// the equations' multipliers vanish there, so the calculators' differenced
// Jacobians do not enter Ipopt's stationarity and a tight tolerance is
// reached (Solve_Succeeded, not the acceptable level). 1e-10 on the scaled
// gradient leaves each input about 1e-10 from the truth (relative); 1e-6 is
// the bound with room for the host's own solve tolerance (1e-9 scaled) in
// the synthetic data (made by the host's solver, the fit by Ipopt on the
// same equations). A derived quantity's gradient, an offset's Jacobian entry
// that disagrees with its residual, or scaling that stalls Ipopt ends the
// fit elsewhere.
TEST(FlowsheetEstimate, ZeroNoiseRecoversTheKnownTuningInputs) {
  EstimateSettings settings;
  settings.tolerance = 1e-10;
  settings.stepTolerance = 0;  // Ipopt's own test, at that tolerance
  const nlohmann::json j = fitted("exact", false, 0, settings);
  EXPECT_EQ(j["status"], "Solve_Succeeded");
  ASSERT_EQ(j["parameters"].size(), kTruth.size());
  for (std::size_t k = 0; k < kTruth.size(); ++k)
    EXPECT_NEAR(j["parameters"][k]["value"].get<double>() / kTruth[k], 1.0, 1e-6) << j["parameters"][k]["name"];
  // Follows from the bound: each residual is below 1e-5 sigma.
  EXPECT_LT(j["chi-square"].get<double>(), 1e-10);
}

// With each instrument's noise (seeded), each estimate lies within three of
// its standard errors (Gauss-Newton, from the sensitivities at the optimum):
// a covariance too small by a factor, or a fit that stops short, fails here.
TEST(FlowsheetEstimate, SeededNoiseGivesEstimatesWithinThreeStandardErrors) {
  for (unsigned seed : {11u, 12u, 13u}) {
    const nlohmann::json j = fitted("noise-" + std::to_string(seed), true, seed);
    ASSERT_TRUE(j["identifiable"].get<bool>()) << "seed " << seed;
    EXPECT_EQ(j["degrees of freedom"], 3);
    for (std::size_t k = 0; k < kTruth.size(); ++k) {
      const double value = j["parameters"][k]["value"], se = j["parameters"][k]["standard error"];
      EXPECT_GT(se, 0.0);
      EXPECT_LT(std::abs(value - kTruth[k]), 3 * se) << "seed " << seed << " " << j["parameters"][k]["name"];
    }
  }
}

}  // namespace
}  // namespace reformer::optimise
