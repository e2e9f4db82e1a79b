// The finite-difference check itself, on a small known function, so that a
// check that passes means something.
#include "support/finite_difference.hpp"

#include <gtest/gtest.h>

namespace reformer::support {
namespace {

// Two equations over x(1..3): f1 = x1 * x2², f2 = 3 * x3 + x1.
KineticsModes knownModes(std::vector<std::pair<int64_t, int64_t>> structure,
                         std::vector<double> (*values)(const std::vector<double>&)) {
  KineticsModes modes;
  modes.equations = 2;
  modes.structure = [structure] { return structure; };
  modes.jacobian = values;
  modes.values = [](const std::vector<double>& x, std::vector<double>& f) {
    f[0] = x[0] * x[1] * x[1];
    f[1] = 3.0 * x[2] + x[0];
  };
  return modes;
}

const std::vector<double> kX{1.5, -2.0, 40.0};

TEST(FiniteDifferenceCheck, PassesExactDerivativesWithRepeatedEntriesAddedUp) {
  // d f1 / d x2 = 2 x1 x2 given as two halves at one position.
  const auto modes = knownModes({{1, 1}, {1, 2}, {1, 2}, {2, 3}, {2, 1}}, [](const std::vector<double>& x) {
    return std::vector<double>{x[1] * x[1], x[0] * x[1], x[0] * x[1], 3.0, 1.0};
  });
  const KineticsCheck check = checkKineticsDerivatives(modes, kX);
  EXPECT_TRUE(check.ok());
  EXPECT_EQ(check.differences.compared, 4u);
}

TEST(FiniteDifferenceCheck, FailsAWrongValueAndNamesItsPosition) {
  const auto modes = knownModes({{1, 1}, {1, 2}, {2, 3}}, [](const std::vector<double>& x) {
    return std::vector<double>{x[1] * x[1], x[0] * x[1], 3.0};  // half of d f1 / d x2
  });
  const KineticsCheck check = checkKineticsDerivatives(modes, kX);
  EXPECT_FALSE(check.ok());
  ASSERT_EQ(check.differences.failures.size(), 1u);
  EXPECT_EQ(check.differences.worst.equation, 1);
  EXPECT_EQ(check.differences.worst.position, 2);
}

TEST(FiniteDifferenceCheck, FailsCountsThatDisagreeAndPositionsOutsideX) {
  const auto shortJacobian = knownModes({{1, 1}, {2, 3}}, [](const std::vector<double>& x) {
    return std::vector<double>{x[1] * x[1]};
  });
  const KineticsCheck counts = checkKineticsDerivatives(shortJacobian, kX);
  EXPECT_FALSE(counts.countsAgree());
  EXPECT_FALSE(counts.ok());

  const auto outside = knownModes({{1, 1}, {1, 4}, {3, 1}}, [](const std::vector<double>& x) {
    return std::vector<double>{x[1] * x[1], 0.0, 0.0};
  });
  const KineticsCheck positions = checkKineticsDerivatives(outside, kX);
  EXPECT_TRUE(positions.countsAgree());
  EXPECT_FALSE(positions.ok());
  EXPECT_EQ(positions.differences.failures.size(), 2u);
}

}  // namespace
}  // namespace reformer::support
