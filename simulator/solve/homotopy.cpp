/*
 * Walks from a solved case to a harder one by moving the operating numbers along a straight line,
 * with λ running from 0 to 1. At each point continueToCase builds the case with caseBetween,
 * extrapolates a starting guess with predicted, and lets solve correct it; a failure halves the
 * step and an easy success doubles it. The guesses carry over between flowsheets by position, so
 * the flowsheets must share one structure. Reading, blending and comparing cases rest on the
 * single visiting order of eachOperatingNumber.
 */
#include "homotopy.hpp"

#include "load.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace reformer::host {

namespace {

// At λ = 1 the formula could miss b through rounding: a = 1e16 and b = 1 would give 0. Returning b
// keeps the end case exact.
double between(double a, double b, double lambda) { return lambda == 1.0 ? b : a + lambda * (b - a); }

// `visit` on each operating number of `c` (a data::Case, const or not), in one order.
template <class Case, class Visit>
void eachOperatingNumber(Case& c, Visit&& visit) {
  for (auto* x : {&c.feedRate, &c.feedTemperature, &c.feedPressure, &c.catalyst, &c.inletPressure, &c.h2HcRatio,
                  &c.separatorTemperature, &c.separatorPressure})
    visit(*x);
  for (auto& x : c.feed) visit(x);
  for (auto& x : c.catalystSplit) visit(x);
  for (auto& x : c.inletTemperature) visit(x);
  for (auto& x : c.pressureDrop) visit(x);
}

std::vector<double> numbersOf(const data::Case& c) {
  std::vector<double> v;
  eachOperatingNumber(c, [&](double x) { v.push_back(x); });
  return v;
}

// The unknowns of one flowsheet, in the order of its system.
struct Unknowns {
  // Declared before system, whose initialiser reads it; the flowsheet must outlive this struct.
  Flowsheet& sheet;
  System system{sheet.model(), sheet.model().allBlocks()};
  std::vector<double> values() const {
    std::vector<double> u(static_cast<std::size_t>(system.size()));
    system.gather(u.data());
    return u;
  }
};

// The secant's prediction at `next` from the points at `lambda` (x) and
// `before` (previous); a value that must stay positive and would not keeps
// its last one.
std::vector<double> predicted(const std::vector<double>& x, const std::vector<double>& previous, double lambda,
                              double before, double next, System& system) {
  if (previous.empty()) return x;
  // The new step as a multiple of the last one. With points at 0 and 0.25 and next at 0.75, t is
  // 2, so an unknown that went from 10 to 12 is predicted at 16.
  const double t = (next - lambda) / (lambda - before);
  std::vector<double> u(x.size());
  for (std::size_t c = 0; c < x.size(); ++c) {
    u[c] = x[c] + t * (x[c] - previous[c]);
    // Written as !(u > 0) so that a NaN is replaced as well as zero and negative values.
    if (system.model().info(system.unknowns()[c]).bound == Bound::Positive && !(u[c] > 0)) u[c] = x[c];
  }
  return u;
}

}  // namespace

data::Case caseBetween(const data::Case& from, const data::Case& to, double lambda) {
  const std::vector<double> a = numbersOf(from), b = numbersOf(to);
  data::Case c = to;
  std::size_t k = 0;
  // k counts along the visiting order that filled a and b, and a[k] is not bounds-checked, so
  // `from` must hold as many numbers as `to`.
  eachOperatingNumber(c, [&](double& x) {
    x = between(a[k], b[k], lambda);
    ++k;
  });
  return c;
}

// Exact comparison without a tolerance; a NaN in either case makes them differ.
bool sameOperatingNumbers(const data::Case& a, const data::Case& b) { return numbersOf(a) == numbersOf(b); }

std::string operatingNumbers(const data::Case& c) {
  char line[400];
  std::snprintf(line, sizeof line,
                "feed %.6g kmol/h at %.6g K; inlets %.6g, %.6g, %.6g K; R1 inlet %.6g bar; H2/HC %.6g; "
                "catalyst %.6g kg; separator %.6g K, %.6g bar",
                c.feedRate, c.feedTemperature, c.inletTemperature[0], c.inletTemperature[1], c.inletTemperature[2],
                c.inletPressure, c.h2HcRatio, c.catalyst, c.separatorTemperature, c.separatorPressure);
  return line;
}

std::unique_ptr<Flowsheet> sameStructureAt(const Flowsheet& sheet, const data::Case& c) {
  return buildFlowsheet(c, 0, data::bedText(sheet.bed()), sheet.library(), !sheet.calculators.blocks.empty());
}

HomotopyResult continueToCase(Flowsheet& start, Flowsheet& target, const data::Case& from,
                              const HomotopyOptions& options) {
  const data::Case& to = target.caseData();
  HomotopyResult result;
  result.at = caseBetween(from, to, 0.0);
  // The solution of `start` is read once, here. With `previous` still empty, the first guess is
  // this solution unchanged.
  std::vector<double> x = Unknowns{start}.values(), previous;
  double lambda = 0, before = 0, step = options.firstStep;
  SolveOptions o;
  o.tolerance = options.tolerance;
  o.maxIterations = options.stepIterations;
  while (lambda < 1.0) {
    // Clamping makes the last point exactly 1.0, which both caseBetween and the loop's end test
    // depend on.
    const double next = std::min(1.0, lambda + step);
    // Points short of 1 get a temporary flowsheet; the last is solved in `target` itself, which is
    // how its solution ends up there.
    std::unique_ptr<Flowsheet> built = next < 1.0 ? sameStructureAt(target, caseBetween(from, to, next)) : nullptr;
    Unknowns point{built ? *built : target};
    const std::vector<double> guess = predicted(x, previous, lambda, before, next, point.system);
    // solve gathers its starting values from the system, so the guess has to be scattered first.
    point.system.scatter(guess.data());
    result.last = solve(point.system, o);
    ++result.points;
    result.newtonSteps += result.last.iterations;
    if (options.progress)
      std::printf("  from the built-in case: λ %.4f  %3ld steps%s\n", next, result.last.iterations,
                  result.last.converged ? "" : "  (not converged)");
    if (!result.last.converged) {
      result.tried = next;
      // x, previous and lambda stay as they were, so the retry starts from the last solved point:
      // after λ = 0.25, a failure at 0.5 is followed by a try at 0.375.
      step /= 2;
      ++result.halvings;
      if (step < options.smallestStep) {
        result.stopped = "the step in λ fell below 1/" + std::to_string(std::lround(1.0 / options.smallestStep));
        return result;
      }
    } else {
      // The old point moves to previous and before ahead of being overwritten; otherwise lambda -
      // before would be zero in the next prediction.
      previous = std::move(x);
      x = point.values();
      before = lambda;
      lambda = next;
      result.lambda = lambda;
      result.at = point.sheet.caseData();
      if (result.last.iterations <= 4) step *= 2;
    }
    // Tested after the update, so reaching 1 on the last allowed point still counts as success.
    if (lambda < 1.0 && result.points >= options.maxPoints) {
      // The case's own residuals at the secant's prediction from the last points.
      Unknowns end{target};
      // `target` is left holding this prediction, not a solution, and the reported residuals
      // describe it rather than the last point solved.
      const std::vector<double> guess = predicted(x, previous, lambda, before, 1.0, end.system);
      end.system.scatter(guess.data());
      result.last.converged = false;
      result.last.worst = worstResiduals(end.system, 10);
      result.last.scaledNorm = result.last.worst.empty() ? 0.0 : result.last.worst.front().scaled;
      result.tried = 1.0;
      result.stopped = "all " + std::to_string(options.maxPoints) + " points were spent";
      return result;
    }
  }
  result.reached = true;
  return result;
}

}  // namespace reformer::host
