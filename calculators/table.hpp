// The one table type of the calculator models: N values counted from 1, as
// the equations count them, t(1) to t(N).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace reformer::calculators {

// Declared without an initialiser, a table is a work table that the model
// writes in full before it reads it; `Table<N> t{}` starts as zeros.
template <std::size_t N, typename T = double>
struct Table {
  std::array<T, N> values;

  constexpr T& operator()(int64_t i) { return values[static_cast<std::size_t>(i - 1)]; }
  constexpr const T& operator()(int64_t i) const { return values[static_cast<std::size_t>(i - 1)]; }

  constexpr auto begin() const { return values.begin(); }
  constexpr auto end() const { return values.end(); }
};

// t(members[0]) + t(members[1]) + ..., left to right, up to the end of the
// list or its first 0.
template <std::size_t N, std::size_t M>
constexpr double sumOver(const Table<N>& t, const std::array<int, M>& members) {
  double sum = t(members[0]);
  for (std::size_t k = 1; k < M && members[k] != 0; ++k) sum = sum + t(members[k]);
  return sum;
}

}  // namespace reformer::calculators
