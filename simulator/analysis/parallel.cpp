/*
 * Finds pairs of columns that point in nearly the same or opposite directions. Each column with a
 * finite, non-zero norm is keyed by the rows of its large entries; sorting brings equal keys
 * together, and only neighbours with close leading values get a cosine from their full entries.
 * Pairs come back in column order.
 */
#include "parallel.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace reformer::diagnostics::detail {

namespace {

struct Keyed {
  std::int64_t column = 0;
  std::uint64_t hash = 0;
  std::vector<std::int64_t> key;  // rows of the significant entries
  double leading = 0;             // the first significant entry of the unit column, made positive
};

}  // namespace

std::vector<Parallel> nearParallel(const sparse::Csc& a, double tolerance) {
  // Each column's entries in row order, so that dot products are merges.
  const auto sorted = sparse::transpose(sparse::transpose(a));
  std::vector<double> norms(sorted.columns, 0);
  // Unit vectors with cosine c lie sqrt(2 - 2c) apart, so no component of a near-parallel pair
  // differs by more than this once signs agree. A tolerance of 5e-5 gives 0.01.
  const double threshold = std::sqrt(2 * tolerance);
  std::vector<Keyed> keyed;
  for (std::int64_t j = 0; j < sorted.columns; ++j) {
    double sum = 0;
    for (auto p = sorted.columnStart[j]; p < sorted.columnStart[j + 1]; ++p) sum += sorted.values[p] * sorted.values[p];
    norms[j] = std::sqrt(sum);
    if (norms[j] == 0 || !std::isfinite(norms[j])) continue;  // empty, or not a number: nothing to compare
    Keyed k;
    k.column = j;
    k.hash = 14695981039346656037ull;
    double sign = 0;
    for (auto p = sorted.columnStart[j]; p < sorted.columnStart[j + 1]; ++p) {
      const double unit = sorted.values[p] / norms[j];
      if (std::fabs(unit) < threshold) continue;
      // Only the magnitude is kept, so (3, 4) and (-3, -4) both lead with 0.6 and can still be
      // compared.
      if (sign == 0) {
        sign = unit > 0 ? 1 : -1;
        k.leading = std::fabs(unit);
      }
      k.key.push_back(sorted.rowIndex[p]);
      k.hash = (k.hash ^ static_cast<std::uint64_t>(sorted.rowIndex[p])) * 1099511628211ull;
    }
    // A column whose entries all fall below the threshold still goes in, with an empty key and
    // leading 0.
    keyed.push_back(std::move(k));
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    if (x.hash != y.hash) return x.hash < y.hash;
    // Keeps equal keys contiguous even when different keys share a hash.
    if (x.key != y.key) return x.key < y.key;
    return x.leading < y.leading;
  });
  auto cosine = [&](std::int64_t x, std::int64_t y) {
    double dot = 0;
    auto p = sorted.columnStart[x], q = sorted.columnStart[y];
    while (p < sorted.columnStart[x + 1] && q < sorted.columnStart[y + 1]) {
      if (sorted.rowIndex[p] < sorted.rowIndex[q]) {
        ++p;
      } else if (sorted.rowIndex[q] < sorted.rowIndex[p]) {
        ++q;
      } else {
        dot += sorted.values[p++] * sorted.values[q++];
      }
    }
    return dot / (norms[x] * norms[y]);
  };
  std::vector<Parallel> pairs;
  // Leading values ascend within a key, so the first gap of threshold or more ends the scan. At
  // threshold 0.01, 0.600 meets 0.605 but stops at 0.614, which 0.605 still meets.
  for (std::size_t s = 0; s < keyed.size(); ++s)
    for (auto t = s + 1; t < keyed.size() && keyed[t].hash == keyed[s].hash && keyed[t].key == keyed[s].key &&
                         keyed[t].leading - keyed[s].leading < threshold;
         ++t) {
      const auto c = cosine(keyed[s].column, keyed[t].column);
      if (std::fabs(c) > 1 - tolerance)
        pairs.push_back({std::min(keyed[s].column, keyed[t].column), std::max(keyed[s].column, keyed[t].column), c});
    }
  std::sort(pairs.begin(), pairs.end(),
            [](const Parallel& x, const Parallel& y) { return std::pair(x.first, x.second) < std::pair(y.first, y.second); });
  return pairs;
}

}  // namespace reformer::diagnostics::detail
