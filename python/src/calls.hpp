// Calls into the model library with every array checked first: the positions
// a call can touch (from the descriptor and the reaction's lists) must lie in
// x, and every output goes to a buffer sized for the largest count the entry
// point can write. A bad input throws std::invalid_argument with one line
// naming the argument; nothing is called then.
//
// These functions take no lock and touch no interpreter state, so the binding
// runs them without the interpreter lock.
#pragma once

#include <support/library.hpp>
#include <tools/calculator_models.hpp>
#include <tools/case_file.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reformer::python {

// Descriptor words each entry point needs (it reads none beyond).
inline constexpr std::size_t kRateWords = 8, kReactorWideWords = 8, kCopyWords = 9,
                             kRatioWords = 12;
inline constexpr int64_t kReactorWideEquations = 8, kReactorWideEntries = 217;

// One reaction as the rate routine takes it; the counts are the list lengths.
struct Reaction {
  int64_t type = 0;
  bool reversible = false, reverseRate = false;
  std::span<const int64_t> reactants, products;
  std::span<const double> exponents;
};

// What a kinetics call wrote: the value (rate) or residuals, the entry
// count, and the structure lists or Jacobian values up to that count.
struct KineticsOutput {
  std::vector<double> values;       // "R": rate or residuals; "J": Jacobian values
  std::vector<int64_t> equations;   // "S": equation numbers (1 for the rate routine)
  std::vector<int64_t> positions;   // "S": positions of x
  int64_t count = 0;
};

// The first character of `mode` as the library sees it ('\0' for "").
char modeLetter(const std::string& mode);

// Every position the rate routine can read or name for this reaction, in any
// mode: the reverse layout's when the reversible flag is set. Empty for a
// type outside 1 to 10 (the routine then touches nothing). Refuses what
// `rate` refuses but for the exponents, which it does not read.
std::vector<int64_t> ratePositions(const Reaction& r, std::span<const int64_t> descriptor);

// `rate` is the caller's rate slot, written only by "R" of a known type.
KineticsOutput rate(const support::Library& lib, const std::string& mode, const Reaction& r,
                    std::span<const int64_t> descriptor, std::span<const double> x,
                    double rate);

// Mode "R" at each of `rates.size()` points: rows of `size` doubles, one
// after the other in `points`. Checked once.
void rateAtPoints(const support::Library& lib, const Reaction& r,
                  std::span<const int64_t> descriptor, std::span<const double> points,
                  std::size_t size, std::span<double> rates);

// "I" writes into x; the other modes only read it.
KineticsOutput reactorWide(const support::Library& lib, const std::string& mode,
                           std::span<const int64_t> descriptor, std::span<double> x);
KineticsOutput copyEquation(const support::Library& lib, const std::string& mode,
                            std::span<const int64_t> descriptor, std::span<double> x);
KineticsOutput ratioEquation(const support::Library& lib, const std::string& mode,
                             std::span<const int64_t> descriptor, std::span<double> x);

// The sizes of a calculator's block: x(1..variables), f(1..residuals).
// Throws std::invalid_argument for a name that is no calculator.
const check::CalculatorModel& calculatorShape(const std::string& name);

// One call of a calculator with its frame: x and f at least the model's
// sizes. Returns the mode after the call. Calls into one process's
// calculators must not overlap: the caller serialises them.
int64_t calculator(const support::Library& lib, const std::string& name,
                   std::span<const double> x, std::span<double> f, int64_t mode);

}  // namespace reformer::python
