// Plants far from the built-in case, each solved from scratch by
// `reformer-host solve` as a user runs it: every row must end with exit 0, a
// converged solve at the row's own numbers and every reactor cooling the
// gas. Each variation of the case is combined with both ends of the inlet
// temperatures' range; a row is one line of the table below.
#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace reformer::host {
namespace {

namespace fs = std::filesystem;

struct Variation {
  std::string name;
  std::function<void(data::Case&)> change;
  std::string arguments;  // more of the solve command's options
};

// R1's inlet at `bar`, the feed half a bar above it and the separator 3 bar
// below: the whole loop moved together.
std::function<void(data::Case&)> loopPressure(double bar) {
  return [bar](data::Case& c) {
    c.inletPressure = bar;
    c.feedPressure = bar + 0.5;
    c.separatorPressure = bar - 3.0;
  };
}

// The feed's lumps weighted by factor^(carbon number - 8), then brought back to a sum of 1.
std::function<void(data::Case&)> feedShifted(double factor) {
  return [factor](data::Case& c) {
    double sum = 0;
    for (std::size_t i = 0; i < c.feed.size(); ++i) {
      c.feed[i] *= std::pow(factor, data::network().species[i].carbon - 8);
      sum += c.feed[i];
    }
    for (double& x : c.feed) x /= sum;
  };
}

const std::vector<Variation>& variations() {
  static const std::vector<Variation> table = {
      {"Pressure8bar", loopPressure(8), ""},
      {"Pressure10bar", loopPressure(10), ""},
      {"Pressure20bar", loopPressure(20), ""},
      {"Pressure25bar", loopPressure(25), ""},
      {"Pressure30bar", loopPressure(30), ""},
      {"HydrogenRatio3", [](data::Case& c) { c.h2HcRatio = 3; }, ""},
      {"HydrogenRatio8", [](data::Case& c) { c.h2HcRatio = 8; }, ""},
      {"HalfTheCatalyst", [](data::Case& c) { c.catalyst *= 0.5; }, ""},
      {"TwiceTheCatalyst", [](data::Case& c) { c.catalyst *= 2; }, ""},
      {"LighterFeed", feedShifted(0.6), ""},
      {"HeavierFeed", feedShifted(1.6), ""},
      {"Tanks4", {}, "--tanks 4"},
      {"Tanks80", {}, "--tanks 80"},
      {"Collocation3x3", {}, "--bed collocation:3x3:3"},
      {"Collocation4x3", {}, "--bed collocation:4x3:4"},
      {"Collocation8x3", {}, "--bed collocation:8x3:2"},
      // At 803 K neither direct start solves this one: the solve reaches it from the built-in case's numbers.
      {"HydrogenRatio3TwiceTheCatalyst", [](data::Case& c) { c.h2HcRatio = 3; c.catalyst *= 2; }, ""},
  };
  return table;
}

struct Row {
  std::string name;
  double inletTemperature;  // K, of all three reactors
  Variation variation;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<Row> rows() {
  std::vector<Row> out;
  for (double T : {753.0, 763.0, 773.0, 783.0, 793.0}) out.push_back({"Inlet" + std::to_string(int(T)) + "K", T, {}});
  for (const Variation& v : variations())
    for (double T : {743.0, 803.0}) out.push_back({v.name + "At" + std::to_string(int(T)) + "K", T, v});
  return out;
}

std::string hostProgram() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "reformer-host").string();
}

class HardCase : public testing::TestWithParam<Row> {};

TEST_P(HardCase, SolvesFromScratch) {
  const Row& row = GetParam();
  data::Case c = data::builtinCase();
  c.name = row.name;
  c.inletTemperature = {row.inletTemperature, row.inletTemperature, row.inletTemperature};
  if (row.variation.change) row.variation.change(c);
  const fs::path dir = fs::temp_directory_path() / ("reformer-host-hard-" + row.name + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "case.json") << data::caseToJson(c);
  const std::string command = "'" + hostProgram() + "' solve --quiet --case '" + (dir / "case.json").string() +
                              "' --out '" + (dir / "out").string() + "' " + row.variation.arguments + " 2>&1";
  const auto started = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string output;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int status = ::pclose(pipe);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("%s: %.2f s\n", row.name.c_str(), seconds);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;

  const nlohmann::json results = nlohmann::json::parse(std::ifstream(dir / "out" / "results.json"));
  EXPECT_TRUE(results.at("solve").at("converged").get<bool>());
  for (const nlohmann::json& r : results.at("reactors")) {
    EXPECT_EQ(r.at("inlet T").get<double>(), row.inletTemperature) << r.at("name");
    EXPECT_LT(r.at("outlet T").get<double>(), row.inletTemperature) << r.at("name");
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Starts, HardCase, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace reformer::host
