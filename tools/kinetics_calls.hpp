// Calling the four kinetics entry points through one shape: a target is one
// entry point with its descriptor (for the rate routine, one sample reaction),
// called in a mode on a variable vector, with canary-filled outputs.
#pragma once

#include "support/fixture.hpp"
#include "support/library.hpp"
#include "tools/case_file.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reformer::check {

using support::kCanary;
using support::kIntCanary;

// Outputs of one kinetics call, longer than any entry count its target may
// write (see KineticsTarget::capacity), and canary-filled so that what a call
// leaves untouched is seen.
struct KineticsOutputs {
  static constexpr std::size_t kResiduals = 16;
  explicit KineticsOutputs(std::size_t capacity)
      : jacobian(capacity, kCanary), equations(capacity, kIntCanary), positions(capacity, kIntCanary) {}
  std::vector<double> residuals = std::vector<double>(kResiduals, kCanary);
  std::vector<double> jacobian;
  std::vector<int64_t> equations;
  std::vector<int64_t> positions;
  int64_t count = kIntCanary;
  bool hasEquationList = true;  // false for the rate routine: every entry is equation 1

  std::size_t capacity() const { return jacobian.size(); }
  // A count the lists can hold: 0 .. capacity.
  bool holds(int64_t n) const { return n >= 0 && static_cast<uint64_t>(n) <= capacity(); }
  void reset();
  int64_t equation(std::size_t m) const { return hasEquationList ? equations[m] : 1; }
};

struct KineticsTarget {
  std::string entry;  // exported name
  std::string label;  // the entry point, and for the rate routine its reaction
  std::size_t reaction = 0;                // 1-based sample reaction, 0 for the equation entry points
  int64_t equations = 1;                   // residuals it owns (the rate routine: its rate)
  std::array<int64_t, 12> descriptor{};
  std::vector<int64_t> unknowns;           // positions the equations define ("I" writes them)
  std::vector<char> modes;                 // the modes the entry point answers
  std::size_t capacity = 0;                // room for more entries than the target can write
  KineticsOutputs outputs() const { return KineticsOutputs(capacity); }
  // Calls the entry point (marked as library code for the crash handler).
  std::function<void(const std::string& mode, std::vector<double>& x, KineticsOutputs& out)> call;
};

// Kinetics targets of a case: one per sample reaction of the rate routine,
// then the reactor-wide, copy and ratio equations.
std::vector<KineticsTarget> kineticsTargets(const support::Library& library, const Case& c);

// The exported names of the four kinetics entry points, in header order.
inline constexpr std::array<const char*, 4> kKineticsEntries = {
    "QX_KIRNOX_UKINRATE", "QX_KIRNOX_UKINGEQN", "QX_KIRNOX_UKINCEQN", "QX_KIRNOX_UKINREQN"};

}  // namespace reformer::check
