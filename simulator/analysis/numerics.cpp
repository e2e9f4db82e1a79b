// Numerics at a point: the condition estimate and the smallest singular
// values from one KLU factorisation, near-parallel rows and columns, bounds
// and row scales.
#include "parallel.hpp"
#include "sparse/klu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace reformer::diagnostics {

using sparse::Csc;
using sparse::Klu;

namespace {

constexpr double singularShift = 1e-10;  // relative to the equilibrated J's unit entries

// J's values with rows, then columns, scaled to a largest |entry| of 1 (empty
// ones kept): D_r^-1 J D_c^-1, with the scales D_r and D_c.
struct Equilibrated {
  std::vector<double> values, rowScale, columnScale;
};

Equilibrated equilibrated(const Csc& a) {
  Equilibrated e{a.values, std::vector<double>(a.rows, 0), std::vector<double>(a.columns, 0)};
  auto& values = e.values;
  for (std::size_t p = 0; p < values.size(); ++p)
    e.rowScale[a.rowIndex[p]] = std::max(e.rowScale[a.rowIndex[p]], std::fabs(values[p]));
  for (auto& r : e.rowScale) r = r > 0 ? r : 1;
  for (std::size_t p = 0; p < values.size(); ++p) values[p] /= e.rowScale[a.rowIndex[p]];
  for (std::int64_t j = 0; j < a.columns; ++j) {
    double column = 0;
    for (auto p = a.columnStart[j]; p < a.columnStart[j + 1]; ++p) column = std::max(column, std::fabs(values[p]));
    e.columnScale[j] = column > 0 ? column : 1;
    for (auto p = a.columnStart[j]; p < a.columnStart[j + 1]; ++p) values[p] /= e.columnScale[j];
  }
  return e;
}

// The matrix with the pattern of a and these values, plus shift on its
// diagonal (added to the pattern where it lacks it).
Csc plusShift(const Csc& a, const std::vector<double>& values, double shift) {
  Csc b;
  b.rows = a.rows;
  b.columns = a.columns;
  for (std::int64_t j = 0; j < a.columns; ++j) {
    bool diagonal = false;
    for (auto p = a.columnStart[j]; p < a.columnStart[j + 1]; ++p) {
      b.rowIndex.push_back(a.rowIndex[p]);
      b.values.push_back(values[p] + (a.rowIndex[p] == j ? shift : 0.0));
      diagonal |= a.rowIndex[p] == j;
    }
    if (!diagonal) {
      b.rowIndex.push_back(j);
      b.values.push_back(shift);
    }
    b.columnStart.push_back(std::ssize(b.rowIndex));
  }
  return b;
}

double dot(const double* x, const double* y, std::int64_t n) {
  double sum = 0;
  for (std::int64_t k = 0; k < n; ++k) sum += x[k] * y[k];
  return sum;
}

// Deterministic starting vectors: the same on every run and platform.
class Uniform {
 public:
  double next() { return static_cast<double>(engine_() >> 11) * 0x1p-53 - 0.5; }

 private:
  std::mt19937_64 engine_{0x5eedULL};
};

// Makes the `count` columns of V (n by count) orthonormal: modified
// Gram-Schmidt, twice over; a column that falls into the span of the ones
// before it is replaced by a fresh vector.
void orthonormalise(std::vector<double>& v, std::int64_t n, std::int64_t count, Uniform& uniform) {
  for (std::int64_t c = 0; c < count; ++c) {
    double* column = v.data() + c * n;
    for (int attempt = 0;; ++attempt) {
      const double before = std::sqrt(dot(column, column, n));
      for (int pass = 0; pass < 2; ++pass)
        for (std::int64_t d = 0; d < c; ++d) {
          const double* other = v.data() + d * n;
          const double projection = dot(other, column, n);
          for (std::int64_t k = 0; k < n; ++k) column[k] -= projection * other[k];
        }
      const double after = std::sqrt(dot(column, column, n));
      if (after > 1e-10 * before && after > 0) {
        for (std::int64_t k = 0; k < n; ++k) column[k] /= after;
        break;
      }
      if (attempt == 3) throw std::runtime_error("diagnostics: no orthonormal basis for the inverse iteration");
      for (std::int64_t k = 0; k < n; ++k) column[k] = uniform.next();
    }
  }
}

// Eigenvalues (descending) and eigenvectors (columns of y) of the symmetric
// count by count matrix s, by cyclic Jacobi rotations.
void symmetricEigen(std::vector<double> s, std::int64_t count, std::vector<double>& values, std::vector<double>& y) {
  y.assign(count * count, 0);
  for (std::int64_t k = 0; k < count; ++k) y[k * count + k] = 1;
  auto at = [&](std::int64_t i, std::int64_t j) -> double& { return s[j * count + i]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0, all = 0;
    for (std::int64_t i = 0; i < count; ++i)
      for (std::int64_t j = 0; j < count; ++j) (i == j ? all : off) += at(i, j) * at(i, j);
    if (off <= 1e-32 * (all + off)) break;
    for (std::int64_t p = 0; p < count; ++p)
      for (std::int64_t q = p + 1; q < count; ++q) {
        if (at(p, q) == 0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
        for (std::int64_t k = 0; k < count; ++k) {  // columns p, q of S, then rows p, q
          const double kp = at(k, p), kq = at(k, q);
          at(k, p) = c * kp - sn * kq;
          at(k, q) = sn * kp + c * kq;
        }
        for (std::int64_t k = 0; k < count; ++k) {
          const double pk = at(p, k), qk = at(q, k);
          at(p, k) = c * pk - sn * qk;
          at(q, k) = sn * pk + c * qk;
        }
        for (std::int64_t k = 0; k < count; ++k) {
          const double kp = y[p * count + k], kq = y[q * count + k];
          y[p * count + k] = c * kp - sn * kq;
          y[q * count + k] = sn * kp + c * kq;
        }
      }
  }
  std::vector<std::int64_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) { return at(a, a) > at(b, b); });
  std::vector<double> sortedVectors(count * count);
  values.resize(count);
  for (std::int64_t k = 0; k < count; ++k) {
    values[k] = at(order[k], order[k]);
    std::copy_n(y.begin() + order[k] * count, count, sortedVectors.begin() + k * count);
  }
  y = std::move(sortedVectors);
}

std::vector<Weighted> largest(const std::vector<double>& vector, const std::vector<std::string>& names,
                              std::int64_t count) {
  std::vector<std::int64_t> order(vector.size());
  std::iota(order.begin(), order.end(), 0);
  count = std::min<std::int64_t>(count, std::ssize(order));
  std::partial_sort(order.begin(), order.begin() + count, order.end(), [&](std::int64_t a, std::int64_t b) {
    return std::fabs(vector[a]) > std::fabs(vector[b]) || (std::fabs(vector[a]) == std::fabs(vector[b]) && a < b);
  });
  std::vector<Weighted> named;
  for (std::int64_t k = 0; k < count; ++k) named.push_back({names[order[k]], vector[order[k]]});
  return named;
}

// The smallest singular values of the factored J, by subspace inverse
// iteration on J^T J = (J^-1 J^-T)^-1 with a Rayleigh-Ritz step at the end;
// each step costs one solve with J^T and one with J per vector. For an
// equilibrated J, the vectors are mapped back to J's own rows and columns.
// Empty when the solves overflow (J singular to working precision).
std::optional<std::vector<SingularValue>> smallestSingular(Klu& lu, const Csc& a, const std::vector<std::string>& rowNames,
                                                           const std::vector<std::string>& columnNames,
                                                           const Options& options,
                                                           const Equilibrated* scaled = nullptr) {
  const auto n = a.columns;
  const auto wanted = std::min<std::int64_t>(options.singularValues, n);
  if (wanted <= 0) return std::vector<SingularValue>{};
  const auto block = std::min<std::int64_t>(wanted + 2, n);  // two guard vectors speed convergence
  Uniform uniform;
  std::vector<double> v(n * block);
  for (auto& e : v) e = uniform.next();
  orthonormalise(v, n, block, uniform);
  auto finite = [](const std::vector<double>& z) {
    return std::all_of(z.begin(), z.end(), [](double e) { return std::isfinite(e); });
  };
  for (int step = 0; step < options.inverseIterations; ++step) {
    lu.solveTransposed(v.data(), block);
    lu.solve(v.data(), block);
    if (!finite(v)) return std::nullopt;
    orthonormalise(v, n, block, uniform);
  }
  auto w = v;
  lu.solveTransposed(w.data(), block);  // W = J^-T V, so W^T W = V^T (J^T J)^-1 V
  if (!finite(w)) return std::nullopt;
  std::vector<double> gram(block * block);
  for (std::int64_t i = 0; i < block; ++i)
    for (std::int64_t j = 0; j < block; ++j) gram[j * block + i] = dot(w.data() + i * n, w.data() + j * n, n);
  std::vector<double> ritz, y;
  symmetricEigen(std::move(gram), block, ritz, y);
  std::vector<SingularValue> result;
  for (std::int64_t k = 0; k < wanted; ++k) {
    std::vector<double> right(n, 0), left(a.rows, 0);
    // J v = s u and J^T u = s v, so J^-T v = u / s: the left vector from W,
    // free of the cancellation that J v would suffer for a small s.
    for (std::int64_t c = 0; c < block; ++c)
      for (std::int64_t e = 0; e < n; ++e) {
        right[e] += v[c * n + e] * y[k * block + c];
        left[e] += w[c * n + e] * y[k * block + c];
      }
    if (scaled) {
      // Null vectors of D_r^-1 J D_c^-1 are D_r u on the left and D_c v on
      // the right for null vectors u, v of J: named in J's own terms.
      for (std::int64_t i = 0; i < a.rows; ++i) left[i] /= scaled->rowScale[i];
      for (std::int64_t j = 0; j < n; ++j) right[j] /= scaled->columnScale[j];
    }
    for (auto* vector : {&left, &right}) {
      const double norm = std::sqrt(dot(vector->data(), vector->data(), std::ssize(*vector)));
      if (norm > 0)
        for (auto& e : *vector) e /= norm;
    }
    SingularValue s;
    s.value = ritz[k] > 0 ? 1 / std::sqrt(ritz[k]) : std::numeric_limits<double>::infinity();
    s.rows = largest(left, rowNames, options.involved);
    s.columns = largest(right, columnNames, options.involved);
    result.push_back(std::move(s));
  }
  return result;
}

void findBounds(const System& system, std::span<const double> x, const std::vector<std::int64_t>& unknown,
                const Options& options, Numerics& result) {
  for (const auto j : unknown) {
    auto check = [&](double bound, NearBound::Side side) {
      if (!std::isfinite(bound)) return;
      const double distance = side == NearBound::Side::lower ? x[j] - bound : bound - x[j];
      NearBound::Status status;
      if (distance < 0) {
        status = NearBound::Status::outside;
      } else if (distance == 0) {
        status = NearBound::Status::at;
      } else if (distance <= options.boundTolerance * std::max(1.0, std::fabs(bound))) {
        status = NearBound::Status::near;
      } else {
        return;
      }
      result.bounds.push_back({system.columnNames[j], x[j], bound, side, status});
    };
    if (!system.lower.empty()) check(system.lower[j], NearBound::Side::lower);
    if (!system.upper.empty()) check(system.upper[j], NearBound::Side::upper);
  }
}

void findBadlyScaledRows(const System& system, const Csc& a, const Options& options, Numerics& result) {
  std::vector<double> scale = system.rowScales;
  if (scale.empty()) {
    scale.assign(a.rows, 0);
    for (std::size_t p = 0; p < a.rowIndex.size(); ++p) {
      const double size = std::isfinite(a.values[p]) ? std::fabs(a.values[p]) : std::numeric_limits<double>::infinity();
      scale[a.rowIndex[p]] = std::max(scale[a.rowIndex[p]], size);
    }
  }
  std::vector<double> logs;
  for (const auto s : scale)
    if (s > 0 && std::isfinite(s)) logs.push_back(std::log10(s));
  if (logs.empty()) return;
  std::sort(logs.begin(), logs.end());
  const auto half = logs.size() / 2;
  const double median = logs.size() % 2 ? logs[half] : (logs[half - 1] + logs[half]) / 2;
  result.medianRowScale = std::pow(10.0, median);
  const double limit = std::log10(options.scaleRatio);
  for (std::int64_t i = 0; i < a.rows; ++i) {
    const bool flagged = !(scale[i] > 0) || !std::isfinite(scale[i]) || std::fabs(std::log10(scale[i]) - median) > limit;
    if (flagged) result.badlyScaledRows.push_back({system.rowNames[i], scale[i], scale[i] / result.medianRowScale});
  }
}

}  // namespace

Numerics numerics(const System& system, std::span<const double> x, const Options& options) {
  detail::validate(system);
  detail::validatePoint(system, x);
  const auto unknown = detail::unknownColumns(system);
  Numerics result;
  std::vector<double> values(system.pattern.rowIndex.size());
  if (!system.jacobian(x, values)) {
    result.skipped = "the Jacobian cannot be formed at the point";
    return result;
  }
  const auto a = detail::unknownPart(system, values);
  std::vector<std::string> unknownNames;
  for (const auto j : unknown) unknownNames.push_back(system.columnNames[j]);

  for (std::int64_t j = 0; j < a.columns; ++j)
    for (auto p = a.columnStart[j]; p < a.columnStart[j + 1]; ++p)
      if (!std::isfinite(a.values[p])) result.nonFinite.emplace_back(system.rowNames[a.rowIndex[p]], unknownNames[j]);
  findBounds(system, x, unknown, options, result);
  findBadlyScaledRows(system, a, options, result);
  for (const auto& p : detail::nearParallel(a, options.parallelTolerance))
    result.parallelColumns.push_back({unknownNames[p.first], unknownNames[p.second], p.cosine});
  for (const auto& p : detail::nearParallel(sparse::transpose(a), options.parallelTolerance))
    result.parallelRows.push_back({system.rowNames[p.first], system.rowNames[p.second], p.cosine});

  if (!result.nonFinite.empty()) {
    result.skipped = "non-finite entries";
    return result;
  }
  if (a.rows != a.columns) {
    result.skipped = "not square: " + std::to_string(a.rows) + " equations, " + std::to_string(a.columns) + " unknowns";
    return result;
  }
  if (a.rows == 0) {
    result.skipped = "no equations";
    return result;
  }
  Klu lu(a);
  const bool regular = lu.factorAfresh(a.values.data());
  std::optional<std::vector<SingularValue>> smallest;
  if (regular) {
    result.condition = lu.condition();
    smallest = smallestSingular(lu, a, system.rowNames, unknownNames, options);
    if (!smallest) result.skipped = "singular to working precision";
    if (lu.factorAfresh(equilibrated(a).values.data())) result.conditionEquilibrated = lu.condition();
  } else {
    const auto column = lu.singularColumn();
    if (column >= 0 && column < a.columns) result.singularColumn = unknownNames[column];
    result.skipped = "numerically singular";
  }
  if (!smallest) {
    // The null space, named: the smallest singular values of the equilibrated
    // J plus a small multiple of I, which is regular.
    const auto scaled = equilibrated(a);
    const auto shifted = plusShift(a, scaled.values, singularShift);
    Klu shiftedLu(shifted);
    if (shiftedLu.factorAfresh(shifted.values.data()))
      smallest = smallestSingular(shiftedLu, shifted, system.rowNames, unknownNames, options, &scaled);
    if (smallest) result.shift = singularShift;
  }
  if (smallest) result.smallest = std::move(*smallest);
  return result;
}

}  // namespace reformer::diagnostics
