// The Jacobian structures that the finite-difference and automatic-
// differentiation peers differentiate by: the library's own mode "S", read
// once before the benchmarks run, so that the peers and the library's "J"
// follow one list.
#pragma once

#include "cases.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace reformer::bench {

// The positions of a rate's structure list, in the list's order.
struct RateStructure {
  int count = 0;
  std::array<int64_t, 32> positions{};
};

inline RateStructure rateStructure(const support::Library& lib, const RateCase& c) {
  const Variables x = variables();
  Outputs out;
  callRate(lib, "S", c, x.data(), out);
  RateStructure s;
  for (int64_t m = 0; m < out.count && m < static_cast<int64_t>(s.positions.size()); ++m)
    s.positions[static_cast<std::size_t>(s.count++)] = out.positions[static_cast<std::size_t>(m)];
  return s;
}

// One entry of an equation entry point's structure.
struct EquationEntry {
  int equation;      //!< from 1
  int64_t position;  //!< the variable's position in x
  int variable;      //!< its index among `variables` of the structure
};

// The entries in the order of the structure lists, and the distinct variables
// in the order of their first entry.
struct EquationStructure {
  std::vector<EquationEntry> entries;
  std::vector<int64_t> variables;
};

using EquationCall = int64_t (*)(const support::Library&, const char*, double*, Outputs&);

inline EquationStructure equationStructure(const support::Library& lib, EquationCall call) {
  Variables x = variables();
  Outputs out;
  call(lib, "S", x.data(), out);
  EquationStructure s;
  for (int64_t m = 0; m < out.count && m < static_cast<int64_t>(out.positions.size()); ++m) {
    const int64_t position = out.positions[static_cast<std::size_t>(m)];
    int variable = 0;
    while (variable < static_cast<int>(s.variables.size()) &&
           s.variables[static_cast<std::size_t>(variable)] != position)
      ++variable;
    if (variable == static_cast<int>(s.variables.size())) s.variables.push_back(position);
    s.entries.push_back(
        {static_cast<int>(out.equations[static_cast<std::size_t>(m)]), position, variable});
  }
  return s;
}

}  // namespace reformer::bench
