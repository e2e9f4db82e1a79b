// The reactor-wide equations: residuals and initial values bit for bit with
// the written evaluation order, the 217-entry structure, Jacobian values
// against finite differences, the host calls of each mode, and what each mode
// leaves alone.
#include "reactor_wide_case.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <utility>

namespace reformer::testing {
namespace {

using standin::Service;

// The class orders as the equations list them, written out here as a check
// on the library's own tables.
constexpr int kClass1[] = {8, 9, 10, 14, 15, 16, 20, 21, 22, 26, 27, 31, 32, 36, 37, 41, 44, 47};
// The order matters twice: S2 adds the terms in this sequence, and listedEntries lists them in it.
// The third species of the first six groups (13, 19, 25, 30, 35, 40) come after the six leading
// ones, so sorting the list would change both rounding and entry numbers.
constexpr int kClass2[] = {11, 17, 23, 28, 33, 38, 13, 19, 25, 30, 35, 40, 42, 45, 48};
// Class 3 enters D2 through a product with c(1), unlike classes 1 and 2, which is why it needs its
// own sum.
constexpr int kClass3[] = {12, 18, 24, 29, 34, 39, 43, 46, 49};

// The quantities of the equations, formed as written.
struct Written {
  // L is the sum of c(2) to c(7), S1 to S3 are the class sums and T is their total. D2 and D3 are
  // the denominators whose reciprocals are the initial g(2) and g(3).
  double L, S1, S2, S3, T, e, E, D2, D3;
};

// Forms the shared quantities from the current x without changing it; the non-const reference is
// needed because the accessors of ReactorWideCase hand out mutable references. Floating-point
// addition is not associative, so regrouping a sum here can break the exact comparisons that rest
// on it.
Written written(ReactorWideCase& c, double Z) {
  auto sum = [&](const auto& list) {
    double s = c.c(list[0]);
    // Adds strictly from left to right, one term at a time.
    for (std::size_t k = 1; k < std::size(list); ++k) s = s + c.c(list[k]);
    return s;
  };
  Written w{};
  w.L = c.c(2) + c.c(3) + c.c(4) + c.c(5) + c.c(6) + c.c(7);
  w.S1 = sum(kClass1);
  w.S2 = sum(kClass2);
  w.S3 = sum(kClass3);
  // T adds the three finished class sums. One running sum over the 42 species could round
  // differently, and r(7) and g(7) are compared exactly.
  w.T = w.S1 + w.S2 + w.S3;
  w.e = std::exp(-Z * c.p(27));
  w.E = pw(c.c(1), c.p(1));
  // The last term is (p(5) * S3) * c(1), so c(1) enters D2 twice, here and through the power E.
  // Entry 11 of the Jacobian therefore has two parts, E.dBase and p(5) * S3.
  w.D2 = c.p(2) * w.L + w.E + c.p(3) * w.S1 + c.p(4) * w.S2 + c.p(5) * w.S3 * c.c(1);
  w.D3 = 1.0 + c.p(6) * w.S1 + c.p(7) * w.S2 + c.p(8) * w.S3;
  return w;
}

// Element k - 1 of the result holds r(k). The totals in r(4) to r(6) are subtracted term by term
// from g, not summed first, so their rounding differs from that of the same totals in
// writtenInitialValues.
std::array<double, 8> writtenResiduals(ReactorWideCase& c, double Z) {
  const Written w = written(c, Z);
  return {
      c.g(1) - c.p(25) - c.p(26) * w.e,
      w.D2 * c.g(2) - 1.0,
      w.D3 * c.g(3) - 1.0,
      c.g(4) - c.p(28) * (c.c(8) + c.c(9) + c.c(10)) - c.p(29) * (c.c(14) + c.c(15) + c.c(16)) -
          c.p(30) * (c.c(20) + c.c(21) + c.c(22)) - c.p(31) * (c.c(26) + c.c(27)) -
          c.p(32) * (c.c(31) + c.c(32)) - c.p(33) * (c.c(36) + c.c(37)) - c.p(34) * c.c(41) -
          c.p(35) * c.c(44) - c.p(36) * c.c(47),
      c.g(5) - c.p(28) * c.c(11) - c.p(29) * c.c(17) - c.p(30) * c.c(23) - c.p(31) * c.c(28) -
          c.p(32) * c.c(33) - c.p(33) * c.c(38) - c.p(34) * c.c(42) - c.p(35) * c.c(45) -
          c.p(36) * c.c(48),
      c.g(6) - c.p(28) * c.c(12) - c.p(29) * c.c(18) - c.p(30) * c.c(24) - c.p(31) * c.c(29) -
          c.p(32) * c.c(34) - c.p(33) * c.c(39) - c.p(34) * c.c(43) - c.p(35) * c.c(46) -
          c.p(36) * c.c(49),
      c.g(7) - w.T,
      c.g(8) * c.g(7) - c.c(1),
  };
}

// Solves r(k) = 0 for g(k), one element per residual, and reads no g: the last value divides by
// w.T instead of g(7). The exponent is written -p(27) * Z here and -Z * p(27) in written, which
// gives the same double because IEEE multiplication commutes and a sign change is exact.
std::array<double, 8> writtenInitialValues(ReactorWideCase& c, double Z) {
  const Written w = written(c, Z);
  return {
      c.p(25) + c.p(26) * std::exp(-c.p(27) * Z),
      1.0 / w.D2,
      1.0 / w.D3,
      c.p(28) * (c.c(8) + c.c(9) + c.c(10)) + c.p(29) * (c.c(14) + c.c(15) + c.c(16)) +
          c.p(30) * (c.c(20) + c.c(21) + c.c(22)) + c.p(31) * (c.c(26) + c.c(27)) +
          c.p(32) * (c.c(31) + c.c(32)) + c.p(33) * (c.c(36) + c.c(37)) + c.p(34) * c.c(41) +
          c.p(35) * c.c(44) + c.p(36) * c.c(47),
      c.p(28) * c.c(11) + c.p(29) * c.c(17) + c.p(30) * c.c(23) + c.p(31) * c.c(28) +
          c.p(32) * c.c(33) + c.p(33) * c.c(38) + c.p(34) * c.c(42) + c.p(35) * c.c(45) +
          c.p(36) * c.c(48),
      c.p(28) * c.c(12) + c.p(29) * c.c(18) + c.p(30) * c.c(24) + c.p(31) * c.c(29) +
          c.p(32) * c.c(34) + c.p(33) * c.c(39) + c.p(34) * c.c(43) + c.p(35) * c.c(46) +
          c.p(36) * c.c(49),
      w.T,
      c.c(1) / w.T,
  };
}

class ReactorWide : public ::testing::Test {
 protected:
  void SetUp() override { standin::reset(); }

  // A random point with a random Z, set in the stand-in host.
  double randomPoint(std::mt19937_64& rng, ReactorWideCase& c) {
    // The variables are drawn before Z. Swapping the two would give different points for the same
    // seed.
    c.randomise(rng);
    const double Z = std::uniform_real_distribution<double>(-1.0, 3.0)(rng);
    // The equations take Z from the host and not from x, so it stays in force for later calls at
    // this point, including repeated ones with changed variables.
    standin::setZ(Z);
    return Z;
  }

  // `check(c, Z, trial)` at `trials` fresh random points drawn from `seed`.
  template <class Check>
  void atRandomPoints(std::uint64_t seed, int trials, Check check) {
    // One generator runs through the trials, so the point of trial n depends on the draws before
    // it. To replay a late trial, keep the seed and run the earlier ones too.
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < trials; ++trial) {
      // A new case per trial keeps the positions that randomise skips at their canaries and lets a
      // check alter x freely.
      ReactorWideCase c;
      const double Z = randomPoint(rng, c);
      check(c, Z, trial);
    }
  }
};

// A call in a mode that writes no variable: x is as it was.
ReactorWideOutputs callKeepingX(const std::string& mode, ReactorWideCase& c, const std::string& label) {
  // The library receives a mutable pointer to x, so a full copy is taken to catch a stray write
  // anywhere in the vector, including positions that the equations do not use.
  const std::vector<double> before = c.x;
  ReactorWideOutputs out;
  callReactorWide(mode, c, out);
  EXPECT_TRUE(sameVector(c.x, before)) << "mode '" << mode << "' " << label;
  return out;
}

// Every output slot the same, bit for bit.
void expectSameOutputs(const ReactorWideOutputs& a, const ReactorWideOutputs& b, const std::string& label) {
  EXPECT_EQ(a.count, b.count) << label;
  // The loop includes the first and last slots, which lie just outside the range handed to the
  // library, so a stray write there by one of the two calls shows up as a difference.
  for (std::size_t k = 0; k < a.residuals.size(); ++k)
    EXPECT_TRUE(sameBits(a.residuals[k], b.residuals[k])) << label << " residual " << k;
  for (std::size_t k = 0; k < a.jacobian.size(); ++k) {
    EXPECT_TRUE(sameBits(a.jacobian[k], b.jacobian[k])) << label << " entry " << k;
    EXPECT_EQ(a.equations[k], b.equations[k]) << label << " equation " << k;
    EXPECT_EQ(a.positions[k], b.positions[k]) << label << " position " << k;
  }
}

// A flag set to true demands that the whole array is still untouched; false checks just the two
// guard slots. After mode "R", for example, the flags false, true, true check residual slots 0 and
// 9 and the full 219 slots of the other three arrays.
void expectCanaries(const ReactorWideOutputs& out, bool residuals, bool jacobian, bool structure) {
  for (std::size_t k = 0; k < out.residuals.size(); ++k) {
    if (residuals || k == 0 || k + 1 == out.residuals.size()) {
      EXPECT_TRUE(sameBits(out.residuals[k], kCanary)) << "residual slot " << k;
    }
  }
  for (std::size_t k = 0; k < out.jacobian.size(); ++k) {
    if (jacobian || k == 0 || k + 1 == out.jacobian.size()) {
      EXPECT_TRUE(sameBits(out.jacobian[k], kCanary)) << "Jacobian slot " << k;
    }
    // The equation and position arrays have the same length as the Jacobian, so one loop covers
    // the three of them, with a separate flag because "J" writes values without structure and "S"
    // the reverse.
    if (structure || k == 0 || k + 1 == out.jacobian.size()) {
      EXPECT_EQ(out.equations[k], kIntCanary) << "equation slot " << k;
      EXPECT_EQ(out.positions[k], kIntCanary) << "position slot " << k;
    }
  }
}

// --- mode "R" ----------------------------------------------------------------

TEST_F(ReactorWide, ResidualsFollowTheWrittenOrderBitForBit) {
  atRandomPoints(41, 200, [](ReactorWideCase& c, double Z, int trial) {
    const ReactorWideOutputs out = callKeepingX("R", c, "trial " + std::to_string(trial));
    // The count starts as a canary, so reading 0 shows that the call wrote it, although this mode
    // lists no entries.
    EXPECT_EQ(out.count, 0);
    const auto expected = writtenResiduals(c, Z);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(out.r(k), expected[k - 1]) << "r(" << k << ") trial " << trial;
    expectCanaries(out, false, true, true);
  });
}

TEST_F(ReactorWide, WithOnlyTheLeadingSpeciesPresentTheSumsVanish) {
  atRandomPoints(42, 20, [](ReactorWideCase& c, double Z, int) {
    // c(1) keeps its random value of at least 0.2. With the other species at zero, L, S1, S2, S3
    // and T are zero, so D2 shrinks to E and D3 to 1.
    for (int i = 2; i <= 49; ++i) c.c(i) = 0.0;
    const double E = pw(c.c(1), c.p(1));

    ReactorWideOutputs out;
    callReactorWide("R", c, out);
    EXPECT_EQ(out.r(1), c.g(1) - c.p(25) - c.p(26) * std::exp(-Z * c.p(27)));
    EXPECT_EQ(out.r(2), E * c.g(2) - 1.0);
    EXPECT_EQ(out.r(3), c.g(3) - 1.0);
    // r(4) to r(7) are g(k) minus products or sums that are now zero, which leaves g(k) exactly.
    for (int k = 4; k <= 7; ++k) EXPECT_EQ(out.r(k), c.g(k)) << "r(" << k << ")";
    EXPECT_EQ(out.r(8), c.g(8) * c.g(7) - c.c(1));

    ReactorWideOutputs jac;
    callReactorWide("J", c, jac);
    // These entries are a vanished sum times g(2) or g(3): L, S1, S2 and S3 for 7 to 10, then S1,
    // S2 and S3 for 61 to 63.
    for (int m : {7, 8, 9, 10, 61, 62, 63}) EXPECT_EQ(jac.J(m), 0.0) << "entry " << m;
    EXPECT_EQ(jac.J(60), 1.0);

    // T = 0: the initial ratio is the IEEE quotient, written as it is.
    callReactorWide("I", c, out);
    EXPECT_EQ(c.g(7), 0.0);
    // c(1) is positive, so the quotient is plus infinity, and the equality holds because infinity
    // compares equal to itself.
    EXPECT_EQ(c.g(8), c.c(1) / 0.0);
    EXPECT_EQ(c.g(3), 1.0);
    EXPECT_EQ(c.g(2), 1.0 / E);
  });
}

TEST_F(ReactorWide, SecondClass2SpeciesOfGroupsOneToSixStayOutOfTheFirstClass2Total) {
  std::mt19937_64 rng(43);
  ReactorWideCase c;
  randomPoint(rng, c);
  ReactorWideOutputs base;
  callReactorWide("R", c, base);
  // These species count in S2 but have no term in r(5), which takes one class 2 species per group,
  // such as c(11) for p(28).
  for (int species : {13, 19, 25, 30, 35, 40}) {
    ReactorWideCase changed = c;
    changed.c(species) += 0.5;
    ReactorWideOutputs out;
    callReactorWide("R", changed, out);
    // r(8) stays the same because it multiplies by the variable g(7), which is held fixed, and not
    // by the newly formed T.
    for (int k : {1, 4, 5, 6, 8}) EXPECT_EQ(out.r(k), base.r(k)) << "c(" << species << ") r(" << k << ")";
    // The three residuals that must move are those containing S2: through D2, through D3 and
    // through T.
    for (int k : {2, 3, 7}) EXPECT_NE(out.r(k), base.r(k)) << "c(" << species << ") r(" << k << ")";
  }
}

// Every position the equations do not read (species beyond 49, p(9) to p(24),
// p(37) to p(40) and the positions outside the blocks) is a canary in the
// other tests; here they also take finite values and NaN, and no output moves.
TEST_F(ReactorWide, UnreadPositionsHaveNoEffectInAnyMode) {
  std::mt19937_64 rng(44);
  ReactorWideCase c;
  randomPoint(rng, c);
  // Marks the positions that the equations read. Writing ones through the accessors into a zeroed
  // copy finds them without repeating the offset arithmetic.
  std::vector<bool> read(c.x.size(), false);
  {
    ReactorWideCase marker = c;
    std::fill(marker.x.begin(), marker.x.end(), 0.0);
    for (int i = 1; i <= 49; ++i) marker.c(i) = 1.0;
    for (int j = 1; j <= 8; ++j) marker.g(j) = 1.0;
    for (int n = 1; n <= 8; ++n) marker.p(n) = 1.0;
    for (int n = 25; n <= 36; ++n) marker.p(n) = 1.0;
    for (std::size_t k = 0; k < read.size(); ++k) read[k] = marker.x[k] == 1.0;
  }
  std::uniform_real_distribution<double> anything(-5.0, 5.0);
  for (const char* mode : {"R", "I", "S", "J"}) {
    for (int variant = 0; variant < 2; ++variant) {
      // Copy a keeps the canaries at the unread positions while b gets other values there, so any
      // dependence on them would separate the two results.
      ReactorWideCase a = c, b = c;
      for (std::size_t k = 0; k < read.size(); ++k)
        if (!read[k]) b.x[k] = variant == 0 ? anything(rng) : std::numeric_limits<double>::quiet_NaN();
      ReactorWideOutputs outA, outB;
      callReactorWide(mode, a, outA);
      callReactorWide(mode, b, outB);
      expectSameOutputs(outA, outB, mode);
      // In mode "I" the results land in g inside x, not in the output arrays, so they need this
      // comparison of their own.
      for (int j = 1; j <= 8; ++j) EXPECT_TRUE(sameBits(a.g(j), b.g(j))) << mode << " g(" << j << ")";
    }
  }
}

// --- mode "I" ----------------------------------------------------------------

TEST_F(ReactorWide, InitialValuesAreWrittenAndNothingElse) {
  atRandomPoints(45, 100, [](ReactorWideCase& c, double Z, int trial) {
    // Taken before the g block is overwritten, though the formulas read no g, so the order does
    // not affect the expected values.
    const auto expected = writtenInitialValues(c, Z);
    // g(1) .. g(8) hold canaries: no initial value may depend on them.
    for (int j = 1; j <= 8; ++j) c.g(j) = kCanary;
    std::vector<double> before = c.x;
    ReactorWideOutputs out;
    callReactorWide("I", c, out);
    EXPECT_EQ(out.count, 0);
    for (int j = 1; j <= 8; ++j) {
      EXPECT_EQ(c.g(j), expected[j - 1]) << "g(" << j << ") trial " << trial;
      // The words of the descriptor are one-based positions, as is j, hence the - 2: with w7 = 3,
      // g(1) is x[2]. Patching the returned g into the old copy lets the next check show that
      // nothing outside the block changed.
      before[static_cast<std::size_t>(c.w7() + j - 2)] = c.g(j);
    }
    EXPECT_TRUE(sameVector(c.x, before));
    expectCanaries(out, true, true, true);

    // The residuals at the initial values vanish: exactly for r(7), within
    // rounding for the others.
    ReactorWideOutputs residuals;
    callReactorWide("R", c, residuals);
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(residuals.r(k), 0.0, 1e-12) << "r(" << k << ")";
    // Exact because "I" stores T itself in g(7) and "R" subtracts the same T, formed from species
    // that the call left alone. The others pass through a reciprocal, a quotient or a different
    // order of terms.
    EXPECT_EQ(residuals.r(7), 0.0);
  });
}

// The block g(1) .. g(8) laid over c(1) .. c(8): g(1) overwrites c(1), the
// numerator of g(8), and g(8) overwrites c(8), a term of T. Every initial
// value is formed from x as it was before the call.
TEST_F(ReactorWide, InitialValuesOverlappingTheirInputsUseTheValuesFromBeforeTheCall) {
  std::mt19937_64 rng(78);
  for (int trial = 0; trial < 20; ++trial) {
    ReactorWideCase c;
    // The overlap must be set before the point is drawn. randomise fills c first and then g, so
    // c(1) to c(8) end up holding the g values, and the expected values have to be formed from
    // that final state.
    c.descriptor[6] = c.descriptor[2];  // w7 = w3
    const double Z = randomPoint(rng, c);
    // Must come before the call, which destroys c(1) to c(8) and with them L, a part of S1 and the
    // base of the power.
    const auto expected = writtenInitialValues(c, Z);
    std::vector<double> after = c.x;
    for (int j = 1; j <= 8; ++j) after[static_cast<std::size_t>(c.w7() + j - 2)] = expected[j - 1];
    ReactorWideOutputs out;
    callReactorWide("I", c, out);
    EXPECT_TRUE(sameVector(c.x, after)) << "trial " << trial;
    EXPECT_EQ(c.g(7), expected[6]);
    EXPECT_EQ(c.g(8), expected[7]);
  }
}

// --- mode "S" ----------------------------------------------------------------

struct Ref {
  char block;  // 'c', 'g' or 'p'
  int number;
};

// The entry number is written out so that the structure test can check it against the row's place
// in the table; a dropped or repeated row then shows at once.
struct ListedEntry {
  int entry;
  int equation;
  Ref variable;
};

// Entries 106 to 172, one by one, as the reactor-wide equations list them.
constexpr ListedEntry kGroupTotalEntries[] = {
    {106, 4, {'g', 4}},
    {107, 4, {'p', 28}}, {108, 4, {'c', 8}},  {109, 4, {'c', 9}},  {110, 4, {'c', 10}},
    {111, 4, {'p', 29}}, {112, 4, {'c', 14}}, {113, 4, {'c', 15}}, {114, 4, {'c', 16}},
    {115, 4, {'p', 30}}, {116, 4, {'c', 20}}, {117, 4, {'c', 21}}, {118, 4, {'c', 22}},
    {119, 4, {'p', 31}}, {120, 4, {'c', 26}}, {121, 4, {'c', 27}},
    {122, 4, {'p', 32}}, {123, 4, {'c', 31}}, {124, 4, {'c', 32}},
    {125, 4, {'p', 33}}, {126, 4, {'c', 36}}, {127, 4, {'c', 37}},
    {128, 4, {'p', 34}}, {129, 4, {'c', 41}},
    {130, 4, {'p', 35}}, {131, 4, {'c', 44}},
    {132, 4, {'p', 36}}, {133, 4, {'c', 47}},
    {134, 5, {'g', 5}},
    {135, 5, {'p', 28}}, {136, 5, {'c', 11}}, {137, 5, {'p', 29}}, {138, 5, {'c', 17}},
    {139, 5, {'p', 30}}, {140, 5, {'c', 23}}, {141, 5, {'p', 31}}, {142, 5, {'c', 28}},
    {143, 5, {'p', 32}}, {144, 5, {'c', 33}}, {145, 5, {'p', 33}}, {146, 5, {'c', 38}},
    {147, 5, {'p', 34}}, {148, 5, {'c', 42}}, {149, 5, {'p', 35}}, {150, 5, {'c', 45}},
    {151, 5, {'p', 36}}, {152, 5, {'c', 48}},
    {153, 6, {'g', 6}},
    {154, 6, {'p', 28}}, {155, 6, {'c', 12}}, {156, 6, {'p', 29}}, {157, 6, {'c', 18}},
    {158, 6, {'p', 30}}, {159, 6, {'c', 24}}, {160, 6, {'p', 31}}, {161, 6, {'c', 29}},
    {162, 6, {'p', 32}}, {163, 6, {'c', 34}}, {164, 6, {'p', 33}}, {165, 6, {'c', 39}},
    {166, 6, {'p', 34}}, {167, 6, {'c', 43}}, {168, 6, {'p', 35}}, {169, 6, {'c', 46}},
    {170, 6, {'p', 36}}, {171, 6, {'c', 49}},
};

// All 217 entries (equation, variable), from the ranges of the entry table.
std::vector<std::pair<int, Ref>> listedEntries() {
  // Builds the list in entry order, so element m - 1 is entry m. These eleven are entries 1 to 4
  // of equation 1 and 5 to 11 of equation 2.
  std::vector<std::pair<int, Ref>> e = {
      {1, {'g', 1}},  {1, {'p', 25}}, {1, {'p', 26}}, {1, {'p', 27}}, {2, {'g', 2}}, {2, {'p', 1}},
      {2, {'p', 2}},  {2, {'p', 3}},  {2, {'p', 4}},  {2, {'p', 5}},  {2, {'c', 1}}};
  auto species = [&](int equation, const auto& list) {
    for (int i : list) e.push_back({equation, {'c', i}});
  };
  // Entries 12 to 17. The classes that follow take 18 to 35, 36 to 50 and 51 to 59, from their
  // lengths of 18, 15 and 9.
  species(2, std::array{2, 3, 4, 5, 6, 7});
  species(2, kClass1);
  species(2, kClass2);
  species(2, kClass3);
  // Entries 60 to 63; the class species of equation 3 then fill 64 to 105, which is why the table
  // of group totals starts at 106.
  for (Ref r : {Ref{'g', 3}, Ref{'p', 6}, Ref{'p', 7}, Ref{'p', 8}}) e.push_back({3, r});
  species(3, kClass1);
  species(3, kClass2);
  species(3, kClass3);
  for (const ListedEntry& l : kGroupTotalEntries) e.push_back({l.equation, l.variable});
  // Entry 172, followed by the 42 class species as 173 to 214 and by the three entries of equation
  // 8 as 215 to 217.
  e.push_back({7, {'g', 7}});
  species(7, kClass1);
  species(7, kClass2);
  species(7, kClass3);
  e.push_back({8, {'g', 8}});
  e.push_back({8, {'g', 7}});
  e.push_back({8, {'c', 1}});
  return e;
}

// Gives the one-based position that the library reports, so it subtracts 1 where the accessors,
// which index from zero, subtract 2. Any block letter other than 'c' or 'g' is taken as 'p'.
int64_t positionOf(const ReactorWideCase& c, Ref r) {
  switch (r.block) {
    case 'c': return c.descriptor[2] + r.number - 1;
    case 'g': return c.descriptor[6] + r.number - 1;
    default: return c.descriptor[7] + r.number - 1;
  }
}

TEST_F(ReactorWide, StructureListsTheEntriesInTableOrderWithoutReadingX) {
  const auto listed = listedEntries();
  // Asserted, not just expected, because the loop below indexes the list up to 217.
  ASSERT_EQ(listed.size(), kReactorWideEntries);
  for (std::size_t k = 0; k < std::size(kGroupTotalEntries); ++k)
    ASSERT_EQ(kGroupTotalEntries[k].entry, 106 + static_cast<int>(k));

  // Two layouts, the second with blocks in another order and overlapping the
  // first's positions: only words 3, 7 and 8 move the positions.
  std::array<ReactorWideCase, 2> layouts;
  // With these words c(1) to c(49) lie at 500 to 548, g(1) to g(8) at 3 to 10 and p(36) at 1035.
  // No such elements need to exist, since x is passed as null.
  layouts[1].descriptor[2] = 500;
  layouts[1].descriptor[6] = 3;
  layouts[1].descriptor[7] = 1000;
  for (ReactorWideCase& c : layouts) {
    ReactorWideOutputs out;
    // The null vector makes a read of x fail visibly, and the empty record shows that the
    // structure needs nothing from the host, not even Z.
    EXPECT_TRUE(recordedCalls([&] { callReactorWideWith("S", c, out, nullptr); }).empty());
    ASSERT_EQ(out.count, static_cast<int64_t>(kReactorWideEntries));
    for (std::size_t m = 1; m <= kReactorWideEntries; ++m) {
      EXPECT_EQ(out.equations[m], listed[m - 1].first) << "entry " << m;
      EXPECT_EQ(out.positions[m], positionOf(c, listed[m - 1].second)) << "entry " << m;
    }
    expectCanaries(out, true, true, false);
  }
}

TEST_F(ReactorWide, NoVariableStandsTwiceWithinOneEquation) {
  ReactorWideCase c;
  ReactorWideOutputs out;
  callReactorWideWith("S", c, out, nullptr);
  std::set<std::pair<int64_t, int64_t>> seen;
  for (std::size_t m = 1; m <= kReactorWideEntries; ++m)
    EXPECT_TRUE(seen.insert({out.equations[m], out.positions[m]}).second) << "entry " << m;
}

// --- mode "J" ----------------------------------------------------------------

TEST_F(ReactorWide, JacobianAgreesWithFiniteDifferencesOfTheResiduals) {
  // The structure depends on the descriptor alone, so one call in mode "S" serves the later
  // trials, whose cases have the same default descriptor.
  ReactorWideCase layout;
  ReactorWideOutputs structure;
  callReactorWideWith("S", layout, structure, nullptr);

  atRandomPoints(46, 60, [&structure](ReactorWideCase& c, double, int trial) {
    if (trial == 1) {
      // Below the guarded power's tolerance, where the stand-in extends the
      // power linearly; a positive exponent keeps E small, so that rounding
      // in the differences stays far below the tolerance of the comparison.
      c.c(1) = 5.0e-5;
      c.p(1) = 0.75;
    }
    // With c(2) to c(49) at zero, the entries that are multiples of the sums vanish too, and the
    // differences have to confirm those zeros.
    if (trial == 2)
      for (int i = 2; i <= 49; ++i) c.c(i) = 0.0;
    ReactorWideOutputs out;
    callReactorWide("J", c, out);
    ASSERT_EQ(out.count, static_cast<int64_t>(kReactorWideEntries));

    std::vector<support::JacobianEntry> entries;
    for (std::size_t m = 1; m <= kReactorWideEntries; ++m)
      entries.push_back({structure.equations[m], structure.positions[m], out.jacobian[m]});
    // The probe carries the descriptor, and its x is replaced at each evaluation, so c stays at
    // the point where the Jacobian was taken. Z is still set in the host from randomPoint.
    ReactorWideCase probe = c;
    const auto evaluate = [&probe](const std::vector<double>& x, std::vector<double>& values) {
      probe.x = x;
      ReactorWideOutputs r;
      callReactorWide("R", probe, r);
      for (int k = 1; k <= 8; ++k) values[static_cast<std::size_t>(k - 1)] = r.r(k);
    };
    const support::FdReport report =
        support::compareWithCentralDifferences(evaluate, c.x, 8, entries);
    EXPECT_TRUE(report.ok) << "trial " << trial << ": worst at equation " << report.worst.equation
                           << ", position " << report.worst.position << ": analytic "
                           << report.worst.analytic << ", numeric " << report.worst.numeric;
    // Guards against a comparison that passes because it skipped entries.
    EXPECT_EQ(report.compared, kReactorWideEntries);
  });
}

// The entries whose values are products or sums, bit for bit with the
// written order; a sample of each range besides.
TEST_F(ReactorWide, JacobianValuesFollowTheWrittenOrderBitForBit) {
  using Formula = std::function<double(ReactorWideCase&, const Written&, const standin::PowerResult&, double)>;
  // Pairs an entry number with its formula. The samples sit largely at the ends of ranges, where a
  // shift by one would show: 35 is the last class 1 species of equation 2 with factor p(3), and 36
  // the first class 2 species with p(4).
  const std::pair<int, Formula> cases[] = {
      {1, [](auto&, auto&, auto&, double) { return 1.0; }},
      {2, [](auto&, auto&, auto&, double) { return -1.0; }},
      {3, [](auto&, auto& w, auto&, double) { return -w.e; }},
      {4, [](auto& c, auto& w, auto&, double Z) { return Z * c.p(26) * w.e; }},
      {5, [](auto&, auto& w, auto&, double) { return w.D2; }},
      {6, [](auto& c, auto&, auto& E, double) { return E.dExponent * c.g(2); }},
      {7, [](auto& c, auto& w, auto&, double) { return w.L * c.g(2); }},
      {8, [](auto& c, auto& w, auto&, double) { return w.S1 * c.g(2); }},
      {9, [](auto& c, auto& w, auto&, double) { return w.S2 * c.g(2); }},
      {10, [](auto& c, auto& w, auto&, double) { return w.S3 * c.c(1) * c.g(2); }},
      {11, [](auto& c, auto& w, auto& E, double) { return (E.dBase + c.p(5) * w.S3) * c.g(2); }},
      {12, [](auto& c, auto&, auto&, double) { return c.p(2) * c.g(2); }},
      {35, [](auto& c, auto&, auto&, double) { return c.p(3) * c.g(2); }},
      {36, [](auto& c, auto&, auto&, double) { return c.p(4) * c.g(2); }},
      {59, [](auto& c, auto&, auto&, double) { return c.p(5) * c.c(1) * c.g(2); }},
      {60, [](auto&, auto& w, auto&, double) { return w.D3; }},
      {61, [](auto& c, auto& w, auto&, double) { return w.S1 * c.g(3); }},
      {62, [](auto& c, auto& w, auto&, double) { return w.S2 * c.g(3); }},
      {63, [](auto& c, auto& w, auto&, double) { return w.S3 * c.g(3); }},
      {64, [](auto& c, auto&, auto&, double) { return c.p(6) * c.g(3); }},
      {96, [](auto& c, auto&, auto&, double) { return c.p(7) * c.g(3); }},
      {105, [](auto& c, auto&, auto&, double) { return c.p(8) * c.g(3); }},
      {106, [](auto&, auto&, auto&, double) { return 1.0; }},
      {107, [](auto& c, auto&, auto&, double) { return -(c.c(8) + c.c(9) + c.c(10)); }},
      {110, [](auto& c, auto&, auto&, double) { return -c.p(28); }},
      {119, [](auto& c, auto&, auto&, double) { return -(c.c(26) + c.c(27)); }},
      {128, [](auto& c, auto&, auto&, double) { return -c.c(41); }},
      {133, [](auto& c, auto&, auto&, double) { return -c.p(36); }},
      {134, [](auto&, auto&, auto&, double) { return 1.0; }},
      {141, [](auto& c, auto&, auto&, double) { return -c.c(28); }},
      {142, [](auto& c, auto&, auto&, double) { return -c.p(31); }},
      {153, [](auto&, auto&, auto&, double) { return 1.0; }},
      {170, [](auto& c, auto&, auto&, double) { return -c.c(49); }},
      {171, [](auto& c, auto&, auto&, double) { return -c.p(36); }},
      {172, [](auto&, auto&, auto&, double) { return 1.0; }},
      {214, [](auto&, auto&, auto&, double) { return -1.0; }},
      {215, [](auto& c, auto&, auto&, double) { return c.g(7); }},
      {216, [](auto& c, auto&, auto&, double) { return c.g(8); }},
      {217, [](auto&, auto&, auto&, double) { return -1.0; }},
  };
  atRandomPoints(47, 100, [&cases](ReactorWideCase& c, double Z, int trial) {
    const ReactorWideOutputs out = callKeepingX("J", c, "trial " + std::to_string(trial));
    EXPECT_EQ(out.count, static_cast<int64_t>(kReactorWideEntries));
    const Written w = written(c, Z);
    const standin::PowerResult E = standin::power(c.c(1), c.p(1));
    for (const auto& [entry, formula] : cases)
      EXPECT_EQ(out.J(entry), formula(c, w, E, Z)) << "entry " << entry << " trial " << trial;
    // Mode "J" fills the values alone; equation numbers and positions must be fetched with "S".
    expectCanaries(out, true, false, true);
  });
}

// --- host calls ----------------------------------------------------------------

// Z first, then the exponential of -Z p(27) (once for the residual and the
// initial values, again for the Jacobian's entry of Z), then the guarded
// power of c(1), with derivatives only for the Jacobian.
TEST_F(ReactorWide, EachModeAsksTheHostForZTheExponentialAndThePowerInOrder) {
  const struct {
    const char* mode;
    std::uint64_t seed;
    std::size_t exponentials;
    bool derivatives;
  } cases[] = {{"R", 48, 1, false}, {"I", 48, 1, false}, {"J", 49, 2, true}};
  for (const auto& k : cases) {
    std::mt19937_64 rng(k.seed);
    ReactorWideCase c;
    const double Z = randomPoint(rng, c);
    ReactorWideOutputs out;
    const auto calls = recordedCalls([&] { callReactorWide(k.mode, c, out); });
    // One request for Z, the exponentials and one power: three calls for "R" and "I", four for
    // "J". It is asserted because the indexing below relies on it.
    ASSERT_EQ(calls.size(), 2 + k.exponentials) << k.mode;
    EXPECT_EQ(calls[0].service, Service::GetZ) << k.mode;
    for (std::size_t e = 1; e <= k.exponentials; ++e) {
      EXPECT_EQ(calls[e].service, Service::Dexp) << k.mode;
      EXPECT_EQ(calls[e].base, -Z * c.p(27)) << k.mode;
    }
    // Skips Z and the exponentials, so the span starts at index 2 for "R" and "I" and at index 3
    // for "J" and holds just the power.
    expectCalls(std::span(calls).subspan(1 + k.exponentials), {{c.c(1), c.p(1), k.derivatives}}, k.mode);
  }
}

// A host that leaves the derivatives unwritten below its tolerance: they read
// as the zeros the call set before.
TEST_F(ReactorWide, UnwrittenPowerDerivativesReadAsZero) {
  std::mt19937_64 rng(50);
  ReactorWideCase c;
  const double Z = randomPoint(rng, c);
  // Set after the random point, whose c(1) is at least 0.2, to bring the base below the tolerance.
  c.c(1) = 5.0e-5;
  standin::setLeaveDerivativesUnwrittenBelowTolerance(true);
  ReactorWideOutputs out;
  callReactorWide("J", c, out);
  const Written w = written(c, Z);
  EXPECT_EQ(out.J(6), 0.0 * c.g(2));
  // With dBase read as zero, the product p(5) * S3 is what remains of the derivative of D2 by
  // c(1). S3 does not contain c(1), so lowering it leaves this term unchanged.
  EXPECT_EQ(out.J(11), (0.0 + c.p(5) * w.S3) * c.g(2));
}

// --- modes ---------------------------------------------------------------------

TEST_F(ReactorWide, UnknownModesWriteOnlyTheEntryCount) {
  std::mt19937_64 rng(51);
  // Covers the lower-case forms of the four valid letters, a blank, an empty mode of length 0, and
  // a valid letter that stands second, behind a control character.
  for (const std::string mode : {"r", "i", "s", "j", "x", " ", "", "Q", "\x01R"}) {
    ReactorWideCase c;
    randomPoint(rng, c);
    ReactorWideOutputs out;
    // The recording wraps the call that also compares x, so one run shows that neither the host
    // nor the variables were touched.
    const auto calls = recordedCalls([&] { out = callKeepingX(mode, c, ""); });
    EXPECT_EQ(out.count, 0) << "mode '" << mode << "'";
    EXPECT_TRUE(calls.empty()) << "mode '" << mode << "'";
    expectCanaries(out, true, true, true);
  }
}

TEST_F(ReactorWide, OnlyTheFirstCharacterOfTheModeCounts) {
  std::mt19937_64 rng(52);
  ReactorWideCase c;
  randomPoint(rng, c);
  // "Sj" and "JS" carry a second letter that resembles or is another mode, so a search through the
  // whole string would be noticed.
  for (const auto& [letter, longer] : {std::pair{"R", "Residuals"}, std::pair{"I", "Initialise"},
                                       std::pair{"S", "Sj"}, std::pair{"J", "JS"}}) {
    // Separate copies are needed because mode "I" writes into x, and the second call must start
    // from the same values as the first.
    ReactorWideCase a = c, b = c;
    ReactorWideOutputs outA, outB;
    callReactorWide(letter, a, outA);
    callReactorWide(longer, b, outB);
    EXPECT_TRUE(sameVector(a.x, b.x)) << letter;
    expectSameOutputs(outA, outB, letter);
  }
}

}  // namespace
}  // namespace reformer::testing
