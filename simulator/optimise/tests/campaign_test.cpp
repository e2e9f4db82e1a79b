// A campaign made by the host itself: three test runs of the built-in unit at
// different inlet temperatures, feed rates and times on stream, the plant
// with hidden changes the model does not know of (the feed's C7 isomer and
// ring splits) and known factors on three rate families and the octane. Two
// runs are fitted together; the third is held out and predicted. Each draw
// of noise at the instruments' sigma is one whole fit (three tanks per
// reactor: about 20 s each).
#include "optimise_commands.hpp"
#include "predict_command.hpp"

#include <host/model_library.hpp>
#include <solve/start.hpp>

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace reformer::optimise {
namespace {

constexpr int kTanks = 3;
const std::vector<std::string> kFit{"dehydrogenation", "hydrocracking", "dehydrocyclisation", "RON bias"};
const std::vector<double> kTruth{0.2, -0.3, 0.15, 0.5};

struct Instrument {
  const char* name;
  const char* quantity;
  double sigma;
};
constexpr Instrument kInstruments[] = {
    {"TI-R1", "R1 outlet T", 1.0}, {"TI-R2", "R2 outlet T", 1.0},         {"TI-R3", "R3 outlet T", 1.0},
    {"LAB-LV", "C5+ LV %", 0.3},   {"LAB-RON", "C5+ RON", 0.2},           {"AI-H2", "recycle H2 purity", 0.3},
    {"LAB-H2", "H2 yield", 0.05},
};

// The runs as the unit's log has them: A at the case's conditions; B 10 K
// hotter, 15 % less feed, 1500 h later; C (held out) between them.
struct Conditions {
  const char* name;
  const char* changes;
};
const Conditions kRuns[] = {
    {"A", "{}"},
    {"B", R"({"reactors": {"inlet_temperature_K": [783.15, 783.15, 783.15], "time_on_stream_h": 2220},
              "feed": {"rate_kmol_h": 595}})"},
    {"C", R"({"reactors": {"inlet_temperature_K": [778.15, 778.15, 778.15], "time_on_stream_h": 1500},
              "feed": {"rate_kmol_h": 650}})"},
};
// What the plant's feed is and the case does not say: 0.3 mol % of the feed
// moved within C7 from singly to doubly branched paraffins and from six- to
// five-ring naphthenes (each carbon number's lump kept), about what a lab's
// isomer and ring splits leave open.
constexpr const char* kHiddenFeed =
    R"({"feed": {"composition": {"P1_7": 0.052, "P2_7": 0.028, "N5_7": 0.038, "N6_7": 0.047}}})";

// The instruments' true values in each run: the plant's case, solved by the
// host at the true factors.
const std::vector<std::vector<double>>& plantValues() {
  static const std::vector<std::vector<double>> values = [] {
    std::vector<std::vector<double>> out;
    for (const Conditions& run : kRuns) {
      const host::data::Case c = runCase(runCase(host::data::builtinCase(), {run.name, run.changes, {}}, "plant"),
                                         {run.name, kHiddenFeed, {}}, "plant");
      host::Flowsheet sheet(c, kTanks, host::modelLibrary());
      if (!host::solveFlowsheet(sheet, {}).solve.converged) throw std::runtime_error("the plant does not converge");
      TunedFlowsheet tuned = tunedFlowsheet(sheet, kFit);
      if (!solveAtTuning(tuned, kTruth).converged) throw std::runtime_error("no plant at the true factors");
      const std::vector<double> x = tuned.model->gather();
      out.emplace_back();
      for (const Instrument& i : kInstruments) out.back().push_back(tuned.quantities.at(i.quantity).value(x.data()));
    }
    return out;
  }();
  return values;
}

// The runs `first` to `last` with noise of one draw, as a measurement file.
std::string writeRuns(const std::string& path, std::size_t first, std::size_t last, std::mt19937& random) {
  std::normal_distribution<double> unit(0.0, 1.0);
  nlohmann::json file;
  for (std::size_t r = first; r <= last; ++r) {
    nlohmann::json run{{"name", kRuns[r].name}, {"case", nlohmann::json::parse(kRuns[r].changes)}};
    for (std::size_t k = 0; k < std::size(kInstruments); ++k) {
      const Instrument& i = kInstruments[k];
      run["measurements"].push_back({{"name", i.name}, {"quantity", i.quantity},
                                     {"value", plantValues()[r][k] + i.sigma * unit(random)}, {"sigma", i.sigma}});
    }
    file["runs"].push_back(run);
  }
  std::ofstream(path) << file.dump(2) << "\n";
  return path;
}

// Runs A and B fitted together recover every hidden factor within two
// standard errors, and the held-out run C's predictions fall within their
// 95 % intervals for at least 90 % of the quantities over the draws. A
// covariance that leaves out a run, a prediction's sigma without the
// inputs' share or with the wrong sensitivities, or a run's conditions not
// reaching its flowsheet fails here.
TEST(Campaign, TwoRunsFittedTogetherRecoverTheHiddenFactorsAndAHeldOutRunIsCovered) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reformer-campaign-test";
  std::filesystem::create_directories(dir);
  const host::data::Case& base = host::data::builtinCase();
  std::size_t predictions = 0, inside = 0;
  for (unsigned seed : {21u, 22u, 23u}) {
    std::mt19937 random(seed);
    EstimateSettings settings;
    settings.dataFile = writeRuns((dir / "fit.json").string(), 0, 1, random);
    settings.fit = kFit;
    host::Flowsheet sheet(base, kTanks, host::modelLibrary());
    ASSERT_EQ(runEstimate(sheet, settings, dir.string(), true), 0) << "seed " << seed;
    nlohmann::json fit;
    std::ifstream(dir / "estimate.json") >> fit;
    EXPECT_EQ(fit["degrees of freedom"], 2 * std::size(kInstruments) - kFit.size());
    for (std::size_t k = 0; k < kFit.size(); ++k) {
      const nlohmann::json& p = fit["parameters"][k];
      EXPECT_LT(std::abs(p["value"].get<double>() - kTruth[k]), 2 * p["standard error"].get<double>())
          << "seed " << seed << " " << p["name"] << " " << p["value"] << " +- " << p["standard error"];
    }

    const std::string heldOut = writeRuns((dir / "heldout.json").string(), 2, 2, random);
    const std::vector<Prediction> predicted =
        predict(sheet, readFitInputs((dir / "estimate.json").string()), loadCampaign(heldOut), heldOut, "", true);
    ASSERT_EQ(predicted.size(), std::size(kInstruments));
    for (const Prediction& p : predicted) {
      EXPECT_GT(p.parameterSigma, 0.0) << p.quantity;
      EXPECT_DOUBLE_EQ(p.total, std::sqrt(p.parameterSigma * p.parameterSigma + p.sigma * p.sigma)) << p.quantity;
      ++predictions;
      if (std::abs(p.z) <= kInterval) ++inside;
      else std::printf("seed %u: %s outside its interval, z = %.2f\n", seed, p.quantity.c_str(), p.z);
    }
  }
  std::printf("held-out run C: %zu of %zu predictions within their 95 %% intervals\n", inside, predictions);
  EXPECT_GE(static_cast<double>(inside), 0.9 * static_cast<double>(predictions));
}

}  // namespace
}  // namespace reformer::optimise
