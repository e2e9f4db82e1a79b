// The species roles of the reactor-wide equations: the light group, the nine
// lump groups of the 42 lumped species c(8) to c(49), and the three class
// orders in which the species of one class are listed and summed.
//
// Everything is compile-time data. The class-1 and class-3 orders are derived
// from the group table; the class-2 order is the reactor's own constant table.
#pragma once

#include <array>
#include <cstdint>

namespace reformer::kinetics::lumps {

inline constexpr int kNone = 0;

// c(1): base of the power term, factor of the class-3 term of r(2), numerator of g(8).
inline constexpr int kLeadingSpecies = 1;

// The light group c(2) to c(7).
inline constexpr std::array<int, 6> kLightGroup = {2, 3, 4, 5, 6, 7};

// One lump group. Its species stand consecutively in the species block in the
// order class 1, first class 2, class 3, second class 2.
struct LumpGroup {
  int class1First;   //!< class-1 species are c(class1First) .. c(class1Last)
  int class1Last;
  int class2First;   //!< the first class-2 species (the one r(5) weights)
  int class3;        //!< the class-3 species
  int class2Second;  //!< the second class-2 species, or kNone
  int weight;        //!< parameter number of the group weight p(weight)
};

inline constexpr std::array<LumpGroup, 9> kLumpGroups = {{
    // class 1   class 2  class 3  class 2,  group      lump group
    // first..last first            second   weight
    {8, 10, 11, 12, 13, 28},      // 1: c(8) .. c(13)
    {14, 16, 17, 18, 19, 29},     // 2: c(14) .. c(19)
    {20, 22, 23, 24, 25, 30},     // 3: c(20) .. c(25)
    {26, 27, 28, 29, 30, 31},     // 4: c(26) .. c(30)
    {31, 32, 33, 34, 35, 32},     // 5: c(31) .. c(35)
    {36, 37, 38, 39, 40, 33},     // 6: c(36) .. c(40)
    {41, 41, 42, 43, kNone, 34},  // 7: c(41) .. c(43)
    {44, 44, 45, 46, kNone, 35},  // 8: c(44) .. c(46)
    {47, 47, 48, 49, kNone, 36},  // 9: c(47) .. c(49)
}};

// The class-2 order table: the first class-2 species of groups 1 to 6, then
// the second class-2 species of groups 1 to 6, then groups 7 to 9. S2 is
// summed in this order and the class-2 entries are listed in it.
inline constexpr std::array<int64_t, 15> kClass2Order = {11, 17, 23, 28, 33, 38, 13, 19,
                                                         25, 30, 35, 40, 42, 45, 48};

constexpr int class1Count() {
  int n = 0;
  for (const LumpGroup& g : kLumpGroups) n += g.class1Last - g.class1First + 1;
  return n;
}

// Class 1 in ascending species number: the groups in order, each group's
// class-1 species in order.
inline constexpr std::array<int, class1Count()> kClass1Order = [] {
  std::array<int, class1Count()> order{};
  int n = 0;
  for (const LumpGroup& g : kLumpGroups)
    for (int i = g.class1First; i <= g.class1Last; ++i) order[n++] = i;
  return order;
}();

// Class 3 in ascending species number: one per group.
inline constexpr std::array<int, kLumpGroups.size()> kClass3Order = [] {
  std::array<int, kLumpGroups.size()> order{};
  int n = 0;
  for (const LumpGroup& g : kLumpGroups) order[n++] = g.class3;
  return order;
}();

// --- consistency of the tables, checked by the compiler ----------------------

// The groups tile c(8) .. c(49), each group in the order class 1, first
// class 2, class 3, second class 2.
constexpr bool groupsTileTheLumpedSpecies() {
  int next = 8;
  for (const LumpGroup& g : kLumpGroups) {
    if (g.class1First != next || g.class1Last < g.class1First) return false;
    if (g.class2First != g.class1Last + 1 || g.class3 != g.class2First + 1) return false;
    if (g.class2Second != kNone && g.class2Second != g.class3 + 1) return false;
    next = (g.class2Second != kNone ? g.class2Second : g.class3) + 1;
  }
  return next == 50;
}
static_assert(groupsTileTheLumpedSpecies());

// The class-2 order table names every class-2 species of the groups once.
constexpr bool class2OrderIsAPermutation() {
  int found = 0;
  for (const LumpGroup& g : kLumpGroups)
    for (int species : {g.class2First, g.class2Second}) {
      if (species == kNone) continue;
      int times = 0;
      for (int64_t listed : kClass2Order) times += listed == species ? 1 : 0;
      if (times != 1) return false;
      ++found;
    }
  return found == static_cast<int>(kClass2Order.size());
}
static_assert(class2OrderIsAPermutation());

static_assert(kClass1Order.size() == 18 && kClass2Order.size() == 15 && kClass3Order.size() == 9);

}  // namespace reformer::kinetics::lumps
