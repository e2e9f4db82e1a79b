// Mode "R" of the rate routine: every type's rate, bit for bit with the
// written evaluation order, and the protocol around it.
#include "kinetics_case.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace reformer::testing {
namespace {

// The rate of each type as written, with the reverse switch `rev`.
double expectedRate(RateCase& c) {
  // Types 5 to 10 have no reverse term whatever the flags hold; for types 1 to 4 both flags need
  // their lowest bit set.
  const bool rev = c.type <= 4 && (c.reversible & 1) && (c.reverseRate & 1);
  const double P = c.P(), k = c.k(), K = c.K();
  // Q, K, pi and ca are computed for every type but enter only some formulas. Types 8 to 10
  // discard all four, so canaries held in those positions do not reach their expected value.
  const double Q = q(P, c.p(14));
  // An empty product list leaves pi at 1.0, which makes the reverse term k / K.
  double pi = 1.0;
  for (std::size_t j = 0; j < c.products.size(); ++j) pi = pi * pw(c.c(c.products[j]), c.exponents[j]);
  const double ca = c.reactants.empty() ? 0.0 : c.c(c.reactants[0]);
  switch (c.type) {
    // The multiplications run left to right and the bracket is formed before it joins the product.
    // Regrouping them can change the last bits and fail the exact comparison.
    case 1: return c.g(1) * c.g(2) * pw(Q, c.p(9)) * pw(P, c.p(15)) * (rev ? k * ca - (k / K) * pi : k * ca);
    // The powers of P stand inside the bracket because the forward and reverse terms use different
    // exponents, p(16) and p(17). Types 1 and 3 share one exponent and keep it outside.
    case 2: return c.g(1) * c.g(2) * pw(Q, c.p(10)) *
                   (rev ? k * ca * pw(P, c.p(16)) - (k / K) * pw(P, c.p(17)) * pi : k * ca * pw(P, c.p(16)));
    case 3: return c.g(1) * c.g(2) * pw(Q, c.p(10)) * pw(P, c.p(18)) * (rev ? k * ca - (k / K) * pi : k * ca);
    case 4: return c.g(1) * c.g(3) * pw(Q, c.p(13)) *
                   (rev ? k * ca * pw(P, c.p(19)) - (k / K) * pw(P, c.p(20)) * pi : k * ca * pw(P, c.p(19)));
    // Here k joins before the reactant product, and a reactant listed twice counts twice: {3, 7,
    // 3} gives c(3) * c(7) * c(3).
    case 5: {
      double product = 1.0;
      for (int64_t a : c.reactants) product = product * c.c(a);
      return c.g(1) * c.g(3) * pw(Q, c.p(12)) * pw(P, c.p(21)) * k * product;
    }
    case 6: return c.g(1) * c.g(2) * pw(Q, c.p(11)) * pw(P, c.p(22)) * k * ca;
    case 7: return c.g(1) * c.g(2) * pw(Q, c.p(10)) * pw(P, c.p(23)) * k * ca;
    // Type 8 takes g(4), type 9 g(5) and type 10 g(6). Any other number would land here too, so
    // callers must pass only types 1 to 10.
    default: {
      const double G = c.g(c.type - 4);
      return k * G * pw(q(P, c.p(40)), c.p(38)) * pw(q(c.g(8), c.p(37)), c.p(39)) * pw(P, c.p(24));
    }
  }
}

struct Layouts {
  int64_t type;
  int64_t reversible, reverseRate;
};

// GoogleTest needs each name in a suite to be unique, so two entries with the same type and
// switches cannot both be listed.
std::string nameOf(const Layouts& l) {
  return "type" + std::to_string(l.type) + (l.reversible ? "_reversible" : "") + (l.reverseRate ? "_reverseRate" : "");
}
void PrintTo(const Layouts& l, std::ostream* os) { *os << nameOf(l); }

class RateOfEveryType : public ::testing::TestWithParam<Layouts> {};

TEST_P(RateOfEveryType, MatchesTheWrittenOrderBitForBit) {
  // The seed depends on the type alone, so a failing trial number can be reproduced by running the
  // test again.
  std::mt19937_64 rng(1000 + GetParam().type);
  for (int trial = 0; trial < 200; ++trial) {
    RateCase c;
    c.randomise(rng);
    c.type = GetParam().type;
    c.reversible = GetParam().reversible;
    c.reverseRate = GetParam().reverseRate;
    // Repeated species and unequal exponents show that each list entry counts on its own. The
    // products are set for every type, so types 5 to 10 must also ignore them.
    c.reactants = c.type == 5 ? std::vector<int64_t>{3, 7, 3} : std::vector<int64_t>{5};
    c.products = {2, 9, 2};
    c.exponents = {1.0, 0.5, 2.0};
    RateOutputs out;
    callRate("R", c, out);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.rate, expectedRate(c)) << "trial " << trial;
    // Slot 0 is the guard in front of the output; slot 1 is where a first entry would be written.
    EXPECT_TRUE(sameBits(out.jacobian[1], kCanary));
    EXPECT_EQ(out.structure[1], kIntCanary);
  }
}

// Type 3 has the reverse-rate flag without the reversible one and must give the forward rate.
// Types 6, 7 and 10 have both set and must ignore them.
INSTANTIATE_TEST_SUITE_P(
    AllTypesAndSwitches, RateOfEveryType,
    ::testing::Values(Layouts{1, REFORMER_FALSE, REFORMER_FALSE}, Layouts{1, REFORMER_TRUE, REFORMER_FALSE}, Layouts{1, REFORMER_TRUE, REFORMER_TRUE}, Layouts{2, REFORMER_FALSE, REFORMER_FALSE},
                      Layouts{2, REFORMER_TRUE, REFORMER_TRUE}, Layouts{3, REFORMER_FALSE, REFORMER_TRUE}, Layouts{3, REFORMER_TRUE, REFORMER_TRUE}, Layouts{4, REFORMER_TRUE, REFORMER_FALSE},
                      Layouts{4, REFORMER_TRUE, REFORMER_TRUE}, Layouts{5, REFORMER_FALSE, REFORMER_FALSE}, Layouts{6, REFORMER_TRUE, REFORMER_TRUE}, Layouts{7, REFORMER_TRUE, REFORMER_TRUE},
                      Layouts{8, REFORMER_FALSE, REFORMER_FALSE}, Layouts{9, REFORMER_FALSE, REFORMER_FALSE}, Layouts{10, REFORMER_TRUE, REFORMER_TRUE}),
    [](const auto& info) { return nameOf(info.param); });

// The fixed seed gives every type the same values. The lists keep their defaults, and the tests
// below rely on these being reactant 1 and no products.
RateCase sampleCase(int64_t type) {
  std::mt19937_64 rng(7);
  RateCase c;
  c.randomise(rng);
  c.type = type;
  return c;
}

TEST(RateEdgeCases, NonPositiveReferenceDivisorLeavesPUndivided) {
  RateCase c = sampleCase(1);
  RateOutputs out;
  // Zero is the edge of the guard, which divides only when the divisor is above 0. Both powers
  // then have base P, and -3.0 must give the same rate.
  c.p(14) = 0.0;
  callRate("R", c, out);
  EXPECT_EQ(out.rate, c.g(1) * c.g(2) * pw(c.P(), c.p(9)) * pw(c.P(), c.p(15)) * (c.k() * c.c(1)));
  c.p(14) = -3.0;
  callRate("R", c, out);
  EXPECT_EQ(out.rate, c.g(1) * c.g(2) * pw(c.P(), c.p(9)) * pw(c.P(), c.p(15)) * (c.k() * c.c(1)));
}

TEST(RateEdgeCases, LowBitOfTheLogicalsDecides) {
  RateCase c = sampleCase(1);
  c.products = {4};
  c.exponents = {1.0};
  RateOutputs on, off;
  c.reversible = 1;
  // 3 is binary 11, so it counts as true, while 2 is binary 10 and counts as false. Comparing with
  // 1 would get the first wrong, testing for nonzero the second.
  c.reverseRate = 3;
  callRate("R", c, on);
  EXPECT_EQ(on.rate, c.g(1) * c.g(2) * pw(q(c.P(), c.p(14)), c.p(9)) * pw(c.P(), c.p(15)) *
                         (c.k() * c.c(1) - (c.k() / c.K()) * pw(c.c(4), 1.0)));
  c.reverseRate = 2;  // even: false
  callRate("R", c, off);
  EXPECT_EQ(off.rate, c.g(1) * c.g(2) * pw(q(c.P(), c.p(14)), c.p(9)) * pw(c.P(), c.p(15)) *
                          (c.k() * c.c(1)));
}

TEST(RateEdgeCases, EmptyProductListGivesReverseTermOfKOverK) {
  for (int64_t type : {1, 2, 3, 4}) {
    RateCase c = sampleCase(type);
    c.reversible = c.reverseRate = REFORMER_TRUE;
    RateOutputs out;
    callRate("R", c, out);
    EXPECT_EQ(out.rate, expectedRate(c)) << "type " << type;
  }
  // Type 3 is checked again with the formula spelled out, so the empty product of 1.0 does not
  // rest on expectedRate alone.
  RateCase c = sampleCase(3);
  c.reversible = c.reverseRate = REFORMER_TRUE;
  RateOutputs out;
  callRate("R", c, out);
  EXPECT_EQ(out.rate, c.g(1) * c.g(2) * pw(q(c.P(), c.p(14)), c.p(10)) * pw(c.P(), c.p(18)) *
                          (c.k() * c.c(1) - (c.k() / c.K()) * 1.0));
}

TEST(RateEdgeCases, TypeFiveReactantProduct) {
  RateCase c = sampleCase(5);
  RateOutputs out;
  c.reactants = {};
  callRate("R", c, out);
  const double front = c.g(1) * c.g(3) * pw(q(c.P(), c.p(14)), c.p(12)) * pw(c.P(), c.p(21)) * c.k();
  EXPECT_EQ(out.rate, front);
  c.reactants = {3, 3};
  callRate("R", c, out);
  // The parentheses matter: the reactant product is formed first and then multiplied onto the
  // front factors.
  EXPECT_EQ(out.rate, front * (c.c(3) * c.c(3)));
}

TEST(RateEdgeCases, GroupTotalTypeWithNonPositiveRatioDivisor) {
  RateCase c = sampleCase(9);
  c.g(8) = 2.0;
  // With a negative divisor the ratio stays g(8) itself, so the base of the second power is
  // exactly 2.0.
  c.p(37) = -1.0;
  RateOutputs out;
  callRate("R", c, out);
  EXPECT_EQ(out.rate, c.k() * c.g(5) * pw(q(c.P(), c.p(40)), c.p(38)) * pw(2.0, c.p(39)) *
                          pw(c.P(), c.p(24)));
}

TEST(RateEdgeCases, ZeroEquilibriumConstantGivesTheIeeeResult) {
  RateCase c = sampleCase(1);
  c.reversible = c.reverseRate = REFORMER_TRUE;
  c.products = {2};
  c.exponents = {1.0};
  // k / 0 is infinite and stays so only while k, the product power and the front factors are
  // nonzero; a zero among them would give NaN. Either sign of infinity passes.
  c.K() = 0.0;
  RateOutputs out;
  callRate("R", c, out);
  EXPECT_TRUE(std::isinf(out.rate));
}

TEST(RateProtocol, UnknownTypesAndModesWriteOnlyTheEntryCount) {
  // 0 and 11 lie just outside the valid range of 1 to 10 on either side.
  for (int64_t type : {0, -1, 11, 1000}) {
    for (const char* mode : {"R", "J", "S", "I"}) {
      RateCase c = sampleCase(type);
      RateOutputs out;
      callRate(mode, c, out);
      EXPECT_EQ(out.count, 0);
      EXPECT_TRUE(sameBits(out.rate, kCanary)) << "type " << type << " mode " << mode;
      for (double v : out.jacobian) EXPECT_TRUE(sameBits(v, kCanary));
      for (int64_t v : out.structure) EXPECT_EQ(v, kIntCanary);
    }
  }
  // The type is valid here, so only the mode can stop the call. Lower-case "r" is not "R", and in
  // "IR" the R comes too late to count.
  for (const char* mode : {"r", "I", "x", " ", "", "IR"}) {
    RateCase c = sampleCase(1);
    RateOutputs out;
    callRate(mode, c, out);
    EXPECT_EQ(out.count, 0) << "mode '" << mode << "'";
    EXPECT_TRUE(sameBits(out.rate, kCanary)) << "mode '" << mode << "'";
    for (double v : out.jacobian) EXPECT_TRUE(sameBits(v, kCanary));
    for (int64_t v : out.structure) EXPECT_EQ(v, kIntCanary);
  }
}

TEST(RateProtocol, OnlyTheFirstCharacterOfTheModeCounts) {
  RateCase c = sampleCase(6);
  RateOutputs a, b;
  callRate("R", c, a);
  callRate("RATE please", c, b);
  EXPECT_EQ(a.rate, b.rate);
}

TEST(RateProtocol, ReadsNothingOutsideItsVariables) {
  // Every position a type does not read holds a canary; a read of one would
  // turn the rate into garbage. Positions it reads get plain values.
  RateCase c;
  // The case is not randomised, so positions not assigned below keep their canaries. Type 8 takes
  // its group from g(4).
  c.type = 8;
  c.P() = 3.0;
  c.k() = 2.0;
  c.g(4) = 1.5;
  c.g(8) = 0.5;
  for (int n : {24, 37, 38, 39, 40}) c.p(n) = 0.75;
  RateOutputs out;
  callRate("R", c, out);
  EXPECT_EQ(out.rate, expectedRate(c));
  EXPECT_TRUE(std::isfinite(out.rate));
}

// The host's power is called once per term, in the written order, with the
// tolerance 1.0e-4, derivatives not requested, and its value output zeroed
// first.
TEST(RateHostCalls, PowerCallsInOrderWithValueZeroed) {
  RateCase c = sampleCase(2);
  c.reversible = c.reverseRate = REFORMER_TRUE;
  c.products = {3, 4};
  c.exponents = {1.0, 2.0};
  const double P = c.P(), Q = q(P, c.p(14));
  // C++ leaves the order in which the operands of * are evaluated unspecified, so expectedRate can
  // confirm only the value. The order of the calls is pinned down here: quotient, forward and
  // reverse powers of P, then the products in list order.
  expectCalls(recordedCalls(c, "R"),
              {{Q, c.p(10), false}, {P, c.p(16), false}, {P, c.p(17), false}, {c.c(3), 1.0, false},
               {c.c(4), 2.0, false}},
              "type 2 reverse");
}

TEST(RateHostCalls, GroupTotalTypesCallThreePowersAndNothingElse) {
  RateCase c = sampleCase(10);
  const double P = c.P();
  // The first two bases are quotients with their own divisors, p(40) and p(37); p(14) plays no
  // part.
  expectCalls(recordedCalls(c, "R"),
              {{q(P, c.p(40)), c.p(38), false}, {q(c.g(8), c.p(37)), c.p(39), false}, {P, c.p(24), false}},
              "type 10");
}

}  // namespace
}  // namespace reformer::testing
