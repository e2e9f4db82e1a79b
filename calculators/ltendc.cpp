// LTENDC: 206 split fractions of lumped components over their position
// classes, in 50 split groups.
//
// Each group divides a whole (1) among the position classes of a chain of n
// positions (a class is a pair of mirror positions i and n + 1 - i; the middle
// position of an odd chain is a class of its own), so a group has
// m = (n + 1) / 2 members, class 1 first. Members 1 to m - 1 are weighted; the
// last member takes the remainder.
//
//   p(i) = x(i), or 1 where x(i) <= 0                       i = 1..4
//   D    = 3 + p(1) + p(2) + p(3) + p(4)                    (in that order)
//   W(i) = (p(i) * 7) / D,  W(5) = 7 / D                    (3 and 7 exact)
//   two members (n = 3, 4): v(1) = min(0.9999, b(n) * W(1)), v(2) = 1 - v(1)
//   more members:           v(i) = b(n) * W(min(i, 5)), i = 1..m-1;
//                           S = v(1) + ... + v(m-1); if S > 0.9999, v(i) /= S;
//                           v(m) = 1 - v(1) - ... - v(m-1)
//   f(k) = x(k + 10) - v(k),  k = 1..206
//
// x(5) to x(10) are not read. The fractions of one row of groups are computed
// once and written for each of its groups (groups of one chain length give
// identical values); they live on the stack for the call, nothing is kept.
#include "calculators/frame.hpp"
#include "calculators/table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using reformer::calculators::Residuals;
using reformer::calculators::Table;
using reformer::calculators::Vars;

// Base share b(n) of every weighted member of a group of chain length n
// (single-precision values, widened).
struct BaseShareRow {
  int64_t n;
  double share;
};
constexpr std::array<BaseShareRow, 13> kBaseShares{{
    {3, 0.66667f},
    {4, 0.5f},
    {5, 0.4f},
    {6, 0.33333f},
    {7, 0.2857f},
    {8, 0.25f},
    {9, 0.2222f},
    {10, 0.2f},
    {11, 0.1818f},
    {12, 0.1667f},
    {13, 0.1538f},
    {14, 0.14286f},
    {16, 0.125f},
}};

// The group list: rows of consecutive groups of one chain length. Fractions
// follow one another without gaps; the row's fractions f(first) onwards are
// matched by the host's variables x(first + 10) onwards.
struct GroupRow {
  int64_t first;   //!< f position of the row's first fraction
  int64_t groups;  //!< consecutive groups of chain length n
  int64_t n;       //!< chain length
};
constexpr std::array<GroupRow, 31> kGroupList{{
    {1, 3, 5},     //   f(1)-f(9)
    {10, 3, 6},    //  f(10)-f(18)
    {19, 1, 4},    //  f(19)-f(20)
    {21, 3, 7},    //  f(21)-f(32)
    {33, 1, 6},    //  f(33)-f(35)
    {36, 1, 4},    //  f(36)-f(37)
    {38, 3, 8},    //  f(38)-f(49)
    {50, 1, 6},    //  f(50)-f(52)
    {53, 2, 9},    //  f(53)-f(62)
    {63, 1, 10},   //  f(63)-f(67)
    {68, 1, 8},    //  f(68)-f(71)
    {72, 2, 10},   //  f(72)-f(81)
    {82, 1, 12},   //  f(82)-f(87)
    {88, 1, 10},   //  f(88)-f(92)
    {93, 1, 3},    //  f(93)-f(94)
    {95, 3, 5},    //  f(95)-f(103)
    {104, 3, 6},   // f(104)-f(112)
    {113, 3, 7},   // f(113)-f(124)
    {125, 2, 8},   // f(125)-f(132)
    {133, 2, 9},   // f(133)-f(142)
    {143, 2, 10},  // f(143)-f(152)
    {153, 1, 11},  // f(153)-f(158)
    {159, 1, 12},  // f(159)-f(164)
    {165, 1, 13},  // f(165)-f(171)
    {172, 1, 4},   // f(172)-f(173)
    {174, 1, 6},   // f(174)-f(176)
    {177, 1, 8},   // f(177)-f(180)
    {181, 1, 10},  // f(181)-f(185)
    {186, 1, 12},  // f(186)-f(191)
    {192, 1, 14},  // f(192)-f(198)
    {199, 1, 16},  // f(199)-f(206)
}};

constexpr int64_t kFractions = 206;
constexpr int64_t kVariableOffset = 10;  // x(k + 10) matches f(k)
constexpr int64_t kFactors = 4;          // position factors p(1)..p(4) at x(1)..x(4)
constexpr int64_t kMaxMembers = 8;       // n = 16
constexpr double kThreshold = 0.9999f;   // threshold of the weighted sum and cap of two-member groups

constexpr int64_t members(int64_t n) { return (n + 1) / 2; }

constexpr double baseShare(int64_t n) {
  for (const BaseShareRow& row : kBaseShares)
    if (row.n == n) return row.share;
  return 0.0;
}

constexpr bool groupListIsWhole() {
  int64_t next = 1;
  for (const GroupRow& row : kGroupList) {
    if (row.first != next || baseShare(row.n) == 0.0 || members(row.n) > kMaxMembers) return false;
    next += row.groups * members(row.n);
  }
  return next == kFractions + 1;
}
static_assert(groupListIsWhole(),
              "the group list covers f(1) to f(206) without gaps, every n has a base share");

// The group list as the residual step walks it: members and base share resolved
// at compile time.
struct Group {
  int64_t first;
  int64_t groups;
  int64_t members;
  double share;
};
constexpr std::array<Group, kGroupList.size()> resolve() {
  std::array<Group, kGroupList.size()> resolved{};
  for (std::size_t r = 0; r < kGroupList.size(); ++r)
    resolved[r] = {kGroupList[r].first, kGroupList[r].groups, members(kGroupList[r].n),
                   baseShare(kGroupList[r].n)};
  return resolved;
}
constexpr std::array<Group, kGroupList.size()> kGroups = resolve();

using Weights = Table<5>;              // W(1)..W(5)
using Fractions = Table<kMaxMembers>;  // v(1)..v(m)

// The fractions v(1)..v(m) of one group.
void splitGroup(const Group& group, const Weights& w, Fractions& v) {
  const int64_t m = group.members;
  const double b = group.share;
  if (m == 2) {
    const double weighted = b * w(1);
    v(1) = weighted < kThreshold ? weighted : kThreshold;
    v(2) = 1.0 - v(1);
    return;
  }
  double sum = 0.0;
  for (int64_t i = 1; i < m; ++i) {
    v(i) = b * w(i < 5 ? i : 5);
    sum = i == 1 ? v(i) : sum + v(i);
  }
  if (sum > kThreshold)  // strictly: a sum at the threshold is kept
    for (int64_t i = 1; i < m; ++i) v(i) = v(i) / sum;
  double remainder = 1.0;
  for (int64_t i = 1; i < m; ++i) remainder = remainder - v(i);
  v(m) = remainder;
}

void residualStep(Vars x, Residuals f) {
  Table<kFactors> p{};
  for (int64_t i = 1; i <= kFactors; ++i) p(i) = x(i) <= 0.0 ? 1.0 : x(i);

  const double d = 3.0 + p(1) + p(2) + p(3) + p(4);
  Weights w{};
  for (int64_t i = 1; i <= kFactors; ++i) w(i) = (p(i) * 7.0) / d;
  w(5) = 7.0 / d;

  for (const Group& group : kGroups) {
    Fractions v{};
    splitGroup(group, w, v);
    for (int64_t g = 0; g < group.groups; ++g)
      for (int64_t i = 1; i <= group.members; ++i) {
        const int64_t k = group.first + g * group.members + i - 1;
        f(k) = x(k + kVariableOffset) - v(i);
      }
  }
}

}  // namespace

REFORMER_DEFINE_CALCULATOR(LTENDC, residualStep)
