// Compressed-column matrices inside the diagnostics, and the checks of what a
// host gives.
#pragma once

#include "engine.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace reformer::diagnostics::detail {

struct Csc {
  std::int64_t rows = 0, cols = 0;
  std::vector<std::int64_t> start;  // cols + 1
  std::vector<std::int64_t> index;  // row of each entry
  std::vector<double> value;        // empty for a pattern
};

// Throws std::invalid_argument, naming the fault, unless the sizes agree and
// the pattern's entries are in range and unique.
void validate(const System& system);

// Throws std::invalid_argument unless x has one value per column.
void validatePoint(const System& system, std::span<const double> x);

// The variables that are not fixed, ascending.
std::vector<std::int64_t> unknownColumns(const System& system);

// J restricted to the unknown columns: its pattern, with `values` (one per
// entry of the whole pattern) when they are given.
Csc unknownPart(const System& system, std::span<const double> values = {});

// The transpose; its columns come out in ascending row order.
Csc transpose(const Csc& a);

}  // namespace reformer::diagnostics::detail
