// The reformer's list of 63 product components, in their fixed order: molecular
// weight, default specific gravity (relative to water) and type group of each.
// NETCALC weighs and sums over all 63; OCTCALC numbers its composition by
// components 1 to 61 and takes its aromatics and olefins from the groups here.
#pragma once

#include "calculators/table.hpp"

#include <array>
#include <cstddef>

namespace reformer::calculators {

// The hydrocarbon types that the yield sums run over. Hydrogen and the two
// heavy lumps belong to none.
enum class TypeGroup {
  None,
  NP,   //!< normal paraffins C1 to C11
  BP1,  //!< isobutane, isopentane, mono-branched C6 to C8 paraffins
  BP2,  //!< multi-branched C6 to C8, C9 to C11 isoparaffins, C12 to C14 paraffins
  OL,   //!< olefins
  N5,   //!< five-ring naphthenes
  N6,   //!< six-ring naphthenes and C12 to C14 naphthenes
  AR,   //!< aromatics
};

struct Component {
  double molecularWeight;  //!< single-precision value widened to double
  double gravity;          //!< default specific gravity, single precision widened
  TypeGroup group;
};

inline constexpr int kComponentCount = 63;

using enum TypeGroup;

// kComponents(i) is component i; its mole fractions are x(5 + i) in stream 1
// and x(73 + i) in stream 2 of NETCALC.
inline constexpr Table<kComponentCount, Component> kComponents = {{{
    /*  1 hydrogen                    */ {2.016f, 0.3413f, None},
    /*  2 methane                     */ {16.042f, 0.8237f, NP},
    /*  3 ethane                      */ {30.07f, 0.8649f, NP},
    /*  4 ethylene                    */ {28.054f, 0.8736f, OL},
    /*  5 propane                     */ {44.097f, 0.5077f, NP},
    /*  6 propylene                   */ {42.081f, 0.522f, OL},
    /*  7 isobutane                   */ {58.124f, 0.5631f, BP1},
    /*  8 n-butane                    */ {58.124f, 0.5844f, NP},
    /*  9 butenes                     */ {56.108f, 0.6013f, OL},
    /* 10 isopentane                  */ {72.151f, 0.6248f, BP1},
    /* 11 n-pentane                   */ {72.151f, 0.6312f, NP},
    /* 12 pentenes                    */ {70.135f, 0.6457f, OL},
    /* 13 cyclopentane                */ {70.135f, 0.7505f, N5},
    /* 14 C6 multi-branched paraffins */ {86.178f, 0.6664f, BP2},
    /* 15 C6 mono-branched paraffins  */ {86.178f, 0.6579f, BP1},
    /* 16 n-hexane                    */ {86.178f, 0.664f, NP},
    /* 17 hexenes                     */ {84.163f, 0.678f, OL},
    /* 18 methylcyclopentane          */ {84.163f, 0.7535f, N5},
    /* 19 benzene                     */ {78.115f, 0.8845f, AR},
    /* 20 cyclohexane                 */ {84.163f, 0.7834f, N6},
    /* 21 C7 multi-branched paraffins */ {100.206f, 0.6783f, BP2},
    /* 22 C7 mono-branched paraffins  */ {100.206f, 0.683f, BP1},
    /* 23 n-heptane                   */ {100.206f, 0.6882f, NP},
    /* 24 heptenes                    */ {98.142f, 0.7015f, OL},
    /* 25 C7 cyclopentanes            */ {98.19f, 0.7496f, N5},
    /* 26 toluene                     */ {92.134f, 0.8719f, AR},
    /* 27 methylcyclohexane           */ {98.19f, 0.774f, N6},
    /* 28 C8 multi-branched paraffins */ {114.233f, 0.7165f, BP2},
    /* 29 C8 mono-branched paraffins  */ {114.233f, 0.7021f, BP1},
    /* 30 n-octane                    */ {114.233f, 0.7068f, NP},
    /* 31 octenes                     */ {112.217f, 0.7194f, OL},
    /* 32 C8 cyclopentanes            */ {112.217f, 0.7807f, N5},
    /* 33 ethylbenzene                */ {106.169f, 0.8717f, AR},
    /* 34 o-xylene                    */ {106.169f, 0.8848f, AR},
    /* 35 m-xylene                    */ {106.169f, 0.8687f, AR},
    /* 36 p-xylene                    */ {106.169f, 0.8657f, AR},
    /* 37 C8 cyclohexanes             */ {112.217f, 0.7854f, N6},
    /* 38 C9 isoparaffins             */ {128.26f, 0.7175f, BP2},
    /* 39 n-nonane                    */ {128.26f, 0.7217f, NP},
    /* 40 C9 cyclopentanes            */ {126.249f, 0.7888f, N5},
    /* 41 C9 aromatics                */ {120.196f, 0.8663f, AR},
    /* 42 C9 cyclohexanes             */ {126.244f, 0.7978f, N6},
    /* 43 C10 isoparaffins            */ {142.246f, 0.735f, BP2},
    /* 44 n-decane                    */ {142.246f, 0.7341f, NP},
    /* 45 C10 cyclopentanes           */ {140.26f, 0.8032f, N5},
    /* 46 C10 aromatics               */ {134.212f, 0.8646f, AR},
    /* 47 C10 cyclohexanes            */ {140.26f, 0.8032f, N6},
    /* 48 C11 isoparaffins            */ {156.302f, 0.7443f, BP2},
    /* 49 n-undecane                  */ {156.302f, 0.7443f, NP},
    /* 50 C11 cyclopentanes           */ {154.3f, 0.8138f, N5},
    /* 51 C11 aromatics               */ {158.0f, 0.865f, AR},
    /* 52 C11 cyclohexanes            */ {154.3f, 0.8138f, N6},
    /* 53 C12 paraffins               */ {170.326f, 0.7526f, BP2},
    /* 54 C12 naphthenes              */ {168.3f, 0.8213f, N6},
    /* 55 C12 aromatics               */ {172.0f, 0.863f, AR},
    /* 56 C13 paraffins               */ {184.354f, 0.7601f, BP2},
    /* 57 C13 naphthenes              */ {182.3f, 0.8281f, N6},
    /* 58 C13 aromatics               */ {186.0f, 0.8612f, AR},
    /* 59 C14 paraffins               */ {198.38f, 0.7667f, BP2},
    /* 60 C14 naphthenes              */ {196.3f, 0.8345f, N6},
    /* 61 C14 aromatics               */ {200.0f, 0.8605f, AR},
    /* 62 heavy lump                  */ {66.0f, 1.1f, None},
    /* 63 heavy lump                  */ {128.16f, 1.145f, None},
}}};

constexpr std::size_t memberCount(TypeGroup group) {
  std::size_t count = 0;
  for (const Component& c : kComponents) count += c.group == group ? 1 : 0;
  return count;
}

// The components of `Group` in component order, numbered from 1.
template <TypeGroup Group>
constexpr std::array<int, memberCount(Group)> membersOf() {
  std::array<int, memberCount(Group)> members{};
  std::size_t next = 0;
  for (int i = 1; i <= kComponentCount; ++i)
    if (kComponents(i).group == Group) members[next++] = i;
  return members;
}

// The C8 aromatics: ethylbenzene, o-, m- and p-xylene.
inline constexpr std::array<int, 4> kC8Aromatics = {33, 34, 35, 36};

static_assert(memberCount(NP) == 11 && memberCount(BP1) == 5 && memberCount(BP2) == 9 &&
              memberCount(OL) == 7 && memberCount(N5) == 7 && memberCount(N6) == 9 &&
              memberCount(AR) == 12 && memberCount(None) == 3);
static_assert(kComponents(33).group == AR && kComponents(34).group == AR &&
              kComponents(35).group == AR && kComponents(36).group == AR);

}  // namespace reformer::calculators
