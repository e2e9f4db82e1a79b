// reformer-host diagnose on the built-in case with two tanks per reactor and
// on a coarse collocation grid: the whole flowsheet as the diagnostics see
// it, and faults planted into it.
#include "diagnose/diagnose_command.hpp"
#include "host/model_library.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace reformer::host {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// At the solution the model's values are where every equation holds, so that
// what the analyses find is the model's and not the start's. One solved
// flowsheet per bed model.
class Diagnose : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::unique_ptr<Flowsheet>& sheet = sheets_[GetParam()];
    if (!sheet) {
      sheet = std::make_unique<Flowsheet>(data::builtinCase(), data::parseBed(GetParam()), modelLibrary());
      ASSERT_TRUE(solveFlowsheet(*sheet, RunOptions{}).solve.converged);
    }
    sheet_ = sheet.get();
  }
  static void TearDownTestSuite() { sheets_.clear(); }
  Model& model() { return sheet_->model(); }
  // The name of the first tank or point of reactor n (from 0) with `what` after it.
  std::string first(int n, const std::string& what) const {
    return sheet_->reactors[static_cast<std::size_t>(n)].tanks.front().name + what;
  }
  Flowsheet* sheet_ = nullptr;
  static std::map<std::string, std::unique_ptr<Flowsheet>> sheets_;
};
std::map<std::string, std::unique_ptr<Flowsheet>> Diagnose::sheets_;
INSTANTIATE_TEST_SUITE_P(Beds, Diagnose, ::testing::Values("tanks:2", "collocation:2x3:4"),
                         [](const auto& info) { return std::string(info.param).substr(0, info.param[0] == 't' ? 5 : 11); });

// The command's path: a square, structurally regular system whose
// factorisation is done, every entry of the pattern audited, the report
// named by block, tank and species in both renderings, and the model's values
// left bitwise as they were (the audit steps them and the units rescale them).
TEST_P(Diagnose, TheSolvedFlowsheetIsSquareRegularAndLeftAsFound) {
  DiagnoseOptions options;
  options.at = DiagnosePoint::Solution;
  const Diagnosis d = diagnoseFlowsheet(*sheet_, options);
  const std::vector<double> before = model().x();
  {
    const DiagnosticSystem system(model(), model().allBlocks());
    diagnostics::diagnose(system.system(), system.point(), flowsheetOptions());
  }
  ASSERT_EQ(std::memcmp(before.data(), model().x().data(), before.size() * sizeof(double)), 0);

  const diagnostics::Report& r = d.report;
  EXPECT_TRUE(d.converged);
  EXPECT_EQ(r.dof.value(), 0);
  EXPECT_EQ(r.structure.structuralRank, r.dof.equations);
  EXPECT_TRUE(r.structure.underColumns.empty() && r.structure.overRows.empty());
  EXPECT_TRUE(r.numerics.skipped.empty()) << r.numerics.skipped;
  EXPECT_FALSE(r.numerics.singularColumn);
  ASSERT_TRUE(r.numerics.condition && std::isfinite(*r.numerics.condition));
  ASSERT_TRUE(r.audit && r.audit->failure.empty()) << r.audit->failure;
  EXPECT_TRUE(r.audit->missing.empty());
  EXPECT_LT(r.audit->colours, r.audit->entries);

  const std::string text = toText(d);
  EXPECT_NE(text.find("Degrees of freedom: 0"), std::string::npos) << text;
  const nlohmann::json json = toJson(d);
  EXPECT_EQ(json["degrees_of_freedom"]["value"], 0);
  EXPECT_EQ(json["tanks"], data::parseBed(GetParam()).pointsPerReactor());
  EXPECT_TRUE(json["numerics"]["condition"].is_number());
  const DiagnosticSystem system(model(), model().allBlocks());
  for (const std::string& name : {first(1, ".balance[A_8]"), std::string("separator.equilibrium[H2]")})
    EXPECT_TRUE(contains(system.system().rowNames, name)) << name;
  for (const std::string& name : {first(2, ".c[N6_7]"), std::string("net gas.F[C3]"), std::string("p(14)")})
    EXPECT_TRUE(contains(system.system().columnNames, name)) << name;
}

// Each fault planted into the solved flowsheet is found and named: by the
// degrees of freedom and the Dulmage-Mendelsohn parts, by the near-parallel
// rows, or by the audit of the analytic entries against differences.
TEST_P(Diagnose, PlantedFaultsAreFoundAndNamed) {
  struct Case {
    const char* fault;
    PlantedFaults planted;
    int64_t dof;
    std::function<void(const DiagnosticSystem&)> found;
  };
  const std::string setPoint = "R1 inlet.H2/HC", recycle = "splitter.recycle fraction";
  const std::string energy = first(1, ".energy"), temperature = first(1, ".T");
  const std::vector<Case> cases = {
      {"a missing set point", {.dropRows = {setPoint}}, 1,
       [&](const DiagnosticSystem& s) {
         const auto st = diagnostics::structure(s.system());
         EXPECT_TRUE(contains(st.underColumns, recycle));
         EXPECT_FALSE(contains(st.underRows, setPoint));
       }},
      {"a duplicated equation", {.duplicateRows = {"mixer.total"}}, -1,
       [&](const DiagnosticSystem& s) {
         const auto st = diagnostics::structure(s.system());
         EXPECT_TRUE(contains(st.overRows, "mixer.total") && contains(st.overRows, "mixer.total (copy)"));
         const auto n = diagnostics::numerics(s.system(), s.point(), flowsheetOptions());
         ASSERT_EQ(n.parallelRows.size(), 1u);
         EXPECT_EQ(n.parallelRows[0].cosine, 1.0);
         EXPECT_TRUE(n.parallelRows[0].first == "mixer.total" || n.parallelRows[0].second == "mixer.total");
       }},
      {"a parameter made unknown", {.freeVariables = {"p(14)"}}, 1,
       [&](const DiagnosticSystem& s) {
         EXPECT_TRUE(contains(diagnostics::structure(s.system()).underColumns, "p(14)"));
       }},
      {"a wrong Jacobian sign in a host equation", {.flippedSigns = {{energy, temperature}}}, 0,
       [&](const DiagnosticSystem& s) {
         const auto a = diagnostics::audit(s.system(), s.point(), flowsheetOptions());
         const auto entry = std::find_if(a.worst.begin(), a.worst.begin() + std::min<int64_t>(a.flagged, 20),
                                         [&](const diagnostics::AuditEntry& e) {
                                           return e.row == energy && e.column == temperature;
                                         });
         ASSERT_NE(entry, a.worst.begin() + std::min<int64_t>(a.flagged, 20)) << "not flagged";
         EXPECT_NEAR(entry->analytic, -entry->difference, 1e-6 * std::abs(entry->difference));
         EXPECT_NEAR(entry->error, 2.0, 1e-6);
       }},
  };
  {
    const DiagnosticSystem clean(model(), model().allBlocks());
    const auto baseline = diagnostics::audit(clean.system(), clean.point(), flowsheetOptions());
    for (const diagnostics::AuditEntry& e : baseline.worst)
      ASSERT_FALSE(e.row == energy && e.column == temperature && e.error > 1e-4) << "flagged before planting";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const DiagnosticSystem s(model(), model().allBlocks(), c.planted);
    EXPECT_EQ(diagnostics::degreesOfFreedom(s.system()).value(), c.dof);
    c.found(s);
  }
  // A fault named wrongly is an error, never a test that passes on nothing.
  EXPECT_THROW(DiagnosticSystem(model(), model().allBlocks(), {.dropRows = {"R1 inlet.H2/HC2"}}),
               std::invalid_argument);
  EXPECT_THROW(DiagnosticSystem(model(), model().allBlocks(), {.flippedSigns = {{setPoint, "p(14)"}}}),
               std::invalid_argument);
}

}  // namespace
}  // namespace reformer::host
