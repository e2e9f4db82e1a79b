// The built-in reformer answers as a reformer does: each row changes the
// built-in case, solves it and the built-in case itself, and asserts the
// direction or the band a plant engineer expects. Every solve is also checked
// at every tank: no negative flow, and no reversible step beyond its
// equilibrium (Q/K computed here from the case's Gibbs data) while its net
// rate runs forward.
#include "host/model_library.hpp"
#include "plant/flowsheet.hpp"
#include "report/results.hpp"
#include "solve/start.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/network.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace reformer::host {
namespace {

// What the rows compare, from one converged solve.
struct Answer {
  Summary summary;
  double coke = 0;  // kg/h, all beds
  double drop(int reactor) const {
    const ReactorSummary& r = summary.reactors[static_cast<std::size_t>(reactor)];
    return r.inletT - r.outletT;
  }
};

// No negative flow anywhere, and Q/K <= 1.05 of every reversible reaction in
// every tank where its net rate is forward.
void expectEveryPointPhysical(const Flowsheet& sheet, const std::string& what) {
  const Model& m = sheet.model();
  const data::Case& c = sheet.caseData();
  const data::Network& net = data::network();
  for (const Reactor& reactor : sheet.reactors)
    for (const Tank& t : reactor.tanks) {
      const double total = m[t.out.total];
      const double T = m[t.out.temperature], P = m[t.out.pressure];
      for (int i = 0; i < kSpecies; ++i) EXPECT_GE(m[t.out.flow(i)], 0) << what << " " << t.name << " species " << i + 1;
      for (std::size_t j = 0; j < net.reactions.size(); ++j) {
        const data::Reaction& r = net.reactions[j];
        if (!r.reversible || m[t.rates + static_cast<int64_t>(j)] <= 0) continue;
        auto y = [&](int species) { return m[t.out.flow(species - 1)] / total; };
        double lnQ = r.deltaMoles * std::log(P) - std::log(y(r.reactants.at(0)));
        for (std::size_t k = 0; k < r.products.size(); ++k) lnQ += r.productExponents[k] * std::log(y(r.products[k]));
        EXPECT_LE(lnQ - data::lnEquilibriumConstant(c, r, T), std::log(1.05)) << what << " " << t.name << " " << r.name;
      }
    }
}

Answer solveCase(const data::Case& c, const std::string& what) {
  Flowsheet sheet(c, c.bed, modelLibrary());
  RunOptions options;
  options.start = Start::AlongFlow;
  const RunResult run = solveFlowsheet(sheet, options);
  EXPECT_TRUE(run.solve.converged) << what;
  expectEveryPointPhysical(sheet, what);
  Answer a{summarise(sheet), 0};
  for (const ReactorSummary& r : a.summary.reactors) a.coke += r.coke;
  return a;
}

// The loop's pressure moved as one: R1's inlet to `bar`, the feed and the
// separator by the same amount.
void setLoopPressure(data::Case& c, double bar) {
  const double shift = bar - c.inletPressure;
  c.inletPressure += shift;
  c.feedPressure += shift;
  c.separatorPressure += shift;
}

void shiftInlets(data::Case& c, double kelvin) {
  for (double& T : c.inletTemperature) T += kelvin;
}

// C9 and C10 doubled; the other members of each of P, N and A scaled so
// that the feed's P/N/A stays as it was.
void heavierFeed(data::Case& c) {
  const data::Network& net = data::network();
  for (data::Kind kind : {data::Kind::Paraffin, data::Kind::FiveRing, data::Kind::SixRing, data::Kind::Aromatic}) {
    double heavy = 0, rest = 0;
    for (const data::Species& s : net.species) {
      if (s.kind != kind || s.group == 0) continue;
      (s.carbon == 9 || s.carbon == 10 ? heavy : rest) += c.feed[static_cast<std::size_t>(s.number - 1)];
    }
    const double restScale = (rest - heavy) / rest;
    for (const data::Species& s : net.species) {
      if (s.kind != kind || s.group == 0) continue;
      c.feed[static_cast<std::size_t>(s.number - 1)] *= s.carbon == 9 || s.carbon == 10 ? 2.0 : restScale;
    }
  }
}

class Behaviour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { base_ = new Answer(solveCase(data::builtinCase(), "built-in case")); }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }
  static Answer changed(const std::function<void(data::Case&)>& change, const std::string& what) {
    data::Case c = data::builtinCase();
    change(c);
    return solveCase(c, what);
  }
  static const Answer& base() { return *base_; }

 private:
  static inline Answer* base_ = nullptr;
};

TEST_F(Behaviour, BuiltinCaseLooksLikeASemiRegenerativeUnit) {
  const Answer& b = base();
  EXPECT_GT(b.drop(0), b.drop(1));
  EXPECT_GT(b.drop(1), b.drop(2));
  // The last bed of a three-bed unit drops 5 to 20 K; these rate data leave
  // it at about 37 K (simulator/data/README.md says why), so the bound here
  // is the data's, not the plant's.
  EXPECT_GE(b.drop(2), 5.0);
  EXPECT_LE(b.drop(2), 40.0);
  EXPECT_GE(b.summary.ron, 94.0);
  EXPECT_LE(b.summary.ron, 98.0);
  EXPECT_GE(b.summary.c5plusLv, 80.0);
  EXPECT_LE(b.summary.c5plusLv, 84.0);
}

// One row: a change from the built-in case and what must follow.
struct Row {
  const char* name;
  std::function<void(data::Case&)> change;
  std::function<void(const Answer& base, const Answer& changed)> check;
};

TEST_F(Behaviour, ChangesMoveTheUnitTheWayPlantsMove) {
  const Row rows[] = {
      {"all three inlets +10 K", [](data::Case& c) { shiftInlets(c, 10); },
       [](const Answer& b, const Answer& a) {
         EXPECT_GE(a.summary.ron - b.summary.ron, 3.0);
         EXPECT_LE(a.summary.ron - b.summary.ron, 6.0);
         EXPECT_LT(a.summary.c5plusLv, b.summary.c5plusLv);
         EXPECT_GT(a.summary.hydrogenYield, b.summary.hydrogenYield);
         EXPECT_GT(a.coke, b.coke);
       }},
      {"loop pressure 15 -> 10 bar", [](data::Case& c) { setLoopPressure(c, 10); },
       [](const Answer& b, const Answer& a) {
         EXPECT_GT(a.summary.aromaticsReformate, b.summary.aromaticsReformate);
         EXPECT_GE(a.summary.ron - b.summary.ron, 0.5);
         EXPECT_LE(a.summary.ron - b.summary.ron, 4.0);
         EXPECT_GT(a.summary.hydrogenYield, b.summary.hydrogenYield);
         EXPECT_GT(a.summary.c5plusLv, b.summary.c5plusLv);
         EXPECT_GT(a.coke, b.coke);
       }},
      {"H2/HC 4.5 -> 3.5", [](data::Case& c) { c.h2HcRatio = 3.5; },
       [](const Answer& b, const Answer& a) {
         EXPECT_GT(a.coke, b.coke);
         EXPECT_LE(std::abs(a.summary.ron - b.summary.ron), 1.0);
       }},
      {"catalyst x 2", [](data::Case& c) { c.catalyst *= 2; },
       [](const Answer& b, const Answer& a) {
         EXPECT_GT(a.summary.ron, b.summary.ron);
         EXPECT_LT(a.summary.c5plusLv, b.summary.c5plusLv);
       }},
      {"C9 and C10 doubled, same P/N/A", heavierFeed,
       [](const Answer& b, const Answer& a) {
         EXPECT_GT(a.summary.c5plusLv, b.summary.c5plusLv);
         EXPECT_GT(a.summary.hydrogenYield, b.summary.hydrogenYield);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check(base(), changed(row.change, row.name));
  }
}

// At 10 bar the inlets are moved together until RON is the built-in case's
// again (secant on the inlet shift); C5+ then gains 0.2 to 0.5 LV % per bar
// of pressure taken off.
TEST_F(Behaviour, AtConstantOctaneLowerPressureGivesMoreReformate) {
  const double target = base().summary.ron;
  auto at = [](double shift) {
    return changed([shift](data::Case& c) {
      setLoopPressure(c, 10);
      shiftInlets(c, shift);
    }, "10 bar, inlets " + std::to_string(shift) + " K");
  };
  double x0 = 0, x1 = -5;
  Answer a0 = at(x0), a1 = at(x1);
  for (int i = 0; i < 4 && std::abs(a1.summary.ron - target) > 0.02; ++i) {
    const double x2 = x1 - (a1.summary.ron - target) * (x1 - x0) / (a1.summary.ron - a0.summary.ron);
    x0 = x1;
    a0 = a1;
    x1 = x2;
    a1 = at(x1);
  }
  ASSERT_NEAR(a1.summary.ron, target, 0.02) << "inlet shift " << x1 << " K";
  const double perBar = (a1.summary.c5plusLv - base().summary.c5plusLv) / (data::builtinCase().inletPressure - 10);
  EXPECT_GE(perBar, 0.2) << "inlet shift " << x1 << " K";
  EXPECT_LE(perBar, 0.5) << "inlet shift " << x1 << " K";
}

}  // namespace
}  // namespace reformer::host
