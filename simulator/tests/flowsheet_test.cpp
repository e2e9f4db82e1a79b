// The composed reformer: its assembled Jacobian, its balances, its structure,
// its start and its state, on the built-in case with two tanks per reactor
// and on a coarse collocation grid.
#include "equations/engine_view.hpp"
#include "plant/flowsheet.hpp"
#include "host/model_library.hpp"
#include "solve/start.hpp"
#include "host/services.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace reformer::host {
namespace {

constexpr int kTanks = 2;

// The tests about the equations run on both bed models.
class FlowsheetBed : public ::testing::TestWithParam<const char*> {
 protected:
  static data::Bed bed() { return data::parseBed(GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Beds, FlowsheetBed, ::testing::Values("tanks:2", "collocation:2x3:4"),
                         [](const auto& info) { return std::string(info.param).substr(0, info.param[0] == 't' ? 5 : 11); });

// The audit's flagged and missing entries, one a line.
std::string describe(const diagnostics::Audit& audit) {
  std::ostringstream o;
  o << audit.failure;
  const auto flagged = audit.worst.begin() + std::min<int64_t>(audit.flagged, std::ssize(audit.worst));
  for (auto e = audit.worst.begin(); e != flagged; ++e)
    o << "  d " << e->row << " / d " << e->column << ": assembled " << e->analytic << ", differenced "
      << e->difference << "\n";
  for (const diagnostics::AuditEntry& e : audit.missing)
    o << "  d " << e.row << " / d " << e.column << ": not in the pattern, differenced " << e.difference << "\n";
  return o.str();
}

bool clean(const diagnostics::Audit& audit) {
  return audit.failure.empty() && audit.flagged == 0 && audit.missing.empty();
}

RunResult solved(Flowsheet& sheet) {
  RunOptions options;
  options.start = Start::AlongFlow;
  options.tolerance = 1e-12;
  return solveFlowsheet(sheet, options);
}

// Wrong descriptor offsets, a sign slip in the rate rows, repeated positions
// overwritten instead of summed: all show as assembled entries that the
// assembled residual's differences contradict.
TEST_P(FlowsheetBed, AssembledJacobianAgreesWithDifferencesAtStartAndSolution) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  RunOptions options;
  startAlongFlow(sheet, options);
  const auto atStart = auditBlocks(sheet.model(), sheet.model().allBlocks());
  EXPECT_TRUE(clean(atStart)) << "at the start:\n" << describe(atStart);
  ASSERT_TRUE(solved(sheet).solve.converged);
  const auto atSolution = auditBlocks(sheet.model(), sheet.model().allBlocks());
  EXPECT_TRUE(clean(atSolution)) << "at the solution:\n" << describe(atSolution);
}

// Carbon and hydrogen close per tank or point and overall (coke included),
// each adiabatic tank or point closes its enthalpy, and the products carry
// the feed's mass. A collocation point closes against its element's inlet
// with the coke its element's points lay down by its weights; overall, the
// coke is the points' quadrature.
TEST_P(FlowsheetBed, AtomsEnthalpyAndMassClose) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  ASSERT_TRUE(solved(sheet).solve.converged);
  const Model& m = sheet.model();
  const Network& net = sheet.network();
  auto atoms = [&](const Stream& s, bool carbon) {
    double a = 0;
    for (int i = 0; i < kSpecies; ++i) {
      const SpeciesData& sp = net.species[static_cast<std::size_t>(i)];
      a += m[s.flow(i)] * (carbon ? sp.carbon : sp.hydrogen);
    }
    return a;
  };
  // Coke laid down at rates r with catalyst w: its atoms, or its enthalpy at T.
  auto coke = [&](int64_t rates, double w, bool carbon) {
    double a = 0;
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      const ReactionData& r = net.reactions[j];
      a += w * m[rates + static_cast<int64_t>(j)] * (carbon ? r.cokeCarbon : r.cokeHydrogen);
    }
    return a;
  };
  auto cokeEnthalpy = [&](const RateTerm& term) {
    double h = 0;
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      const ReactionData& rd = net.reactions[j];
      h += term.weight * m[term.rates + static_cast<int64_t>(j)] *
           net.thermo->cokeEnthalpy(rd.cokeCarbon, rd.cokeHydrogen, m[term.temperature]);
    }
    return h;
  };
  double cokeC = 0, cokeH = 0;
  for (const Reactor& r : sheet.reactors) {
    for (const Tank& t : r.tanks) {
      const Stream& in = t.in;
      ASSERT_FALSE(t.laid.empty()) << t.name;
      for (bool carbon : {true, false}) {
        const double before = atoms(in, carbon);
        double laid = 0;
        for (const RateTerm& term : t.laid) laid += coke(term.rates, term.weight, carbon);
        const double closure = before - atoms(t.out, carbon) - laid;
        EXPECT_LE(std::abs(closure), 1e-12 * before) << t.name << (carbon ? " C" : " H");
      }
      double hIn = 0, hOut = 0;
      for (int i = 0; i < kSpecies; ++i) {
        hIn += m[in.flow(i)] * net.thermo->enthalpy(i, m[in.temperature]);
        hOut += m[t.out.flow(i)] * net.thermo->enthalpy(i, m[t.out.temperature]);
      }
      double hCoke = 0;
      for (const RateTerm& term : t.laid) hCoke += cokeEnthalpy(term);
      double sensible = 0;
      for (int i = 0; i < kSpecies; ++i) sensible += m[in.flow(i)] * net.thermo->heatCapacity(i, m[in.temperature]);
      EXPECT_LE(std::abs(hOut + hCoke - hIn), 1e-9 * sensible) << t.name << " enthalpy";
      cokeC += coke(t.rates, t.catalyst, true);
      cokeH += coke(t.rates, t.catalyst, false);
    }
    EXPECT_EQ(r.tanks.front().in.temperature, r.inlet.temperature) << r.name;
  }
  for (bool carbon : {true, false}) {
    const double fed = atoms(sheet.feed, carbon);
    const double out = atoms(sheet.liquid, carbon) + atoms(sheet.netGas, carbon) + (carbon ? cokeC : cokeH);
    EXPECT_LE(std::abs(fed - out), 1e-12 * fed) << (carbon ? "C" : "H") << " overall";
  }
  auto mass = [&](const Stream& s) {
    double kg = 0;
    for (int i = 0; i < kSpecies; ++i) kg += m[s.flow(i)] * net.species[static_cast<std::size_t>(i)].molarMass;
    return kg;
  };
  const double cokeMass = data::molarMass({1, 0}) * cokeC + data::molarMass({0, 1}) * cokeH;
  EXPECT_NEAR(mass(sheet.liquid) + mass(sheet.netGas) + cokeMass, mass(sheet.feed), 1e-12 * mass(sheet.feed));
}

// A block that defines a variable its equations never reach, or two
// equations on one variable, leaves the system structurally singular; the
// matching names what is left over before any Newton step is taken.
TEST_P(FlowsheetBed, StructuralRankIsFullAndAFaultIsNamed) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  initialiseInOrder(sheet);
  System system(sheet.model(), sheet.model().allBlocks());
  const diagnostics::Structure rank = diagnostics::structure(namedPattern(system));
  EXPECT_EQ(rank.structuralRank, system.size());
  EXPECT_TRUE(rank.unmatchedRows.empty() && rank.unmatchedColumns.empty());

  class TwoRowsOnOne : public Block {
   public:
    TwoRowsOnOne() : Block("broken") {}
    int rows() const override { return 2; }
    std::string rowName(int r) const override { return r == 0 ? "broken.first" : "broken.second"; }
    std::vector<int64_t> defines() const override { return {0, 1}; }
    void entries(Entries& e, double*) override {
      e.add(0, 0, 1.0);
      e.add(1, 0, 1.0);
    }
    void residuals(double*, double*) override {}
  };
  Model model;
  model.add("a", 1, 1, Bound::Free);
  model.add("b", 1, 1, Bound::Free);
  model.addBlock<TwoRowsOnOne>();
  const diagnostics::Structure broken = diagnostics::structure(namedPattern(System(model, model.allBlocks())));
  EXPECT_EQ(broken.structuralRank, 1);
  EXPECT_EQ(broken.unmatchedColumns, std::vector<std::string>{"b"});
  ASSERT_EQ(broken.unmatchedRows.size(), 1u);
}

// The engine's audit through the host's view of a system, on two equations
// with a data column: an entry of the wrong sign is flagged by name (on an
// unknown or on the data), and a dependence the structure leaves out is
// named as missing; the model's values are left as they were.
TEST(Flowsheet, AuditThroughTheHostViewNamesWrongAndMissingEntries) {
  enum class Fault { None, WrongSign, WrongSignOnData, LeftOut };
  // f0 = a b - 6000 p, f1 = b - 250 a^2, on a, b (defined) and p (data).
  class Toy : public Block {
   public:
    explicit Toy(Fault fault) : Block("toy"), fault_(fault) {}
    int rows() const override { return 2; }
    std::string rowName(int r) const override { return r == 0 ? "toy.product" : "toy.rate"; }
    std::vector<int64_t> defines() const override { return {0, 1}; }
    void entries(Entries& e, double* x) override {
      e.add(0, 0, [&] { return fault_ == Fault::WrongSign ? -x[1] : x[1]; });
      e.add(0, 1, [&] { return x[0]; });
      e.add(0, 2, fault_ == Fault::WrongSignOnData ? 6e3 : -6e3);
      e.add(1, 1, 1.0);
      if (fault_ != Fault::LeftOut) e.add(1, 0, [&] { return -500 * x[0]; });
    }
    void residuals(double* x, double* f) override {
      f[0] = x[0] * x[1] - 6e3 * x[2];
      f[1] = x[1] - 250 * x[0] * x[0];
    }

   private:
    Fault fault_;
  };
  struct Case {
    Fault fault;
    int64_t flagged;
    std::size_t missing;
    std::string row, column;
  };
  for (const Case& c : {Case{Fault::None, 0, 0, "", ""}, Case{Fault::WrongSign, 1, 0, "toy.product", "a"},
                        Case{Fault::WrongSignOnData, 1, 0, "toy.product", "p"},
                        Case{Fault::LeftOut, 0, 1, "toy.rate", "a"}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Model model;
    model.add("a", 2, 1, Bound::Positive);
    model.add("b", 3e3, 1e3, Bound::Positive);
    model.add("p", 1, 1, Bound::Positive);
    model.addBlock<Toy>(c.fault);
    const std::vector<double> before = model.x();
    const diagnostics::Audit audit = auditBlocks(model, model.allBlocks());
    EXPECT_EQ(std::memcmp(before.data(), model.x().data(), before.size() * sizeof(double)), 0);
    ASSERT_TRUE(audit.failure.empty()) << audit.failure;
    EXPECT_EQ(audit.entries, 5 - (c.fault == Fault::LeftOut ? 1 : 0));
    EXPECT_EQ(audit.flagged, c.flagged) << describe(audit);
    ASSERT_EQ(audit.missing.size(), c.missing) << describe(audit);
    if (c.flagged > 0) {
      EXPECT_EQ(audit.worst.front().row, c.row);
      EXPECT_EQ(audit.worst.front().column, c.column);
      EXPECT_NEAR(audit.worst.front().analytic, -audit.worst.front().difference,
                  1e-6 * std::abs(audit.worst.front().difference));
    }
    if (c.missing > 0) {
      EXPECT_EQ(audit.missing.front().row, c.row);
      EXPECT_EQ(audit.missing.front().column, c.column);
    }
  }
}

// The library's "I" values make its own equations vanish: ratio, copy and
// reactor-wide rows of every tank after the start chain, and the solve
// converges from the start built on them.
TEST_P(FlowsheetBed, EveryInitialValueMakesItsResidualVanishAndTheSolveConverges) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  RunContext::instance().setTimeOnStream(sheet.caseData().timeOnStream);
  initialiseInOrder(sheet);
  int checked = 0;
  for (const auto& block : sheet.model().blocks()) {
    std::vector<double> f(static_cast<std::size_t>(block->rows()));
    block->residuals(sheet.model().x().data(), f.data());
    for (int r = 0; r < block->rows(); ++r) {
      const std::string name = block->rowName(r);
      if (name.find(".fraction[") == std::string::npos && name.find(".pressure") == std::string::npos &&
          name.find(".wide[") == std::string::npos)
        continue;
      ++checked;
      EXPECT_LE(std::abs(f[static_cast<std::size_t>(r)]), 1e-12) << name;
    }
  }
  EXPECT_EQ(checked, 3 * bed().pointsPerReactor() * (kSpecies + 1 + 8));
  const RunResult run = solved(sheet);
  EXPECT_TRUE(run.solve.converged) << run.solve.iterations;
}

// A solve stopped short of convergence (two Newton steps allowed) is a
// failure, not a result, and its report names the equations that carry the
// largest residuals, largest first.
TEST_P(FlowsheetBed, FailureNamesTheLargestResiduals) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  RunOptions options;
  options.start = Start::Cold;
  options.maxIterations = 2;
  const RunResult run = solveFlowsheet(sheet, options);
  EXPECT_FALSE(run.solve.converged);
  ASSERT_FALSE(run.solve.worst.empty());
  EXPECT_NE(run.solve.worst.front().row.find('.'), std::string::npos) << run.solve.worst.front().row;
  for (std::size_t k = 1; k < run.solve.worst.size(); ++k)
    EXPECT_GE(run.solve.worst[k - 1].scaled, run.solve.worst[k].scaled);
  EXPECT_GT(run.solve.worst.front().scaled, options.tolerance);
}

// The calculators' module state lives as long as the loaded library: a second
// flowsheet in the same process must not initialise them again, and the same
// case gives the same numbers to the last bit.
TEST(Flowsheet, SolvingTwiceInOneProcessGivesBitwiseEqualResults) {
  std::vector<double> first;
  for (int round = 0; round < 2; ++round) {
    Flowsheet sheet(data::builtinCase(), kTanks, modelLibrary());
    ASSERT_TRUE(solved(sheet).solve.converged);
    if (round == 0) {
      first = sheet.model().x();
      continue;
    }
    ASSERT_EQ(first.size(), sheet.model().x().size());
    EXPECT_EQ(std::memcmp(first.data(), sheet.model().x().data(), first.size() * sizeof(double)), 0);
    for (const CalculatorBlock* b : sheet.calculators.blocks)
      EXPECT_EQ(RunContext::instance().registrationsOf(b->name()), 1) << b->name();
  }
}

}  // namespace
}  // namespace reformer::host

namespace reformer::host {
namespace {

// The benchmark's peers must compute the same Jacobian: grouped forward
// differences of the library's rows, of every row, and column by column all
// agree with the blocks' values on the host's and the library's rows to the
// accuracy of a forward difference, 1 %: a grouping that let two columns
// share a row would be off by whole entries.
TEST_P(FlowsheetBed, DifferencedJacobiansAgreeWithTheBlocks) {
  Flowsheet sheet(data::builtinCase(), bed(), modelLibrary());
  RunOptions options;
  startAlongFlow(sheet, options);
  System system(sheet.model(), sheet.model().allBlocks());
  std::vector<double> exact(static_cast<std::size_t>(system.nonZeros())), other(exact.size());
  system.jacobian(exact.data());
  const auto& start = system.pattern().columnStart;
  const auto& rowIndex = system.pattern().rowIndex;
  std::vector<double> rowLargest(static_cast<std::size_t>(system.size()), 0.0);
  for (int64_t c = 0; c < system.size(); ++c)
    for (int64_t k = start[c]; k < start[c + 1]; ++k)
      rowLargest[rowIndex[k]] = std::max(rowLargest[rowIndex[k]], std::abs(exact[k]));
  for (JacobianMethod m : {JacobianMethod::LibraryRowsDifferenced, JacobianMethod::AllRowsDifferenced,
                           JacobianMethod::ColumnByColumn}) {
    system.setJacobianMethod(m);
    system.jacobian(other.data());
    int bad = 0;
    for (int64_t c = 0; c < system.size(); ++c)
      for (int64_t k = start[c]; k < start[c + 1]; ++k) {
        // The calculators are differenced in every method; their rows of
        // large values with cancelling terms say nothing here.
        if (dynamic_cast<const CalculatorBlock*>(system.blockOfRow(rowIndex[k]))) continue;
        // Forward differences carry rounding of the row's size over the step.
        const double tolerance = 1e-2 * std::abs(exact[k]) + 1e-5 * rowLargest[rowIndex[k]];
        if (std::abs(other[k] - exact[k]) > tolerance && bad++ < 5)
          ADD_FAILURE() << static_cast<int>(m) << ": d " << system.rowName(rowIndex[k]) << " / d "
                        << system.columnName(c) << ": " << other[k] << " against " << exact[k];
      }
    EXPECT_EQ(bad, 0) << static_cast<int>(m);
  }
}

}  // namespace
}  // namespace reformer::host
