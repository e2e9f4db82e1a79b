// The copy equation x(w9) = x(w3) and the ratio equation x(w11) * x(w12) =
// x(w3): every mode, repeated descriptor positions, finite differences, and
// what each mode leaves alone. Neither entry point calls the host.
#include "kinetics_case.hpp"
#include "support/finite_difference.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace reformer::testing {
namespace {

constexpr std::size_t kSize = 16;

// One call's outputs, with a canary beyond each end of every array.
struct Outputs {
  std::array<double, 3> residual;  // the residual at [1]
  std::array<double, 5> jacobian;  // values at [1] .. [3]
  std::array<int64_t, 5> equations;
  std::array<int64_t, 5> positions;
  int64_t count = kIntCanary;
  Outputs() {
    residual.fill(kCanary);
    jacobian.fill(kCanary);
    equations.fill(kIntCanary);
    positions.fill(kIntCanary);
  }
  // Every slot from `from` on (counted from 1) still holds its canary.
  bool untouched(std::size_t residualFrom, std::size_t valuesFrom, std::size_t structureFrom) const {
    for (std::size_t k = residualFrom; k < residual.size(); ++k)
      if (!sameBits(residual[k], kCanary)) return false;
    for (std::size_t k = valuesFrom; k < jacobian.size(); ++k)
      if (!sameBits(jacobian[k], kCanary)) return false;
    for (std::size_t k = structureFrom; k < equations.size(); ++k)
      if (equations[k] != kIntCanary || positions[k] != kIntCanary) return false;
    return sameBits(residual[0], kCanary) && sameBits(jacobian[0], kCanary) &&
           equations[0] == kIntCanary && positions[0] == kIntCanary;
  }
};

// A descriptor whose unread words hold canaries, over a canary-filled x.
struct Case {
  std::array<int64_t, 12> descriptor;
  std::vector<double> x = std::vector<double>(kSize, kCanary);
  Case() { descriptor.fill(kIntCanary); }
  int64_t w(int n) const { return descriptor[static_cast<std::size_t>(n - 1)]; }
  double& at(int64_t k) { return x[static_cast<std::size_t>(k - 1)]; }
};

void callCopy(const std::string& mode, Case& c, Outputs& out, double* x) {
  support::Library::shared().ukinceqn(mode.c_str(), nullptr, nullptr, nullptr, c.descriptor.data(),
                                      x, nullptr, out.residual.data() + 1, out.jacobian.data() + 1,
                                      &out.count, out.equations.data() + 1,
                                      out.positions.data() + 1, static_cast<int64_t>(mode.size()));
}

void callRatio(const std::string& mode, Case& c, Outputs& out, double* x) {
  support::Library::shared().ukinreqn(mode.c_str(), nullptr, nullptr, nullptr, nullptr,
                                      c.descriptor.data(), x, nullptr, out.residual.data() + 1,
                                      out.jacobian.data() + 1, &out.count, out.equations.data() + 1,
                                      out.positions.data() + 1, static_cast<int64_t>(mode.size()));
}

// Which positions words 3, 9 (copy) and 3, 11, 12 (ratio) hold; repeated
// positions included.
struct Positions {
  int64_t w3, w9, w11, w12;
};
constexpr Positions kPositions[] = {
    {2, 5, 7, 9},     // all distinct
    {4, 4, 4, 4},     // every role at one position
    {3, 8, 6, 6},     // ratio and divisor alike
    {6, 1, 6, 10},    // numerator and ratio alike
    {12, 12, 3, 12},  // source and copy alike; numerator and divisor alike
};

Case caseFor(const Positions& at, std::mt19937_64& rng) {
  Case c;
  c.descriptor[2] = at.w3;
  c.descriptor[8] = at.w9;
  c.descriptor[10] = at.w11;
  c.descriptor[11] = at.w12;
  std::uniform_real_distribution<double> value(0.25, 4.0);
  for (int64_t k : {at.w3, at.w9, at.w11, at.w12}) c.at(k) = value(rng);
  return c;
}

std::string nameOf(const Positions& p) {
  return "w3_" + std::to_string(p.w3) + "_w9_" + std::to_string(p.w9) + "_w11_" + std::to_string(p.w11) +
         "_w12_" + std::to_string(p.w12);
}
void PrintTo(const Positions& p, std::ostream* os) { *os << nameOf(p); }

using Call = void (*)(const std::string&, Case&, Outputs&, double*);

// One Jacobian entry: the descriptor word that holds its position, and its
// value in mode "J".
struct Entry {
  int word;
  double (*value)(Case&);
};

// One of the two equations, as the test of every mode sees it.
struct Equation {
  const char* name;
  Call call;
  uint64_t seed;
  double (*residual)(Case&);  //!< mode "R", as written
  int unknown;                //!< the word whose variable mode "I" sets ...
  double (*initial)(Case&);   //!< ... to this, formed from x before the call
  // After "I" the residual vanishes to within this, where `vanishes` holds.
  double (*tolerance)(Case&);
  bool (*vanishes)(const Positions&);
  std::vector<Entry> entries;
  bool constantValues;  //!< the "J" values are constants: asked with x all not-a-number
};
void PrintTo(const Equation& e, std::ostream* os) { *os << e.name; }

const Equation kEquations[] = {
    {"copy", callCopy, 61,
     [](Case& c) { return c.at(c.w(9)) - c.at(c.w(3)); },
     9, [](Case& c) { return c.at(c.w(3)); },
     [](Case&) { return 0.0; }, [](const Positions&) { return true; },
     {{9, [](Case&) { return 1.0; }}, {3, [](Case&) { return -1.0; }}},
     true},
    // Where the ratio's position is shared with another role, the initial
    // value changes that variable too and the residual need not vanish.
    {"ratio", callRatio, 62,
     [](Case& c) { return c.at(c.w(11)) * c.at(c.w(12)) - c.at(c.w(3)); },
     11, [](Case& c) { return c.at(c.w(3)) / c.at(c.w(12)); },
     [](Case& c) { return 1e-15 * std::fabs(c.at(c.w(3))); },
     [](const Positions& at) { return at.w11 != at.w3 && at.w11 != at.w12; },
     {{11, [](Case& c) { return c.at(c.w(12)); }}, {12, [](Case& c) { return c.at(c.w(11)); }},
      {3, [](Case&) { return -1.0; }}},
     false},
};

// Neither entry point calls the host.
class NoHostCalls : public ::testing::Test {
 protected:
  void SetUp() override { standin::reset(); }
  void TearDown() override {
    for (int s = 0; s < 6; ++s)
      EXPECT_EQ(standin::callCount(static_cast<standin::Service>(s)), 0) << "a host service was called";
  }
};

class EveryMode : public NoHostCalls,
                  public ::testing::WithParamInterface<std::tuple<Equation, Positions>> {};

TEST_P(EveryMode, WritesItsOutputsAndNothingElse) {
  const auto& [e, at] = GetParam();
  const std::size_t n = e.entries.size();
  std::mt19937_64 rng(e.seed);
  for (int trial = 0; trial < 20; ++trial) {
    Case c = caseFor(at, rng);
    const std::vector<double> before = c.x;
    Outputs r;
    e.call("R", c, r, c.x.data());
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.residual[1], e.residual(c));
    EXPECT_TRUE(r.untouched(2, 0, 0));
    EXPECT_TRUE(sameVector(c.x, before));

    Outputs i;
    Case old = c;
    e.call("I", c, i, c.x.data());
    EXPECT_EQ(i.count, 0);
    EXPECT_TRUE(i.untouched(0, 0, 0));
    std::vector<double> expected = before;
    expected[static_cast<std::size_t>(c.w(e.unknown) - 1)] = e.initial(old);
    EXPECT_TRUE(sameVector(c.x, expected));
    if (e.vanishes(at)) {
      e.call("R", c, r, c.x.data());
      EXPECT_NEAR(r.residual[1], 0.0, e.tolerance(c));
    }

    Outputs s;
    e.call("S", c, s, nullptr);
    ASSERT_EQ(s.count, static_cast<int64_t>(n));
    for (std::size_t m = 1; m <= n; ++m) {
      EXPECT_EQ(s.equations[m], 1);
      EXPECT_EQ(s.positions[m], c.w(e.entries[m - 1].word)) << "entry " << m;
    }
    EXPECT_TRUE(s.untouched(0, 0, n + 1));

    if (e.constantValues) std::fill(c.x.begin(), c.x.end(), std::numeric_limits<double>::quiet_NaN());
    const std::vector<double> atJ = c.x;
    Outputs j;
    e.call("J", c, j, c.x.data());
    ASSERT_EQ(j.count, static_cast<int64_t>(n));
    for (std::size_t m = 1; m <= n; ++m) EXPECT_EQ(j.jacobian[m], e.entries[m - 1].value(c)) << "entry " << m;
    EXPECT_TRUE(j.untouched(0, n + 1, 0));
    EXPECT_TRUE(sameVector(c.x, atJ));
  }
}

INSTANTIATE_TEST_SUITE_P(CopyAndRatio, EveryMode,
                         ::testing::Combine(::testing::ValuesIn(kEquations), ::testing::ValuesIn(kPositions)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  nameOf(std::get<1>(info.param));
                         });

class CopyAndRatio : public NoHostCalls, public ::testing::WithParamInterface<Positions> {};

// Entries at one position add up, as a host adds them: the sums must be the
// derivatives of the residual, repeated positions included.
TEST_P(CopyAndRatio, JacobianAgreesWithFiniteDifferences) {
  std::mt19937_64 rng(63);
  for (const Equation& e : kEquations) {
    const Call call = e.call;
    for (int trial = 0; trial < 10; ++trial) {
      Case c = caseFor(GetParam(), rng);
      Outputs s, j;
      call("S", c, s, nullptr);
      call("J", c, j, c.x.data());
      std::vector<support::JacobianEntry> entries;
      for (std::size_t m = 1; m <= static_cast<std::size_t>(j.count); ++m)
        entries.push_back({s.equations[m], s.positions[m], j.jacobian[m]});
      Case probe = c;
      const auto evaluate = [&](const std::vector<double>& x, std::vector<double>& values) {
        probe.x = x;
        Outputs r;
        call("R", probe, r, probe.x.data());
        values[0] = r.residual[1];
      };
      const support::FdReport report = support::compareWithCentralDifferences(evaluate, c.x, 1, entries);
      EXPECT_TRUE(report.ok) << "position " << report.worst.position << ": analytic "
                             << report.worst.analytic << ", numeric " << report.worst.numeric;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DescriptorPositions, CopyAndRatio, ::testing::ValuesIn(kPositions),
                         [](const auto& info) { return nameOf(info.param); });

TEST(CopyAndRatioEdges, ZeroDivisorGivesTheIeeeQuotient) {
  std::mt19937_64 rng(64);
  Case c = caseFor(kPositions[0], rng);
  Outputs out;
  c.at(c.w(12)) = 0.0;
  callRatio("I", c, out, c.x.data());
  EXPECT_EQ(c.at(c.w(11)), std::numeric_limits<double>::infinity());
  c.at(c.w(3)) = 0.0;
  callRatio("I", c, out, c.x.data());
  EXPECT_TRUE(std::isnan(c.at(c.w(11))));
}

TEST(CopyAndRatioEdges, UnknownModesWriteOnlyTheEntryCount) {
  std::mt19937_64 rng(65);
  for (const std::string mode : {"r", "i", "s", "j", "x", " ", "", "\x01R"}) {
    for (auto call : {callCopy, callRatio}) {
      Case c = caseFor(kPositions[0], rng);
      const std::vector<double> before = c.x;
      Outputs out;
      call(mode, c, out, c.x.data());
      EXPECT_EQ(out.count, 0) << "mode '" << mode << "'";
      EXPECT_TRUE(out.untouched(0, 0, 0)) << "mode '" << mode << "'";
      EXPECT_TRUE(sameVector(c.x, before)) << "mode '" << mode << "'";
    }
  }
}

TEST(CopyAndRatioEdges, OnlyTheFirstCharacterOfTheModeCounts) {
  std::mt19937_64 rng(66);
  for (auto call : {callCopy, callRatio}) {
    for (const auto& [letter, longer] : {std::pair{"R", "Rx"}, std::pair{"I", "Init"},
                                         std::pair{"S", "SJ"}, std::pair{"J", "Jac"}}) {
      Case a = caseFor(kPositions[0], rng);
      Case b = a;
      Outputs outA, outB;
      call(letter, a, outA, a.x.data());
      call(longer, b, outB, b.x.data());
      EXPECT_EQ(outA.count, outB.count) << letter;
      EXPECT_TRUE(sameVector(a.x, b.x)) << letter;
      for (std::size_t k = 0; k < outA.jacobian.size(); ++k) {
        EXPECT_TRUE(sameBits(outA.jacobian[k], outB.jacobian[k])) << letter;
        EXPECT_EQ(outA.positions[k], outB.positions[k]) << letter;
      }
      EXPECT_TRUE(sameBits(outA.residual[1], outB.residual[1])) << letter;
    }
  }
}

}  // namespace
}  // namespace reformer::testing
