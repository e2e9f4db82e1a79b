// Diagnostics of a sparse nonlinear system f(x) = 0 whose equations and
// variables carry names: degrees of freedom, structure (a maximum matching and
// the Dulmage-Mendelsohn decomposition), numerics at a point (condition,
// smallest singular values, near-parallel rows and columns, bounds, row
// scales), and an audit of the analytic Jacobian against central differences.
// Every finding names its equations and variables; indices stay inside.
//
// A host fills a System once from what it already has for its solve: the
// names it prints, its assembled CSC pattern (repeated positions already
// summed into one entry), its residual and its Jacobian values scattered into
// that pattern, its bounds, and which variables its case fixes. The analyses
// see the system as given: a host that wants the numerics of its scaled system
// gives scaled residuals and values. The callbacks are called one at a time,
// never concurrently, with points that differ from x in a few columns.
#pragma once

#include "sparse/csc.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reformer::diagnostics {

// What a host gives. The columns are all its variables, the fixed ones
// (set points, parameters) included: the analyses of the system see only
// the unknown columns, and the audit checks the entries of every column (the
// derivatives with respect to a parameter matter to sweeps as well). A fixed
// column may have no entries at all: then its derivatives are the host's own
// business and the audit does not step it. A host whose system holds only its
// unknowns leaves `fixed` empty and gives as many rows as columns.
struct System {
  std::vector<std::string> rowNames;     // one per equation (m)
  std::vector<std::string> columnNames;  // one per variable (n)
  // The Jacobian's pattern, m by n, without values: each row at most once in
  // a column, in any order.
  sparse::Csc pattern;
  // f (size m) at x (size n); false when f cannot be formed at x.
  std::function<bool(std::span<const double> x, std::span<double> f)> residual;
  // The analytic Jacobian's values at x, one per entry in the pattern's order;
  // false when they cannot be formed.
  std::function<bool(std::span<const double> x, std::span<double> values)> jacobian;
  std::vector<double> lower, upper;  // n each (may be +-inf), or empty: unbounded
  std::vector<bool> fixed;           // n, or empty: every variable is unknown
  // The typical size of each equation's terms (m), or empty: each row's largest
  // |entry| over the unknown columns at the point.
  std::vector<double> rowScales;
};

struct Options {
  // Numerics
  int singularValues = 3;       // how many of the smallest
  int inverseIterations = 10;   // steps of subspace inverse iteration on J^T J
  int involved = 5;             // rows and columns named per singular vector
  double parallelTolerance = 1e-10;  // near-parallel when |cosine| > 1 - this
  double boundTolerance = 1e-6;      // near a bound within this times max(1, |bound|)
  double scaleRatio = 1e8;           // a row scale this far from the median is flagged
  // Audit
  bool audit = true;
  bool colouredAudit = true;  // perturb structurally orthogonal columns together
  double auditStep = 6.0554544523933395e-06;  // cube root of machine epsilon, times max(1, |x|)
  double auditTolerance = 1e-4;  // an entry is flagged above this error
  double auditFloor = 1e-6;      // errors are relative to at least this times the row's largest entry
  int auditWorst = 20;           // entries listed, worst first
};

struct DegreesOfFreedom {
  std::int64_t equations = 0, unknowns = 0, fixed = 0;
  std::int64_t value() const { return unknowns - equations; }
};

struct Structure {
  std::int64_t structuralRank = 0;  // size of a maximum matching
  // Left over by one maximum matching (which ones can depend on the matching).
  std::vector<std::string> unmatchedRows, unmatchedColumns;
  // The unique parts of the Dulmage-Mendelsohn decomposition: more unknowns
  // than equations, and more equations than unknowns.
  std::vector<std::string> underRows, underColumns;
  std::vector<std::string> overRows, overColumns;
  // The square part's irreducible blocks (block triangular form).
  std::int64_t squareBlocks = 0, largestBlock = 0;
};

struct Weighted {
  std::string name;
  double weight = 0;  // a component of a unit singular vector
};

struct SingularValue {
  double value = 0;
  std::vector<Weighted> rows, columns;  // largest components of the left and right vectors
};

struct ParallelPair {
  std::string first, second;
  double cosine = 0;  // signed: near -1 is anti-parallel
};

struct NearBound {
  enum class Side { lower, upper };
  enum class Status { outside, at, near };
  std::string name;
  double value = 0, bound = 0;
  Side side = Side::lower;
  Status status = Status::near;
};

struct ScaledRow {
  std::string name;
  double scale = 0;
  double ratio = 0;  // to the median row scale; 0 for a row without entries
};

struct Numerics {
  // Why the factorisation-based analyses were not done (empty when done).
  std::string skipped;
  // Entries of J that are NaN or infinite, as (equation, variable).
  std::vector<std::pair<std::string, std::string>> nonFinite;
  std::optional<double> condition;              // 1-norm estimate of J
  std::optional<double> conditionEquilibrated;  // of J with rows, then columns, scaled to unit max
  std::optional<std::string> singularColumn;    // J is numerically singular: the column without pivot
  // Ascending. When J is singular they are those of the equilibrated J plus
  // shift times I: values at or below the shift stand for zero, and their
  // vectors, mapped back to J's rows and columns, name the dependent equations
  // and variables.
  std::vector<SingularValue> smallest;
  std::optional<double> shift;
  std::vector<ParallelPair> parallelRows, parallelColumns;
  std::vector<NearBound> bounds;
  double medianRowScale = 0;
  std::vector<ScaledRow> badlyScaledRows;
};

struct AuditEntry {
  std::string row, column;
  double analytic = 0, difference = 0;
  double error = 0;  // |analytic - difference| / max(|analytic|, |difference|, floor x row's largest)
};

// An entry whose function has different slopes on the two sides of the
// point, each side's differences agreeing with themselves: a real kink (a
// calculator's branch, a max), not a fault of the derivative.
struct Kink {
  std::string row, column;
  double analytic = 0, below = 0, above = 0;  // the given value; the slopes on either side
};

struct Audit {
  std::string failure;  // why the audit could not be done (empty when done)
  std::int64_t entries = 0, colours = 0, evaluations = 0, flagged = 0;
  std::int64_t oneSided = 0;        // entries confirmed by the differences on one side of a switch
  std::vector<AuditEntry> worst;    // worst first
  std::vector<AuditEntry> missing;  // changes where the pattern has no entry (analytic 0)
  std::vector<Kink> kinks;
};

struct Report {
  DegreesOfFreedom dof;
  Structure structure;
  Numerics numerics;
  std::optional<Audit> audit;
};

// Each throws std::invalid_argument on an inconsistent System (sizes, pattern
// out of range or with repeats), naming what is wrong; a residual or Jacobian
// that cannot be formed is reported in Numerics::skipped or Audit::failure.
// Costs are for m rows, n columns and nnz entries.
//
// Counts only.
DegreesOfFreedom degreesOfFreedom(const System& system);
// From the pattern alone (no evaluation): a maximum matching and the coarse
// and fine Dulmage-Mendelsohn decomposition, O(nnz sqrt(n)) at worst.
Structure structure(const System& system);
// One Jacobian evaluation at x, then:
// - non-finite entries; bounds of the unknowns; row scales (the given ones,
//   or each row's largest |entry|) against their median, flagged when more
//   than scaleRatio apart or zero: O(nnz + m log m);
// - near-parallel rows and columns by keyed sorting: O(nnz log nnz);
// - when J is square and finite: one KLU factorisation; the 1-norm condition
//   estimate (a few solves); the smallest singular values by
//   inverseIterations steps of subspace inverse iteration on J^T J with
//   singularValues + 2 vectors (two solves per vector and step, then a
//   Rayleigh-Ritz step); a second factorisation of the equilibrated J for its
//   condition estimate. A singular factorisation names the column without
//   pivot, and the singular values are then found for the equilibrated J
//   plus a small shift (a second analysis and factorisation).
Numerics numerics(const System& system, std::span<const double> x, const Options& options = {});
// Every entry of the pattern against central differences of the residual at
// x, with steps that do not cross a bound (one-sided three-point differences
// at a bound). Coloured: columns that share no row are stepped together, one
// residual evaluation at x plus two per colour; a colour with a flagged entry,
// or a row that moves where none of its columns has an entry, is stepped again
// column by column, so that entries missing from the pattern are named exactly.
// Uncoloured: two evaluations per column. A flagged entry's column is then
// stepped to each side alone, at two step sizes: an entry that agrees with a
// side whose two differences agree passes (the central step straddled a
// switch), and sides that each agree but differ make a kink, listed as one and
// not flagged. The residual must be defined a small step on either side of x.
Audit audit(const System& system, std::span<const double> x, const Options& options = {});
// A unit for a host's column or row of size v > 0, so that its audit sees
// sizes near one: the power of two above v, 2^e for v in [2^(e-1), 2^e).
// Dividing by it and multiplying back is exact.
inline double powerOfTwoAbove(double v) {
  int exponent = 0;
  std::frexp(v, &exponent);
  return std::ldexp(1.0, exponent);
}
// All of the above at x (the audit when options.audit).
Report diagnose(const System& system, std::span<const double> x, const Options& options = {});

// For people: lists are cut after `listLimit` names. For programs: everything.
std::string toText(const Report& report, std::size_t listLimit = 20);
nlohmann::json toJson(const Report& report);

}  // namespace reformer::diagnostics
