// Near-parallel columns of a sparse matrix, found without comparing every pair.
#pragma once

#include "named_sparse.hpp"

#include <cstdint>
#include <vector>

namespace reformer::diagnostics::detail {

struct Parallel {
  std::int64_t first = 0, second = 0;  // columns, first < second
  double cosine = 0;
};

// The pairs of columns whose |cosine| exceeds 1 - tolerance. Columns without
// entries are left out. Each column is keyed by the rows of its entries that
// are significant at this tolerance (an entry absent from one of two such
// columns is below sqrt(2 tolerance) of the other's norm), and only columns
// with equal keys and close leading values are compared. Two columns whose
// entries straddle that threshold can be missed.
std::vector<Parallel> nearParallel(const sparse::Csc& a, double tolerance);

}  // namespace reformer::diagnostics::detail
