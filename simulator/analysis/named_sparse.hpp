// The checks of what a host gives, and the part of its Jacobian that the
// analyses see, as a compressed-column matrix.
#pragma once

#include "engine.hpp"
#include "sparse/csc.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace reformer::diagnostics::detail {

// Throws std::invalid_argument, naming the fault, unless the sizes agree and
// the pattern's entries are in range and unique.
void validate(const System& system);

// Throws std::invalid_argument unless x has one value per column.
void validatePoint(const System& system, std::span<const double> x);

// The variables that are not fixed, ascending.
std::vector<std::int64_t> unknownColumns(const System& system);

// J restricted to the unknown columns: its pattern, with `values` (one per
// entry of the whole pattern) when they are given.
sparse::Csc unknownPart(const System& system, std::span<const double> values = {});

}  // namespace reformer::diagnostics::detail
