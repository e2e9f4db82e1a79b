// The benchmarks' own reading of the Jacobian structures: which variables the
// finite-difference and automatic-differentiation peers differentiate by, in
// the order of the structure lists. Written apart from the library, so the
// peers measure the same work whether or not the library's "S" is in place,
// and checked against the library's "S" whenever it answers.
#pragma once

#include "cases.hpp"

#include <array>
#include <cstdint>

namespace reformer::bench {

// Parameter numbers p(n) of the first-order and reactant-product types 1 to 7.
struct FirstOrderType {
  int rho;           //!< exponent of Q = q(P, p(14))
  int sigma;         //!< exponent of P (types 2 and 4: forward term)
  int sigmaReverse;  //!< types 2 and 4: exponent of P in the reverse term
  int h;             //!< reactor-wide factor g(h) beside g(1)
};

inline constexpr std::array<FirstOrderType, 8> kFirstOrderTypes = {{
    {0, 0, 0, 0},     // (no type 0)
    {9, 15, 0, 2},    // 1
    {10, 16, 17, 2},  // 2
    {10, 18, 0, 2},   // 3
    {13, 19, 20, 3},  // 4
    {12, 21, 0, 3},   // 5
    {11, 22, 0, 2},   // 6
    {10, 23, 0, 2},   // 7
}};

struct RateStructure {
  int count = 0;
  std::array<int64_t, 32> positions{};
  void add(int64_t position) { positions[static_cast<std::size_t>(count++)] = position; }
};

// The variables of a rate's structure list, in the list's order.
inline RateStructure rateStructure(const RateCase& c) {
  using L = Layout;
  RateStructure s;
  const bool reverse = c.type <= 4 && (c.reversible & 1) != 0;
  const auto products = [&] {
    for (int64_t j = 0; j < c.productCount; ++j) s.add(L::c(c.products[static_cast<std::size_t>(j)]));
  };
  if (c.type >= 8 && c.type <= 10) {
    for (int64_t v : {L::k, L::g(c.type - 4), L::P, L::p(38), L::p(40), L::p(24), L::g(8),
                      L::p(39), L::p(37)})
      s.add(v);
    return s;
  }
  if (c.type < 1 || c.type > 10) return s;
  const FirstOrderType& t = kFirstOrderTypes[static_cast<std::size_t>(c.type)];
  s.add(L::k);
  if (c.type == 5) {
    for (int64_t i = 0; i < c.reactantCount; ++i) s.add(L::c(c.reactants[static_cast<std::size_t>(i)]));
    for (int64_t v : {L::g(1), L::g(3), L::P, L::p(12), L::p(14), L::p(21)}) s.add(v);
    return s;
  }
  if (reverse) s.add(L::K);
  s.add(L::c(c.reactants[0]));
  if (reverse) products();
  if (c.type == 2 || c.type == 4) {
    s.add(L::p(t.sigma));
    if (reverse) s.add(L::p(t.sigmaReverse));
    for (int64_t v : {L::g(1), L::g(t.h), L::P, L::p(t.rho), L::p(14)}) s.add(v);
  } else {
    for (int64_t v : {L::g(1), L::g(t.h), L::P, L::p(t.rho), L::p(14), L::p(t.sigma)}) s.add(v);
  }
  return s;
}

// --- the reactor-wide equations ----------------------------------------------

// The lump groups: class-1 species, first class-2 species, class-3 species,
// second class-2 species (0: none) and the group weight p(n).
struct LumpGroup {
  std::array<int, 3> class1;  //!< 0 ends the list
  int class2First;
  int class3;
  int class2Second;
  int weight;
};

inline constexpr std::array<LumpGroup, 9> kLumpGroups = {{
    {{8, 9, 10}, 11, 12, 13, 28},   // group 1
    {{14, 15, 16}, 17, 18, 19, 29},  // 2
    {{20, 21, 22}, 23, 24, 25, 30},  // 3
    {{26, 27, 0}, 28, 29, 30, 31},   // 4
    {{31, 32, 0}, 33, 34, 35, 32},   // 5
    {{36, 37, 0}, 38, 39, 40, 33},   // 6
    {{41, 0, 0}, 42, 43, 0, 34},     // 7
    {{44, 0, 0}, 45, 46, 0, 35},     // 8
    {{47, 0, 0}, 48, 49, 0, 36},     // 9
}};

inline constexpr std::array<int, 18> kClass1 = {8,  9,  10, 14, 15, 16, 20, 21, 22,
                                                26, 27, 31, 32, 36, 37, 41, 44, 47};
inline constexpr std::array<int, 15> kClass2 = {11, 17, 23, 28, 33, 38, 13, 19,
                                                25, 30, 35, 40, 42, 45, 48};
inline constexpr std::array<int, 9> kClass3 = {12, 18, 24, 29, 34, 39, 43, 46, 49};

inline constexpr int kReactorWideEntries = 217;

// The 77 variables of the reactor-wide equations, as the peers number them:
// c(1) .. c(49), g(1) .. g(8), p(1) .. p(8), p(25) .. p(36).
inline constexpr int kReactorWideVariables = 77;
inline constexpr int64_t reactorWideVariable(int index) {
  if (index < 49) return Layout::c(index + 1);
  if (index < 57) return Layout::g(index - 48);
  if (index < 65) return Layout::p(index - 56);
  return Layout::p(index - 65 + 25);
}
inline constexpr int reactorWideIndex(int64_t position) {
  for (int i = 0; i < kReactorWideVariables; ++i)
    if (reactorWideVariable(i) == position) return i;
  return -1;
}

struct ReactorWideEntry {
  int equation;      //!< 1 to 8
  int64_t position;  //!< the variable's position in x
  int variable;      //!< its index among the 77
};

struct ReactorWideStructure {
  std::array<ReactorWideEntry, kReactorWideEntries> entries{};
  int count = 0;
  void add(int equation, int64_t position) {
    entries[static_cast<std::size_t>(count++)] = {equation, position, reactorWideIndex(position)};
  }
};

// The 217 entries in the order of the structure lists.
inline ReactorWideStructure reactorWideStructure() {
  using L = Layout;
  ReactorWideStructure s;
  for (int64_t v : {L::g(1), L::p(25), L::p(26), L::p(27)}) s.add(1, v);
  for (int64_t v : {L::g(2), L::p(1), L::p(2), L::p(3), L::p(4), L::p(5), L::c(1)}) s.add(2, v);
  for (int i = 2; i <= 7; ++i) s.add(2, L::c(i));
  for (int i : kClass1) s.add(2, L::c(i));
  for (int i : kClass2) s.add(2, L::c(i));
  for (int i : kClass3) s.add(2, L::c(i));
  for (int64_t v : {L::g(3), L::p(6), L::p(7), L::p(8)}) s.add(3, v);
  for (int i : kClass1) s.add(3, L::c(i));
  for (int i : kClass2) s.add(3, L::c(i));
  for (int i : kClass3) s.add(3, L::c(i));
  s.add(4, L::g(4));
  for (const LumpGroup& group : kLumpGroups) {
    s.add(4, L::p(group.weight));
    for (int i : group.class1)
      if (i != 0) s.add(4, L::c(i));
  }
  s.add(5, L::g(5));
  for (const LumpGroup& group : kLumpGroups) {
    s.add(5, L::p(group.weight));
    s.add(5, L::c(group.class2First));
  }
  s.add(6, L::g(6));
  for (const LumpGroup& group : kLumpGroups) {
    s.add(6, L::p(group.weight));
    s.add(6, L::c(group.class3));
  }
  s.add(7, L::g(7));
  for (int i : kClass1) s.add(7, L::c(i));
  for (int i : kClass2) s.add(7, L::c(i));
  for (int i : kClass3) s.add(7, L::c(i));
  for (int64_t v : {L::g(8), L::g(7), L::c(1)}) s.add(8, v);
  return s;
}

}  // namespace reformer::bench
