// reformer-check, run as a user runs it: on the built library, on libraries
// broken on purpose, and on case files that cannot be used.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string output;  // standard output and standard error
};

ToolRun run(const std::string& arguments) {
  const std::string command = std::string("'") + REFORMER_CHECK_TOOL + "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot run " + command};
  std::string output;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Files of one test process, removed when it ends.
struct ScratchDirectory {
  fs::path path = fs::temp_directory_path() / ("reformer-check-test-" + std::to_string(::getpid()));
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

fs::path scratch(const std::string& name) {
  static ScratchDirectory dir;
  fs::create_directories(dir.path);
  return dir.path / name;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json sampleCase() { return json::parse(readFile(REFORMER_SAMPLE_CASE_FILE)); }

TEST(CheckTool, PassesOnTheBuiltLibrary) {
  const fs::path report = scratch("pass.json");
  const ToolRun r = run("check --json '" + report.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  const json j = json::parse(readFile(report));
  EXPECT_TRUE(j["passed"].get<bool>());
  for (const json& row : j["rows"]) EXPECT_NE(row["status"], "FAIL") << row.dump();
}

TEST(CheckTool, NamesTheEntryPointAndTheEntryOfAWrongJacobianValue) {
  const fs::path report = scratch("broken.json");
  const ToolRun r = run(std::string("check --lib '") + REFORMER_BROKEN_JACOBIAN_LIBRARY + "' --json '" +
                    report.string() + "'");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("QX_KIRNOX_UKINCEQN J: entry 1 (equation 1, x(121) copy): J gives 1.75"),
            std::string::npos)
      << r.output;
  const json j = json::parse(readFile(report));
  for (const json& row : j["rows"])
    if (row["entry"] == "QX_KIRNOX_UKINCEQN" && row["mode"] == "J") {
      EXPECT_EQ(row["status"], "FAIL");
    }
}

struct Unloadable {
  const char* name;
  std::string library;
  std::string message;
};
void PrintTo(const Unloadable& u, std::ostream* os) { *os << u.name; }

class LibraryThatCannotBeChecked : public ::testing::TestWithParam<Unloadable> {};

TEST_P(LibraryThatCannotBeChecked, GivesOneLineNamingWhatIsWrong) {
  const ToolRun r = run("check --lib '" + GetParam().library + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryThatCannotBeChecked,
    ::testing::Values(Unloadable{"missing_export", REFORMER_MISSING_EXPORT_LIBRARY, "missing entry point TST"},
                      Unloadable{"extra_export", REFORMER_EXTRA_EXPORT_LIBRARY,
                                 "unexpected export REFORMER_DEBUG_HOOK"},
                      Unloadable{"no_file", "/nonexistent/libreformer.so", "cannot load /nonexistent/libreformer.so"},
                      Unloadable{"not_a_library", REFORMER_SAMPLE_CASE_FILE, "invalid ELF header"}),
    [](const ::testing::TestParamInfo<Unloadable>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::function<std::string()> text;
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string edited(const std::function<void(json&)>& edit) {
  json c = sampleCase();
  edit(c);
  return c.dump();
}

class CaseThatCannotBeUsed : public ::testing::TestWithParam<BadCase> {};

TEST_P(CaseThatCannotBeUsed, GivesOneLineNamingTheField) {
  const fs::path file = scratch(std::string(GetParam().name) + ".json");
  std::ofstream(file) << GetParam().text();
  for (const std::string& command : {std::string("check"), std::string("eval --entry TST --mode 2")}) {
    const ToolRun r = run(command + " --case '" + file.string() + "'");
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseThatCannotBeUsed,
    ::testing::Values(
        BadCase{"truncated", [] { return sampleCase().dump().substr(0, 200); }, "malformed JSON"},
        BadCase{"not_an_object", [] { return std::string("[1, 2]"); }, "(top level): expected an object"},
        BadCase{"no_descriptor", [] { return edited([](json& c) { c.erase("descriptor"); }); },
                "missing field \"descriptor\""},
        BadCase{"short_descriptor", [] { return edited([](json& c) { c["descriptor"].erase(11); }); },
                "descriptor: expected the 12 words"},
        BadCase{"value_outside_x", [] { return edited([](json& c) { c["x"]["at"]["999"] = 1.0; }); },
                "x.at.999: position x(999) lies outside x(1..170)"},
        BadCase{"block_outside_x", [] { return edited([](json& c) { c["descriptor"][6] = 165; }); },
                "g(1..8) (word 7) ends at x(172) lies outside x(1..170)"},
        BadCase{"product_outside_x",
                [] { return edited([](json& c) { c["reactions"][0]["products"][1] = 200; }); },
                "reactions[0]: species 200 stands at x(210) lies outside"},
        BadCase{"exponent_missing",
                [] { return edited([](json& c) { c["reactions"][0]["exponents"].erase(0); }); },
                "reactions[0]: \"exponents\" needs one exponent per entry"},
        BadCase{"type_out_of_range", [] { return edited([](json& c) { c["reactions"][2]["type"] = 11; }); },
                "reactions[2].type: a reaction type is 1 to 10"},
        BadCase{"type_not_integer", [] { return edited([](json& c) { c["reactions"][2]["type"] = "one"; }); },
                "reactions[2].type: expected an integer"},
        BadCase{"calculator_too_short",
                [] { return edited([](json& c) { c["calculators"]["TST"]["x"]["size"] = 40; }); },
                "calculators.TST.x.size: TST reads 42 variables"},
        BadCase{"unknown_calculator",
                [] { return edited([](json& c) { c["calculators"]["FOO"] = json::object(); }); },
                "no calculator named \"FOO\""}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(CheckTool, ShipsTheBuiltInSampleCaseAndEvaluatesEveryReaction) {
  const ToolRun builtIn = run("eval --entry QX_KIRNOX_UKINRATE --mode R --json -");
  const ToolRun shipped = run(std::string("eval --entry QX_KIRNOX_UKINRATE --mode R --json - --case '") +
                          REFORMER_SAMPLE_CASE_FILE + "'");
  ASSERT_EQ(builtIn.status, 0) << builtIn.output;
  const std::size_t start = builtIn.output.find("{\n");
  ASSERT_NE(start, std::string::npos) << builtIn.output;
  const json j = json::parse(builtIn.output.substr(start));
  const json sample = sampleCase();
  const json& reactions = sample["reactions"];
  ASSERT_EQ(j["results"].size(), reactions.size());
  std::set<int64_t> types;
  for (std::size_t i = 0; i < reactions.size(); ++i) {
    types.insert(reactions[i]["type"].get<int64_t>());
    EXPECT_TRUE(j["results"][i]["rate"].is_number_float()) << j["results"][i].dump();
    EXPECT_EQ(j["results"][i]["count"], 0);
  }
  EXPECT_EQ(types.size(), 10u);
  EXPECT_EQ(shipped.output.substr(shipped.output.find("{\n")), builtIn.output.substr(start));
}

TEST(CheckTool, WritesTheHostCallsAndTheSparsityPictures) {
  const fs::path trace = scratch("trace.txt"), spy = scratch("spy");
  run("check --timing 0.001 --trace '" + trace.string() + "' --spy '" + spy.string() + "'");
  const std::string lines = readFile(trace);
  EXPECT_NE(lines.find("QX_KIRNOX_UKINRATE reaction 1 (type 1, reverse layout, two products) R\tHOST_EXTPOW\tbase="),
            std::string::npos);
  EXPECT_NE(lines.find("LTENDC frame: initialisation 11 (mode 1, refused)\tHOST_MODLINIT\tword=11 name=\"RFCHECK\""),
            std::string::npos);
  for (const char* entry : {"QX_KIRNOX_UKINRATE", "QX_KIRNOX_UKINGEQN", "QX_KIRNOX_UKINCEQN", "QX_KIRNOX_UKINREQN"})
    EXPECT_EQ(readFile(spy / (std::string(entry) + ".svg")).rfind("<svg", 0), 0u) << entry;
}

TEST(CheckTool, PrintsTheProjectVersion) {
  const ToolRun r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string("reformer-check ") + REFORMER_VERSION + "\n");
}

}  // namespace
