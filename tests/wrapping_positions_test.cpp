// Positions formed from descriptor words and species numbers near the largest
// 8-byte integer: garbage from the host, which gives whatever position the
// two's-complement wrapping gives and never a signed overflow (the
// sanitized build halts on one). Mode "S" reads no x, so any word is safe to
// pass: every position is a word plus a small offset, so shifting the words
// by d shifts every position by d. Shifting the species block down and the
// species numbers up moves no position, so "R" and "J" can read x as well.
#include "kinetics_case.hpp"
#include "reactor_wide_case.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace reformer::testing {
namespace {

int64_t wrapped(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrappedMinus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Words 3, 7 and 8 reach past the largest integer; minus the shift, past the
// smallest.
constexpr int64_t kShifts[] = {std::numeric_limits<int64_t>::max() - 20,
                               std::numeric_limits<int64_t>::min() + 5};

TEST(WrappingPositions, ReactorWideStructureShiftsWithItsWords) {
  ReactorWideCase c;
  ReactorWideOutputs reference;
  callReactorWideWith("S", c, reference, nullptr);
  ASSERT_EQ(reference.count, 217);
  for (int64_t shift : kShifts) {
    ReactorWideCase shifted;
    for (int w : {3, 7, 8}) shifted.descriptor[w - 1] = wrapped(c.descriptor[w - 1], shift);
    ReactorWideOutputs out;
    callReactorWideWith("S", shifted, out, nullptr);
    ASSERT_EQ(out.count, 217);
    for (int m = 1; m <= 217; ++m) {
      EXPECT_EQ(out.positions[m], wrapped(reference.positions[m], shift)) << "entry " << m;
      EXPECT_EQ(out.equations[m], reference.equations[m]) << "entry " << m;
    }
  }
}

struct RateLayout {
  const char* name;
  int64_t type, reversible;
  std::vector<int64_t> reactants, products;
};

void PrintTo(const RateLayout& l, std::ostream* os) { *os << l.name; }

class WrappingRatePositions : public ::testing::TestWithParam<RateLayout> {};

RateCase caseOf(const RateLayout& l) {
  RateCase c;
  c.type = l.type;
  c.reversible = l.reversible;
  c.reactants = l.reactants;
  c.products = l.products;
  c.exponents.assign(l.products.size(), 1.0);
  return c;
}

TEST_P(WrappingRatePositions, PositionsShiftWithTheirWordsAndSpeciesNumbers) {
  RateCase c = caseOf(GetParam());
  const std::vector<int64_t> reference = structureOf(c);
  ASSERT_FALSE(reference.empty());
  for (int64_t shift : kShifts) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    // Every word that names a position, shifted: every position shifts.
    RateCase words = c;
    for (int w : {2, 3, 5, 6, 7, 8}) words.descriptor[w - 1] = wrapped(c.descriptor[w - 1], shift);
    const std::vector<int64_t> moved = structureOf(words);
    ASSERT_EQ(moved.size(), reference.size());
    for (std::size_t m = 0; m < moved.size(); ++m)
      EXPECT_EQ(moved[m], wrapped(reference[m], shift)) << "entry " << m + 1;
    // The species block moved down and the species numbers up: no position moves.
    RateCase species = c;
    species.descriptor[2] = wrappedMinus(c.descriptor[2], shift);
    for (auto& i : species.reactants) i = wrapped(i, shift);
    for (auto& i : species.products) i = wrapped(i, shift);
    EXPECT_EQ(structureOf(species), reference);
    // ... so "R" and "J" read the same variables and give the same bits.
    for (const char* mode : {"R", "J"}) {
      RateOutputs expected, got;
      callRate(mode, c, expected);
      callRate(mode, species, got);
      EXPECT_TRUE(sameBits(got.rate, expected.rate)) << mode;
      EXPECT_EQ(got.count, expected.count) << mode;
      for (std::size_t m = 0; m < got.jacobian.size(); ++m)
        EXPECT_TRUE(sameBits(got.jacobian[m], expected.jacobian[m])) << mode << " entry " << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WrappingRatePositions,
    ::testing::Values(RateLayout{"Type1Reverse", 1, REFORMER_TRUE, {3}, {1, 20, 20, 49}},
                      RateLayout{"Type4Reverse", 4, REFORMER_TRUE, {40}, {2, 48}},
                      RateLayout{"Type5", 5, 0, {1, 7, 30, 49}, {}},
                      RateLayout{"Type9", 9, 0, {12}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reformer::testing
