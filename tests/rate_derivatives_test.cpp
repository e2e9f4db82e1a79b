// Modes "S" and "J" of the rate routine: the entries of every type and
// layout (count, order, positions), their values bit for bit with the written
// formulas, their agreement with finite differences of mode "R", and the
// host's guarded power called in order, with derivatives where they are read.
#include "kinetics_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

namespace reformer::testing {
namespace {

struct Entry {
  int64_t position;
  double value;
};

// Parameter numbers of types 1 to 7: rho, sigma (or sigma-f), sigma-r, h.
struct FirstOrderParameters {
  int rho, sigma, sigmaReverse, h;
};
constexpr FirstOrderParameters kParameters[8] = {
    {}, {9, 15, 0, 2}, {10, 16, 17, 2}, {10, 18, 0, 2}, {13, 19, 20, 3},
    {12, 21, 0, 3}, {11, 22, 0, 2}, {10, 23, 0, 2}};

// q(u, d) and its derivatives on the side of the guard that applies.
struct Quotient {
  double value, du, dd;
};
Quotient quotient(double u, double d) {
  return d > 0.0 ? Quotient{u / d, 1.0 / d, -u / (d * d)} : Quotient{u, 1.0, 0.0};
}

// The entries of the rate's derivative tables, written as the tables read,
// left to right; s is the reverse switch of the rate ("R").
std::vector<Entry> expectedEntries(RateCase& c) {
  const auto& w = c.descriptor;
  const auto atC = [&](int64_t i) { return w[2] + i - 1; };
  const auto atG = [&](int64_t j) { return w[6] + j - 1; };
  const auto atP = [&](int64_t n) { return w[7] + n - 1; };
  const int64_t atPower = w[1], atk = w[4], atK = w[5];
  const double P = c.P(), k = c.k(), K = c.K(), g1 = c.g(1);
  std::vector<Entry> e;

  if (c.type >= 8) {
    const double G = c.g(c.type - 4);
    const Quotient Q1 = quotient(P, c.p(40)), Q2 = quotient(c.g(8), c.p(37));
    const auto A = standin::power(Q1.value, c.p(38));
    const auto H = standin::power(Q2.value, c.p(39));
    const auto B = standin::power(P, c.p(24));
    e.push_back({atk, G * A.value * H.value * B.value});
    e.push_back({atG(c.type - 4), k * A.value * H.value * B.value});
    e.push_back({atPower, k * G * H.value * (A.dBase * Q1.du * B.value + A.value * B.dBase)});
    e.push_back({atP(38), k * G * A.dExponent * H.value * B.value});
    e.push_back({atP(40), k * G * A.dBase * Q1.dd * H.value * B.value});
    e.push_back({atP(24), k * G * A.value * H.value * B.dExponent});
    e.push_back({atG(8), k * G * A.value * H.dBase * Q2.du * B.value});
    e.push_back({atP(39), k * G * A.value * H.dExponent * B.value});
    e.push_back({atP(37), k * G * A.value * H.dBase * Q2.dd * B.value});
    return e;
  }

  const FirstOrderParameters t = kParameters[c.type];
  const double h = c.g(t.h);
  const Quotient Q = quotient(P, c.p(14));
  const auto A = standin::power(Q.value, c.p(t.rho));
  const auto B = standin::power(P, c.p(t.sigma));  // F for types 2 and 4
  const bool layout = c.type <= 4 && (c.reversible & 1);
  const bool s = layout && (c.reverseRate & 1);
  const std::size_t m = layout ? c.products.size() : 0;
  const auto factor = [&](std::size_t i) { return standin::power(c.c(c.products[i]), c.exponents[i]).value; };
  double pi = 1.0;
  for (std::size_t i = 0; i < m; ++i) pi = pi * factor(i);
  const auto piWithout = [&](std::size_t j) {
    double p = 1.0;
    for (std::size_t i = 0; i < m; ++i)
      if (i != j) p = p * factor(i);
    return p;
  };
  const auto pwb = [&](std::size_t j) { return standin::power(c.c(c.products[j]), c.exponents[j]).dBase; };

  if (c.type == 5) {
    const double g3 = h;
    double Pa = 1.0;
    for (int64_t a : c.reactants) Pa = Pa * c.c(a);
    e.push_back({atk, g1 * g3 * A.value * B.value * Pa});
    for (std::size_t i = 0; i < c.reactants.size(); ++i) {
      double Pai = 1.0;
      for (std::size_t l = 0; l < c.reactants.size(); ++l)
        if (l != i) Pai = Pai * c.c(c.reactants[l]);
      e.push_back({atC(c.reactants[i]), g1 * g3 * A.value * B.value * k * Pai});
    }
    e.push_back({atG(1), g3 * A.value * B.value * k * Pa});
    e.push_back({atG(3), g1 * A.value * B.value * k * Pa});
    e.push_back({atPower, g1 * g3 * k * Pa * (A.dBase * Q.du * B.value + A.value * B.dBase)});
    e.push_back({atP(12), g1 * g3 * A.dExponent * B.value * k * Pa});
    e.push_back({atP(14), g1 * g3 * A.dBase * Q.dd * B.value * k * Pa});
    e.push_back({atP(21), g1 * g3 * A.value * B.dExponent * k * Pa});
    return e;
  }

  const double ca = c.c(c.reactants[0]);
  if (c.type == 2 || c.type == 4) {
    const auto& F = B;
    const auto V = standin::power(P, c.p(t.sigmaReverse));
    const double D = s ? k * ca * F.value - (k / K) * V.value * pi : k * ca * F.value;
    e.push_back({atk, s ? g1 * h * A.value * (ca * F.value - V.value * pi / K) : g1 * h * A.value * (ca * F.value)});
    if (layout) e.push_back({atK, s ? g1 * h * A.value * k * V.value * pi / (K * K) : 0.0});
    e.push_back({atC(c.reactants[0]), g1 * h * A.value * k * F.value});
    for (std::size_t j = 0; j < m; ++j)
      e.push_back({atC(c.products[j]), s ? -g1 * h * A.value * (k / K) * V.value * pwb(j) * piWithout(j) : 0.0});
    e.push_back({atP(t.sigma), g1 * h * A.value * k * ca * F.dExponent});
    if (layout) e.push_back({atP(t.sigmaReverse), s ? -g1 * h * A.value * (k / K) * V.dExponent * pi : 0.0});
    e.push_back({atG(1), h * A.value * D});
    e.push_back({atG(t.h), g1 * A.value * D});
    e.push_back({atPower, s ? g1 * h * (A.dBase * Q.du * D + A.value * (k * ca * F.dBase - (k / K) * V.dBase * pi))
                            : g1 * h * (A.dBase * Q.du * D + A.value * (k * ca * F.dBase))});
    e.push_back({atP(t.rho), g1 * h * A.dExponent * D});
    e.push_back({atP(14), g1 * h * A.dBase * Q.dd * D});
    return e;
  }

  // Types 1, 3, 6 and 7.
  const double D = s ? k * ca - (k / K) * pi : k * ca;
  e.push_back({atk, s ? g1 * h * A.value * B.value * (ca - pi / K) : g1 * h * A.value * B.value * ca});
  if (layout) e.push_back({atK, s ? g1 * h * A.value * B.value * k * pi / (K * K) : 0.0});
  e.push_back({atC(c.reactants[0]), g1 * h * A.value * B.value * k});
  for (std::size_t j = 0; j < m; ++j)
    e.push_back({atC(c.products[j]), s ? -g1 * h * A.value * B.value * (k / K) * pwb(j) * piWithout(j) : 0.0});
  e.push_back({atG(1), h * A.value * B.value * D});
  e.push_back({atG(t.h), g1 * A.value * B.value * D});
  e.push_back({atPower, g1 * h * D * (A.dBase * Q.du * B.value + A.value * B.dBase)});
  e.push_back({atP(t.rho), g1 * h * A.dExponent * B.value * D});
  e.push_back({atP(14), g1 * h * A.dBase * Q.dd * B.value * D});
  e.push_back({atP(t.sigma), g1 * h * A.value * B.dExponent * D});
  return e;
}

// Entry counts as the count table gives them (m and n below 1 count as 0).
int64_t expectedCount(const RateCase& c) {
  const int64_t m = static_cast<int64_t>(c.products.size());
  const bool layout = c.type <= 4 && (c.reversible & 1);
  switch (c.type) {
    case 1:
    case 3: return layout ? 9 + m : 8;
    case 2:
    case 4: return layout ? 10 + m : 8;
    case 5: return 7 + static_cast<int64_t>(c.reactants.size());
    case 6:
    case 7: return 8;
    default: return 9;
  }
}

struct LayoutCase {
  std::string name;
  int64_t type;
  int64_t reversible, reverseRate;
  std::vector<int64_t> reactants;
  std::vector<int64_t> products;
  std::vector<double> exponents;
};
void PrintTo(const LayoutCase& l, std::ostream* os) { *os << l.name; }

std::vector<LayoutCase> everyLayout() {
  std::vector<LayoutCase> cases;
  const std::vector<int64_t> products{2, 9, 2};  // species 2 twice
  const std::vector<double> exponents{1.0, 0.5, 2.0};
  for (int64_t type = 1; type <= 4; ++type) {
    const std::string name = "type" + std::to_string(type);
    cases.push_back({name, type, REFORMER_FALSE, REFORMER_TRUE, {5}, products, exponents});
    cases.push_back({name + "_reverse", type, REFORMER_TRUE, REFORMER_TRUE, {5}, products, exponents});
    cases.push_back({name + "_reverse_noProducts", type, REFORMER_TRUE, REFORMER_TRUE, {5}, {}, {}});
    cases.push_back({name + "_reversible_forwardRateOnly", type, REFORMER_TRUE, REFORMER_FALSE, {5}, products,
                     exponents});
  }
  cases.push_back({"type1_reverse_oneProduct", 1, REFORMER_TRUE, REFORMER_TRUE, {5}, {7}, {1.5}});
  cases.push_back({"type5", 5, REFORMER_TRUE, REFORMER_TRUE, {3, 7, 3}, products, exponents});
  cases.push_back({"type5_oneReactant", 5, REFORMER_FALSE, REFORMER_FALSE, {4}, {}, {}});
  cases.push_back({"type5_noReactants", 5, REFORMER_FALSE, REFORMER_FALSE, {}, {}, {}});
  cases.push_back({"type6_flagsIgnored", 6, REFORMER_TRUE, REFORMER_TRUE, {5}, products, exponents});
  cases.push_back({"type7_flagsIgnored", 7, REFORMER_TRUE, REFORMER_TRUE, {5}, products, exponents});
  cases.push_back({"type8", 8, REFORMER_FALSE, REFORMER_FALSE, {}, {}, {}});
  cases.push_back({"type9", 9, REFORMER_TRUE, REFORMER_TRUE, {}, {}, {}});
  cases.push_back({"type10", 10, REFORMER_FALSE, REFORMER_FALSE, {}, {}, {}});
  return cases;
}

// A rate of the given type, flags and products (with their exponents) at a
// random point; the reactant list is the case's own unless given.
RateCase randomRate(std::mt19937_64& rng, int64_t type, int64_t reversible, int64_t reverseRate,
                    std::vector<int64_t> products, std::vector<double> exponents,
                    std::optional<std::vector<int64_t>> reactants = std::nullopt) {
  RateCase c;
  c.randomise(rng);
  c.type = type;
  c.reversible = reversible;
  c.reverseRate = reverseRate;
  if (reactants) c.reactants = std::move(*reactants);
  c.products = std::move(products);
  c.exponents = std::move(exponents);
  return c;
}

RateCase caseOf(const LayoutCase& l, std::mt19937_64& rng) {
  return randomRate(rng, l.type, l.reversible, l.reverseRate, l.products, l.exponents, l.reactants);
}

class RateEntries : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RateEntries, StructureAndValuesFollowTheTablesBitForBit) {
  std::mt19937_64 rng(4000 + GetParam().type);
  for (int trial = 0; trial < 50; ++trial) {
    RateCase c = caseOf(GetParam(), rng);
    const std::vector<Entry> expected = expectedEntries(c);
    ASSERT_EQ(static_cast<int64_t>(expected.size()), expectedCount(c));

    RateOutputs s, j;
    callRateWith("S", c, s, nullptr, nullptr);  // "S" reads no x and no exponent
    callRate("J", c, j);
    ASSERT_EQ(s.count, expectedCount(c));
    ASSERT_EQ(j.count, expectedCount(c));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(s.structureOut()[i], expected[i].position) << "entry " << i + 1;
      EXPECT_EQ(j.jacobianOut()[i], expected[i].value) << "entry " << i + 1 << " trial " << trial;
    }
    // Neither mode writes the rate; "S" writes no value, "J" no structure,
    // and nothing is written past the count.
    EXPECT_TRUE(sameBits(s.rate, kCanary));
    EXPECT_TRUE(sameBits(j.rate, kCanary));
    for (double v : s.jacobian) EXPECT_TRUE(sameBits(v, kCanary));
    for (int64_t v : j.structure) EXPECT_EQ(v, kIntCanary);
    EXPECT_EQ(s.structure[0], kIntCanary);
    EXPECT_EQ(s.structure[static_cast<std::size_t>(s.count) + 1], kIntCanary);
    EXPECT_TRUE(sameBits(j.jacobian[0], kCanary));
    EXPECT_TRUE(sameBits(j.jacobian[static_cast<std::size_t>(j.count) + 1], kCanary));
  }
}

TEST_P(RateEntries, ValuesAgreeWithFiniteDifferencesOfTheRate) {
  std::mt19937_64 rng(5000 + GetParam().type);
  for (int trial = 0; trial < 100; ++trial) {
    RateCase c = caseOf(GetParam(), rng);
    const support::KineticsCheck check = support::checkKineticsDerivatives(rateModes(c), c.x);
    ASSERT_TRUE(check.countsAgree()) << check.structureCount << " vs " << check.jacobianCount;
    EXPECT_TRUE(check.ok()) << "trial " << trial << ": worst at position " << check.differences.worst.position
                            << ", analytic " << check.differences.worst.analytic << ", numeric "
                            << check.differences.worst.numeric;
  }
}

// Every variable the rate or its derivatives read has a structure entry: with
// every other position of x a canary, "R" and "J" give the same bits.
TEST_P(RateEntries, ReadNoVariableOutsideTheStructure) {
  std::mt19937_64 rng(6000 + GetParam().type);
  RateCase c = caseOf(GetParam(), rng);
  RateCase sparse = c;
  const std::vector<int64_t> positions = structureOf(c);
  const std::set<int64_t> listed(positions.begin(), positions.end());
  for (int64_t k = 1; k <= Layout::size; ++k)
    if (!listed.contains(k)) sparse.x[static_cast<std::size_t>(k - 1)] = kCanary;
  EXPECT_TRUE(sameBits(rateAt(sparse, sparse.x), rateAt(c, c.x)));
  const std::vector<double> full = jacobianOf(c), reduced = jacobianOf(sparse);
  ASSERT_EQ(full.size(), reduced.size());
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(sameBits(full[i], reduced[i])) << "entry " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndLayout, RateEntries, ::testing::ValuesIn(everyLayout()),
                         [](const auto& info) { return info.param.name; });

// The position lists of the edge cases, over a descriptor whose blocks lie
// apart, with no variable vector at all.
TEST(RateStructure, PositionListsOfTheEdgeCases) {
  struct Case {
    const char* name;
    int64_t type, reversible;
    std::vector<int64_t> reactants, products;
    std::vector<int64_t> positions;
  };
  // w2 = 5, w3 = 100, w5 = 7, w6 = 9, w7 = 200, w8 = 300.
  const std::vector<Case> cases = {
      {"type 1 reverse, two products", 1, REFORMER_TRUE, {4}, {6, 11},
       {7, 9, 103, 105, 110, 200, 201, 5, 308, 313, 314}},
      {"type 2 forward", 2, REFORMER_FALSE, {4}, {6, 11}, {7, 103, 315, 200, 201, 5, 309, 313}},
      {"type 4 reverse", 4, REFORMER_TRUE, {2}, {3}, {7, 9, 101, 102, 318, 319, 200, 202, 5, 312, 313}},
      {"type 5, no reactants", 5, REFORMER_FALSE, {}, {6}, {7, 200, 202, 5, 311, 313, 320}},
      {"type 5, reactants (3, 3)", 5, REFORMER_FALSE, {3, 3}, {}, {7, 102, 102, 200, 202, 5, 311, 313, 320}},
      {"type 7 reversible", 7, REFORMER_TRUE, {1}, {6}, {7, 100, 200, 201, 5, 309, 313, 322}},
      {"type 8", 8, REFORMER_TRUE, {}, {}, {7, 203, 5, 337, 339, 323, 207, 338, 336}},
      {"type 10", 10, REFORMER_FALSE, {}, {}, {7, 205, 5, 337, 339, 323, 207, 338, 336}},
  };
  for (const Case& k : cases) {
    RateCase c;
    c.descriptor = {kIntCanary, 5, 100, kIntCanary, 7, 9, 200, 300, kIntCanary, kIntCanary, kIntCanary, kIntCanary};
    c.type = k.type;
    c.reversible = k.reversible;
    c.reactants = k.reactants;
    c.products = k.products;
    EXPECT_EQ(structureOf(c), k.positions) << k.name;
  }
}

// The reverse-rate flag never changes the structure, and counts below 1 are 0.
TEST(RateStructure, DependsOnlyOnTypeReversibleFlagAndLists) {
  for (int64_t type = 1; type <= 4; ++type) {
    RateCase c;
    c.type = type;
    c.products = {3, 4};
    c.reversible = REFORMER_TRUE;
    c.reverseRate = REFORMER_TRUE;
    const std::vector<int64_t> reverse = structureOf(c);
    c.reverseRate = REFORMER_FALSE;
    EXPECT_EQ(structureOf(c), reverse) << "type " << type;
    c.reversible = 2;  // lowest bit clear: false
    EXPECT_EQ(structureOf(c).size(), 8u) << "type " << type;
  }
  // Negative counts: the lists are not read.
  const int64_t negative = -3;
  const int64_t one = 1, reversible = REFORMER_TRUE;
  for (int64_t type : {1, 2, 5}) {
    RateCase c;
    RateOutputs out;
    support::Library::shared().ukinrate("S", nullptr, nullptr, nullptr, &type, &reversible, &reversible,
                                        type == 5 ? &negative : &one, type == 5 ? nullptr : c.reactants.data(),
                                        nullptr, &negative, nullptr, nullptr, c.descriptor.data(), nullptr,
                                        &out.rate, out.jacobianOut(), &out.count, out.structureOut(), 1);
    EXPECT_EQ(out.count, type == 1 ? 9 : type == 2 ? 10 : 7) << "type " << type;
  }
}

// With p(14) <= 0 the quotient is P itself: the entry of p(14) is 0 and the
// entry of P uses Q_P = 1. Likewise p(40) and p(37) for types 8 to 10.
TEST(RateValues, NonPositiveReferenceDivisors) {
  std::mt19937_64 rng(77);
  for (const LayoutCase& l : everyLayout()) {
    for (double divisor : {0.0, -3.0}) {
      RateCase c = caseOf(l, rng);
      c.p(14) = c.p(40) = c.p(37) = divisor;
      const std::vector<Entry> expected = expectedEntries(c);
      const std::vector<double> values = jacobianOf(c);
      const std::vector<int64_t> positions = structureOf(c);
      ASSERT_EQ(values.size(), expected.size()) << l.name;
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], expected[i].value) << l.name << " entry " << i + 1;
        const int64_t at = positions[i];
        if (at == Layout::parameters + 13 || at == Layout::parameters + 36 || at == Layout::parameters + 39) {
          EXPECT_EQ(values[i], 0.0) << l.name << " entry " << i + 1;
        }
      }
      if (divisor < 0.0) {  // away from the guard's edge the rate is smooth
        EXPECT_TRUE(support::checkKineticsDerivatives(rateModes(c), c.x).ok()) << l.name;
      }
    }
  }
}

// A product whose variable is 0 does not spoil the entries of the others.
TEST(RateValues, ZeroProductVariableKeepsTheOtherProductEntriesFinite) {
  std::mt19937_64 rng(78);
  for (int64_t type : {1, 2, 3, 4}) {
    RateCase c = randomRate(rng, type, REFORMER_TRUE, REFORMER_TRUE, {4, 5, 6}, {1.0, 1.0, 2.0});
    c.c(5) = 0.0;
    const std::vector<Entry> expected = expectedEntries(c);
    const std::vector<double> values = jacobianOf(c);
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(std::isfinite(values[i])) << "type " << type << " entry " << i + 1;
      EXPECT_EQ(values[i], expected[i].value) << "type " << type << " entry " << i + 1;
    }
    // Π(j) of products 4 and 6 holds the zero factor, so their entries are 0;
    // that of product 5 leaves it out, so its entry is finite and nonzero
    // (Π divided by the zero factor would give NaN).
    EXPECT_EQ(values[3], 0.0);
    EXPECT_NE(values[4], 0.0);
    EXPECT_EQ(values[5], 0.0);
  }
}

// A host that leaves the derivative outputs unwritten below the tolerance:
// the derivative of a product below it reads as 0, not as a stale value.
TEST(RateValues, UnwrittenBaseDerivativeReadsAsZero) {
  std::mt19937_64 rng(79);
  // pw(0, 0.5) is not 0 below the tolerance
  RateCase c = randomRate(rng, 1, REFORMER_TRUE, REFORMER_TRUE, {4, 5}, {1.0, 0.5});
  c.c(5) = 0.0;
  standin::reset();
  standin::setLeaveDerivativesUnwrittenBelowTolerance(true);
  const std::vector<double> values = jacobianOf(c);
  standin::reset();
  ASSERT_EQ(values.size(), 11u);
  EXPECT_EQ(values[4], 0.0);  // c(5): derivative left unwritten
  EXPECT_NE(values[3], 0.0);  // c(4)
  EXPECT_TRUE(std::isfinite(values[3]));
}

// Reversible flag true, reverse-rate flag false: mode "R" is the forward term
// alone, so mode "J" gives its derivatives in the reverse layout, with 0 for K,
// the products and the reverse exponent, and the forward layout's values in
// the other entries.
TEST(RateValues, ReversibleWithoutReverseRateDifferentiatesTheForwardRate) {
  std::mt19937_64 rng(80);
  for (int64_t type : {1, 2, 3, 4}) {
    RateCase c = randomRate(rng, type, REFORMER_FALSE, REFORMER_FALSE, {2, 9, 2}, {1.0, 0.5, 2.0});
    const std::vector<double> forward = jacobianOf(c);
    c.reversible = REFORMER_TRUE;
    c.reverseRate = REFORMER_FALSE;
    const std::vector<double> kept = jacobianOf(c);
    const std::vector<int64_t> positions = structureOf(c);
    ASSERT_EQ(kept.size(), type == 1 || type == 3 ? 12u : 13u);
    std::vector<double> others;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const int64_t at = positions[i];
      const bool reverseOnly = i == 1 || (i >= 3 && i < 6) || (at == Layout::parameters + 16 && type == 2) ||
                               (at == Layout::parameters + 19 && type == 4);
      if (reverseOnly) {
        EXPECT_TRUE(sameBits(kept[i], 0.0)) << "type " << type << " entry " << i + 1;
      } else {
        others.push_back(kept[i]);
      }
    }
    ASSERT_EQ(others.size(), forward.size());
    for (std::size_t i = 0; i < forward.size(); ++i)
      EXPECT_TRUE(sameBits(others[i], forward[i])) << "type " << type << " entry " << i + 1;
  }
}

// ---------------------------------------------------------------------------
// Host calls

// A reverse reaction with three products: A, F and V with derivatives, Π from
// one value-only call per product, then for each product its derivative call
// and Π(j) from value-only calls of the others, all in list order.
TEST(RateHostCallsInJacobianMode, ReverseReactionWithThreeProducts) {
  std::mt19937_64 rng(81);
  RateCase c = randomRate(rng, 4, REFORMER_TRUE, REFORMER_TRUE, {3, 8, 3}, {1.0, 0.5, 2.0});
  const double P = c.P(), Q = q(P, c.p(14));
  const double b1 = c.c(3), b2 = c.c(8), b3 = c.c(3);
  const double e1 = 1.0, e2 = 0.5, e3 = 2.0;
  expectCalls(recordedCalls(c, "J"),
              {{Q, c.p(13), true}, {P, c.p(19), true}, {P, c.p(20), true},                   // A, F, V
               {b1, e1, false}, {b2, e2, false}, {b3, e3, false},                            // Π
               {b1, e1, true}, {b2, e2, false}, {b3, e3, false},                             // product 1
               {b2, e2, true}, {b1, e1, false}, {b3, e3, false},                             // product 2
               {b3, e3, true}, {b1, e1, false}, {b2, e2, false}},                            // product 3
              "type 4 reverse");
  EXPECT_TRUE(recordedCalls(c, "S").empty());

  // The reverse-rate flag false: the forward rate has no product powers.
  c.reverseRate = REFORMER_FALSE;
  expectCalls(recordedCalls(c, "J"), {{Q, c.p(13), true}, {P, c.p(19), true}, {P, c.p(20), true}},
              "type 4, forward rate only");
  // The forward layout evaluates V too.
  c.reversible = REFORMER_FALSE;
  expectCalls(recordedCalls(c, "J"), {{Q, c.p(13), true}, {P, c.p(19), true}, {P, c.p(20), true}},
              "type 4 forward");
}

TEST(RateHostCallsInJacobianMode, TwoOrThreePowerTermsWithDerivatives) {
  std::mt19937_64 rng(82);
  RateCase c = randomRate(rng, 1, REFORMER_TRUE, REFORMER_TRUE, {6}, {1.5});
  const double P = c.P();
  expectCalls(recordedCalls(c, "J"),
              {{q(P, c.p(14)), c.p(9), true}, {P, c.p(15), true}, {c.c(6), 1.5, false}, {c.c(6), 1.5, true}},
              "type 1 reverse, one product");
  c.type = 5;
  c.reactants = {2, 3};
  expectCalls(recordedCalls(c, "J"), {{q(P, c.p(14)), c.p(12), true}, {P, c.p(21), true}}, "type 5");
  c.type = 9;
  expectCalls(recordedCalls(c, "J"),
              {{q(P, c.p(40)), c.p(38), true}, {q(c.g(8), c.p(37)), c.p(39), true}, {P, c.p(24), true}},
              "type 9");
}

}  // namespace
}  // namespace reformer::testing
