// One row per calculator model: the size of its block, the variable each of
// its residuals defines, what its residual call asks of the host besides the
// every-call handshake, and the type code it reads, if any.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace reformer::check {

// Residuals f(first) .. f(last) define x(variable) .. in step.
struct Definitions {
  int64_t first, last, variable;
};

// A type code the model reads: x(position) picks the form of f(residual),
// for the codes 1 .. codes; the model may leave f(residual) unwritten, or
// write NaN, for any other code.
struct TypeCode {
  int64_t position = 0;  // 0: the model reads none
  int64_t residual = 0;
  int64_t codes = 0;
};

struct CalculatorModel {
  const char* name;
  int64_t variables;
  int64_t residuals;
  std::array<Definitions, 26> defines;  // unused rows are {0, 0, 0}
  int64_t squareRoots = 0;              // HOST_DSQRT calls of one residual call
  TypeCode typeCode = {};

  // The pairs (f position, x position) of `defines`, in order.
  std::vector<std::pair<int64_t, int64_t>> definedVariables() const {
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const Definitions& d : defines)
      for (int64_t k = d.first; d.first > 0 && k <= d.last; ++k) pairs.push_back({k, d.variable + (k - d.first)});
    return pairs;
  }
};

inline constexpr std::array<CalculatorModel, 8> kCalculatorModels = {{
    {"LTENDC", 216, 206, {{{1, 206, 11}}}},
    {"NETCALC", 450, 300, {{{1, 300, 151}}}},
    {"ISOMCALC", 35, 18, {{{1, 4, 18}, {5, 17, 22}, {18, 18, 35}}}},
    {"OCTCALC", 197, 6, {{{1, 6, 192}}}},
    {"REACT_AC", 425, 150, {{{1, 112, 255}, {139, 150, 414}}}},  // f(113) .. f(138) are never written
    {"REACT_BC", 295, 225, {{{1, 112, 61}, {113, 224, 183}, {225, 225, 295}}}},
    {"REACT_CC", 298, 114, {{{1, 112, 185}, {113, 114, 297}}}},
    {"TST", 42, 26,
     {{{1, 1, 5},    {2, 2, 6},    {3, 3, 7},    {4, 4, 12},   {5, 5, 13},   {6, 6, 14},   {7, 7, 15},
       {8, 8, 16},   {9, 9, 17},   {10, 10, 18}, {11, 11, 20}, {12, 12, 21}, {13, 13, 23}, {14, 14, 26},
       {15, 15, 27}, {16, 16, 28}, {17, 17, 29}, {18, 18, 32}, {19, 19, 33}, {20, 20, 35}, {21, 21, 36},
       {22, 22, 37}, {23, 23, 38}, {24, 24, 39}, {25, 25, 41}, {26, 26, 42}}},
     1,
     {22, 13, 4}},
}};

// The model of that name, or nullptr.
constexpr const CalculatorModel* calculatorModel(std::string_view name) {
  for (const CalculatorModel& m : kCalculatorModels)
    if (name == m.name) return &m;
  return nullptr;
}

}  // namespace reformer::check
