// From a case that solves to one that does not from its own start: the
// case's operating numbers moved a share λ of the way at a time, each point
// a flowsheet of the same structure built at those numbers and solved by
// Newton from a secant prediction of the two points before it.
#pragma once

#include "kinsol_solve.hpp"
#include "plant/flowsheet.hpp"

#include <memory>
#include <string>
#include <vector>

namespace reformer::host {

// The operating numbers of a case a share `lambda` of the way from `from` to
// `to`: the feed's rate, composition, temperature and pressure; the catalyst
// and its split; the inlet temperatures, R1's inlet pressure and the
// reactors' drops; H2/HC; the separator's temperature and pressure. Every
// other field (the data, the name, the beds) is `to`'s. At 1 the case is
// `to`'s exactly.
data::Case caseBetween(const data::Case& from, const data::Case& to, double lambda);

// Whether the operating numbers of the two cases are the same.
bool sameOperatingNumbers(const data::Case& a, const data::Case& b);

// The operating numbers of a case on one line, for a report.
std::string operatingNumbers(const data::Case& c);

// A flowsheet of `sheet`'s structure (beds, calculators, library) at case `c`:
// its variables and rows stand where `sheet`'s do.
std::unique_ptr<Flowsheet> sameStructureAt(const Flowsheet& sheet, const data::Case& c);

struct HomotopyOptions {
  double tolerance = 1e-9;
  long stepIterations = 15;  // Newton steps of one point
  double firstStep = 0.25;   // in λ
  double smallestStep = 1.0 / 1024;
  long maxPoints = 60;       // Newton solves in all, converged or not
  bool progress = false;     // one line per point on stdout
};

struct HomotopyResult {
  bool reached = false;  // λ = 1 solved: `target` holds its solution
  double lambda = 0;     // the last point solved
  double tried = 0;      // the point that failed last (when not reached)
  data::Case at;         // the case at `lambda`
  long points = 0;       // Newton solves, converged or not
  long newtonSteps = 0;
  long halvings = 0;
  SolveResult last;      // the last solve: of λ = 1 when reached, else of `tried`
  std::string stopped;   // why the march stopped short, when it did
};

// From `start`, solved at caseBetween(from, target's case, 0) with target's
// structure, to `target`'s case; `target` is left at its solution when reached.
HomotopyResult continueToCase(Flowsheet& start, Flowsheet& target, const data::Case& from,
                              const HomotopyOptions& options);

}  // namespace reformer::host
