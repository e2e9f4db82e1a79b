// Degrees of freedom and structure. This is the one file that sees CXSparse:
// its header defines macros (cs, csd, css, csn) that would rewrite C++ names.
#include "named_sparse.hpp"

#define NCOMPLEX
#include <cs.h>

#include <algorithm>
#include <memory>
#include <new>

namespace reformer::diagnostics {

static_assert(sizeof(cs_long_t) == sizeof(std::int64_t),
              "CXSparse's long index must be 64 bits");

DegreesOfFreedom degreesOfFreedom(const System& system) {
  detail::validate(system);
  DegreesOfFreedom dof;
  dof.equations = std::ssize(system.rowNames);
  dof.unknowns = std::ssize(detail::unknownColumns(system));
  dof.fixed = std::ssize(system.columnNames) - dof.unknowns;
  return dof;
}

Structure structure(const System& system) {
  detail::validate(system);
  const auto unknown = detail::unknownColumns(system);
  auto a = detail::unknownPart(system);
  Structure result;
  if (a.rows == 0 || a.columns == 0) {
    for (const auto& row : system.rowNames) result.unmatchedRows.push_back(row);
    for (const auto j : unknown) result.unmatchedColumns.push_back(system.columnNames[j]);
    result.overRows = result.unmatchedRows;
    result.underColumns = result.unmatchedColumns;
    return result;
  }
  cs_dl matrix{};
  matrix.nzmax = std::max<cs_long_t>(1, std::ssize(a.rowIndex));
  matrix.m = a.rows;
  matrix.n = a.columns;
  matrix.p = reinterpret_cast<cs_long_t*>(a.columnStart.data());
  matrix.i = reinterpret_cast<cs_long_t*>(a.rowIndex.data());
  matrix.x = nullptr;
  matrix.nz = -1;
  // Seed 0: no random order, so the matching is the same on every run.
  std::unique_ptr<cs_dld, decltype(&cs_dl_dfree)> dm(cs_dl_dmperm(&matrix, 0), &cs_dl_dfree);
  if (!dm) throw std::bad_alloc();
  const auto* rr = dm->rr;
  const auto* cc = dm->cc;
  // Rows in the order p: R1 [rr0, rr1) match C1, R2 [rr1, rr2) the square
  // part C2, R3 [rr2, rr3) match C3, R0 [rr3, rr4) are unmatched. Columns in
  // the order q: C0 [cc0, cc1) unmatched, C1, C2, C3 likewise.
  auto rows = [&](cs_long_t from, cs_long_t to) {
    std::vector<std::string> names;
    for (auto k = from; k < to; ++k) names.push_back(system.rowNames[dm->p[k]]);
    return names;
  };
  auto columns = [&](cs_long_t from, cs_long_t to) {
    std::vector<std::string> names;
    for (auto k = from; k < to; ++k) names.push_back(system.columnNames[unknown[dm->q[k]]]);
    return names;
  };
  result.structuralRank = rr[3];
  result.unmatchedRows = rows(rr[3], rr[4]);
  result.unmatchedColumns = columns(cc[0], cc[1]);
  result.underRows = rows(rr[0], rr[1]);
  result.underColumns = columns(cc[0], cc[2]);
  result.overRows = rows(rr[2], rr[4]);
  result.overColumns = columns(cc[3], cc[4]);
  // The fine blocks: one leading block for the under-determined part, one
  // trailing block for the over-determined part, the square part's between.
  cs_long_t first = cc[2] > 0 ? 1 : 0;
  cs_long_t last = dm->nb - (rr[2] < a.rows ? 1 : 0);
  for (auto b = first; b < last; ++b) {
    ++result.squareBlocks;
    result.largestBlock = std::max<std::int64_t>(result.largestBlock, dm->r[b + 1] - dm->r[b]);
  }
  return result;
}

}  // namespace reformer::diagnostics
