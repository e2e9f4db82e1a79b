// A compile-time table of derivative entries and its unrolled walk, for an
// entry point whose entries are fixed: each entry names its equation and the
// variable it differentiates by, as a block (species, reactor-wide,
// parameter) and a number in it, plus what the entry point needs to form its
// value. The walk writes entry m of the table for every m in table order with
// m a constant, so that each entry compiles to its own few instructions, with
// no dispatch on the entry at run time, and two entries share one store.
#pragma once

#include "kinetics/protocol.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace reformer::kinetics::entries {

enum class Block : uint8_t { None, Species, ReactorWide, Parameter };

// A variable known at compile time: c(i), g(j) or p(n).
struct Variable {
  Block block = Block::None;
  int number = 0;
};
constexpr Variable c(int i) { return {Block::Species, i}; }
constexpr Variable g(int j) { return {Block::ReactorWide, j}; }
constexpr Variable p(int n) { return {Block::Parameter, n}; }

// The position of a variable known at compile time: a descriptor word plus a
// constant.
template <Variable v>
int64_t positionOf(const Blocks& at) {
  static_assert(v.block != Block::None, "an entry names a variable");
  if constexpr (v.block == Block::Species) return at.c(v.number);
  else if constexpr (v.block == Block::ReactorWide) return at.g(v.number);
  else return at.p(v.number);
}

// Exactly N entries, filled in order at compile time. Entry is built from
// the equation, the variable and what its value is, then anything further.
template <typename Entry, std::size_t N>
struct EntryTable {
  static constexpr std::size_t kCapacity = N;  // a longer table does not compile
  std::array<Entry, N> entries{};
  std::size_t count = 0;

  template <typename... Fields>
  constexpr void add(Fields... fields) {
    entries[count++] = Entry{fields...};
  }
  // One entry per species of the list, in list order, all of one value.
  template <typename List, typename Value>
  constexpr void addEach(int equation, const List& species, Value value) {
    for (const auto i : species) add(equation, c(static_cast<int>(i)), value);
  }
};

// kEntry<m>: the entry number m (from 0) as a type, so that in a function
// called with it the table's entry m is a constant.
template <std::size_t m>
constexpr std::integral_constant<std::size_t, m> kEntry{};

// out[m] = valueOf(kEntry<m>) for every entry m < count in table order,
// unrolled at compile time, two entries to one 16-byte store: the stores
// bound the time of "S" and "J", and a pair of entries costs what one costs.
template <std::size_t count, typename T, typename ValueOf, std::size_t... P>
void writeEntries(T* out, ValueOf&& valueOf, std::index_sequence<P...>) {
  const auto pair = [&](auto p) {
    constexpr std::size_t m = 2 * p;
    const T two[2] = {valueOf(kEntry<m>), valueOf(kEntry<m + 1>)};
    std::memcpy(out + m, two, sizeof two);
  };
  (pair(std::integral_constant<std::size_t, P>{}), ...);
  if constexpr (count % 2 != 0) out[count - 1] = valueOf(kEntry<count - 1>);
}
template <std::size_t count, typename T, typename ValueOf>
void writeEntries(T* out, ValueOf&& valueOf) {
  writeEntries<count>(out, valueOf, std::make_index_sequence<count / 2>{});
}

}  // namespace reformer::kinetics::entries
