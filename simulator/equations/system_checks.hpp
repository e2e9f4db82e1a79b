// Checks of an assembled system that speak in the names of rows and columns.
#pragma once

#include "system.hpp"

#include <string>
#include <vector>

namespace reformer::host {

struct JacobianMismatch {
  std::string row, column;
  double assembled, differenced, error;  // error relative to max(|a|, |d|, floor)
};

// The assembled Jacobian against central differences of the assembled
// residual, column by column (every entry, in the pattern or not). Returns
// the worst entries first. `floor` is the magnitude below which an entry
// counts as zero, relative to its row's largest entry.
std::vector<JacobianMismatch> compareWithDifferences(System& system, std::size_t count,
                                                     double floor = 1e-5);

// Maximum matching of rows to columns over the pattern: the rows and columns
// left unmatched, by name (empty when the system is structurally regular).
struct StructuralRank {
  int64_t rank = 0;
  std::vector<std::string> unmatchedRows, unmatchedColumns;
};
StructuralRank structuralRank(const System& system);

}  // namespace reformer::host
