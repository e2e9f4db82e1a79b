// The 112 reaction entries that REACT_AC, REACT_BC and REACT_CC number alike,
// and the compile-time expansion of a map over them from rows of runs.
#pragma once

#include "calculators/table.hpp"

#include <array>
#include <cstddef>

namespace reformer::calculators {

inline constexpr int kReactionEntries = 112;

// Entries first..last (counted from 1) take `value` when `step` is 0, or
// value, value + 1, ... one each when `step` is 1.
struct EntryRun {
  int first;
  int last;
  int value;
  int step = 0;
};

// A value per reaction entry, map(1) to map(112).
using EntryMap = Table<kReactionEntries, int>;

// Entry k's value at map(k); 0 where no run names the entry.
template <std::size_t N>
constexpr EntryMap expandEntryMap(const EntryRun (&runs)[N]) {
  EntryMap map{};
  for (const EntryRun& run : runs) {
    for (int k = run.first; k <= run.last; ++k) map(k) = run.value + run.step * (k - run.first);
  }
  return map;
}

// True when the runs lie within 1..112 and name every entry exactly once.
template <std::size_t N>
constexpr bool namesEveryEntryOnce(const EntryRun (&runs)[N]) {
  EntryMap times{};
  for (const EntryRun& run : runs) {
    if (run.first < 1 || run.last > kReactionEntries || run.first > run.last) return false;
    for (int k = run.first; k <= run.last; ++k) times(k) += 1;
  }
  for (int t : times) {
    if (t != 1) return false;
  }
  return true;
}

// True when every value 1..count is taken by at least one entry and no
// entry takes a value outside 1..count.
constexpr bool servesEveryValue(const EntryMap& map, int count) {
  for (int v : map) {
    if (v < 1 || v > count) return false;
  }
  for (int v = 1; v <= count; ++v) {
    bool served = false;
    for (int m : map) served = served || m == v;
    if (!served) return false;
  }
  return true;
}

}  // namespace reformer::calculators
