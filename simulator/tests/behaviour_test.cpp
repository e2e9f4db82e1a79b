// The built-in reformer answers as a reformer does: each row changes the
// built-in case, solves it and the built-in case itself, and asserts the
// direction or the band a plant engineer expects. Every solve is also checked
// at every point along the beds: no negative flow, and no reversible step
// beyond its equilibrium while its net rate runs forward (Q/K as the results
// report it, its K checked against the case's Gibbs data).
#include "host/model_library.hpp"
#include "plant/flowsheet.hpp"
#include "report/equilibrium.hpp"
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

// At every point along the beds (each reactor's inlet and every point of its
// bed): no negative flow, the model's K is the case's Gibbs data's at the
// point's temperature, and Q/K <= 1.05 of every reversible reaction where its
// net rate is forward: no aromatics, nor any other product of a reversible
// step, beyond equilibrium by more than a point's cooling explains.
void expectEveryPointPhysical(const Flowsheet& sheet, const std::string& what) {
  const data::Case& c = sheet.caseData();
  const data::Network& net = data::network();
  for (const BedPoint& p : bedPoints(sheet)) {
    const std::string at = what + " " + p.reactor + " point " + std::to_string(p.point);
    for (std::size_t i = 0; i < p.flows.size(); ++i) EXPECT_GE(p.flows[i], 0) << at << " " << net.species[i].name;
    for (const Approach& a : p.reversible) {
      const data::Reaction& r = net.reactions[static_cast<std::size_t>(a.reaction)];
      EXPECT_NEAR(std::log(a.equilibrium), data::lnEquilibriumConstant(c, r, p.T), 1e-9) << at << " " << r.name;
      if (a.rate > 0) {
        EXPECT_LE(a.ratio, 1.05) << at << " " << r.name;
      }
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
