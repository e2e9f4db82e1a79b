/*
 * Solves a whole flowsheet by trying starts in turn, and explains on stderr when none of them led
 * to a solution. The starts share one state, the model's x(): initialising and solving both change
 * it, so solveFlowsheet keeps copies and puts one back before going on from a different place.
 * With Start::Auto the order is a short cold solve, the start along the flow, the cold solve
 * continued, then the march from the built-in case, which calls solveFlowsheet on a second
 * flowsheet. Each stage runs only if those before it did not converge.
 */
#include "start.hpp"

#include "equations/engine_view.hpp"
#include "host/services.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>

namespace reformer::host {

Start startNamed(const std::string& name) {
  if (name == "auto") return Start::Auto;
  if (name == "cold") return Start::Cold;
  if (name == "flow") return Start::AlongFlow;
  throw std::invalid_argument("start must be auto, cold or flow, not " + name);
}

// The seed and the estimate are optional and skipped when unset. They run before the blocks' own
// initialisation, which works on the same x.
void initialiseUnit(Flowsheet& sheet, const Unit& unit, bool estimate) {
  if (unit.seed) unit.seed(sheet.model());
  if (estimate && unit.estimate) unit.estimate(sheet.model());
  for (Block* b : unit.blocks) b->initialise(sheet.model().x().data());
}

// Leaves `estimate` at false, so the cold start never uses the units' estimates; only the start
// along the flow asks for them.
void initialiseInOrder(Flowsheet& sheet) {
  for (const Unit& u : sheet.units()) initialiseUnit(sheet, u);
}

// Each unit's solution stays in x, where the units after it find it. A unit that does not converge
// does not end the pass: its steps are counted and the next unit starts from whatever x then
// holds.
long startAlongFlow(Flowsheet& sheet, const RunOptions& options) {
  long iterations = 0;
  // Progress: one line per unit, the tanks (or elements) of one reactor on one line.
  std::string group, groupKind;
  long groupSteps = 0, groupUnits = 0;
  bool groupConverged = true;
  // Prints the reactor gathered so far, if it has units, and clears the counters. The group's name
  // is left to the caller, which sets it after the flush.
  auto flush = [&] {
    if (options.progress && groupUnits > 0)
      std::printf("  start: %-18s %4ld steps%s\n",
                  (group + " (" + std::to_string(groupUnits) + groupKind).c_str(), groupSteps,
                  groupConverged ? "" : "  (not converged)");
    groupUnits = 0;
    groupSteps = 0;
    groupConverged = true;
  };
  for (const Unit& u : sheet.units()) {
    // Initialised just before its own solve rather than all units up front, so the seed and the
    // estimate are handed a model that already holds the solved units before this one.
    initialiseUnit(sheet, u, true);
    System system(sheet.model(), u.blocks);
    SolveOptions o;
    o.tolerance = options.tolerance;
    o.maxIterations = options.maxIterations;
    o.progress = options.traceStart;
    const SolveResult r = solve(system, o);
    iterations += r.iterations;
    const std::size_t tank = u.name.find(".tank"), element = u.name.find(".element");
    // npos is the largest size_t, so the minimum picks whichever marker was found and stays npos
    // when neither was. For "r.tank3" the tank marker is at 1, element is npos, and the group
    // becomes "r".
    const std::size_t dot = std::min(tank, element);
    if (dot != std::string::npos) {
      groupKind = tank < element ? " tanks)" : " elements)";
      if (u.name.substr(0, dot) != group) flush();
      group = u.name.substr(0, dot);
      ++groupUnits;
      groupSteps += r.iterations;
      groupConverged = groupConverged && r.converged;
    } else {
      flush();
      group.clear();
      if (options.progress)
        std::printf("  start: %-18s %4ld steps%s\n", u.name.c_str(), r.iterations,
                    r.converged ? "" : "  (not converged)");
    }
    if (options.progress && !r.converged)
      for (std::size_t k = 0; k < std::min<std::size_t>(r.worst.size(), 3); ++k)
        std::printf("         %s %.3e (scaled %.3e)\n", r.worst[k].row.c_str(), r.worst[k].residual,
                    r.worst[k].scaled);
  }
  // Units that end on a reactor have no later name to trigger its line.
  flush();
  return iterations;
}

// x is carried from one pass to the next. With startPasses 2 and 12 units this makes 24 unit
// solves; with 0 it makes none and leaves x alone.
long buildStartAlongFlow(Flowsheet& sheet, const RunOptions& options) {
  long iterations = 0;
  for (int pass = 0; pass < options.startPasses; ++pass) iterations += startAlongFlow(sheet, options);
  return iterations;
}

namespace {

// Copies the result as it stands, so start, startIterations and solve must be set for this attempt
// before the call.
void attempted(RunResult& result) {
  result.attempts.push_back({result.start, result.startIterations, result.solve.iterations,
                             result.solve.scaledNorm, result.solve.outcome});
}

// The built-in case's numbers solved at `sheet`'s beds, then moved to
// `sheet`'s case; `result` holds the last solve either way.
void continueFromBuiltin(Flowsheet& sheet, const RunOptions& options, RunResult& result) {
  const data::Case& from = data::builtinCase();
  // Leaves result.solve as the last failed start left it; only the note is added.
  if (sameOperatingNumbers(from, sheet.caseData())) {
    result.note = "the case's operating numbers are the built-in case's: there is no nearer case to continue from";
    return;
  }
  if (options.progress) std::printf("Solving the built-in case's numbers at these beds, then moving to the case's:\n");
  // A second flowsheet with this one's structure, at fraction 0 of the way from the built-in
  // numbers to the case's. Solving it does not go through `sheet`.
  const std::unique_ptr<Flowsheet> start = sameStructureAt(sheet, caseBetween(from, sheet.caseData(), 0.0));
  // The built-in numbers with the default budgets, whatever this solve's.
  RunOptions direct;
  direct.tolerance = options.tolerance;
  direct.progress = options.progress;
  direct.traceStart = options.traceStart;
  direct.startPasses = options.startPasses;
  // Keeps the nested solveFlowsheet to its own starts, so it does not enter this function again.
  direct.continuation = false;
  const RunResult base = solveFlowsheet(*start, direct);
  result.start = "from the built-in case";
  result.startIterations = base.startIterations + base.solve.iterations;
  for (const StartAttempt& a : base.attempts)
    result.attempts.push_back({"built-in numbers, " + a.start, a.startIterations, a.iterations, a.scaledNorm, a.outcome});
  if (!base.solve.converged) {
    // The residuals reported afterwards are then those of the built-in numbers, not of the case's.
    result.solve = base.solve;
    result.note = "the built-in case's numbers do not solve at these beds";
    return;
  }
  HomotopyOptions h = options.march;
  h.tolerance = options.tolerance;
  h.progress = options.progress;
  result.homotopy = continueToCase(*start, sheet, from, h);
  result.solve = result.homotopy->last;
  // The march's step count includes its last solve, which result.solve already reports, so it is
  // taken off here. With 25 steps for the base, 40 for the march and 4 of those in the last solve,
  // startIterations is 25 + 40 - 4 = 61, and the 4 bring the total to 65.
  result.startIterations += result.homotopy->newtonSteps - result.solve.iterations;
  attempted(result);
}

}  // namespace

RunResult solveFlowsheet(Flowsheet& sheet, const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  // Set through a shared instance before anything is initialised or evaluated here; the nested
  // solve of the continuation sets it again from its own case.
  RunContext::instance().setTimeOnStream(sheet.caseData().timeOnStream);
  RunResult result;
  SolveOptions o;
  o.tolerance = options.tolerance;
  o.maxIterations = options.maxIterations;
  o.progress = options.progress;
  // Taken before the cold start overwrites x, so the start along the flow can begin from the
  // values the caller passed in.
  const std::vector<double> initial = sheet.model().x();
  auto finished = [&] {
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
  };
  const bool automatic = options.start == Start::Auto;
  std::vector<double> cold;  // where the "I" start's first steps ended
  long coldSteps = 0;
  if (options.start != Start::AlongFlow) {
    initialiseInOrder(sheet);
    result.start = "cold";
    o.label = "Newton on the whole flowsheet from the \"I\" start:";
    // A hopeless cold start is cut short: by default min(100, 10) = 10 steps. With Start::Cold the
    // whole maxIterations applies.
    if (automatic) o.maxIterations = std::min(options.maxIterations, options.firstColdIterations);
    System system(sheet.model(), sheet.model().allBlocks());
    result.unknowns = system.size();
    result.solve = solve(system, o);
    attempted(result);
    cold = sheet.model().x();
    coldSteps = result.solve.iterations;
    if (options.progress && !result.solve.converged && !result.solve.worst.empty())
      std::printf("  not converged from the \"I\" start (largest residual %s, scaled %.2e)\n",
                  result.solve.worst.front().row.c_str(), result.solve.worst.front().scaled);
  }
  if (options.start == Start::AlongFlow || (automatic && !result.solve.converged)) {
    sheet.model().x() = initial;
    if (options.progress) std::printf("Building the start along the flow:\n");
    result.start = "along the flow";
    result.startIterations = buildStartAlongFlow(sheet, options);
    o.label = "Newton on the whole flowsheet:";
    // Undoes the cut made for the automatic cold start.
    o.maxIterations = options.maxIterations;
    System system(sheet.model(), sheet.model().allBlocks());
    result.unknowns = system.size();
    // Before the first step: a structurally singular system names what is
    // left over instead of failing in the factorisation.
    const diagnostics::Structure found = diagnostics::structure(namedPattern(system));
    if (found.structuralRank < system.size()) {
      // An empty result counts as not converged; its worst list carries names only, with residual
      // 0 and an infinite scaled value. The return below skips the continued cold start and the
      // continuation, and this start is not added to the attempts.
      result.solve = SolveResult{};
      for (const std::string& r : found.unmatchedRows) result.solve.worst.push_back({"unmatched equation " + r, 0, INFINITY});
      for (const std::string& c : found.unmatchedColumns) result.solve.worst.push_back({"unmatched variable " + c, 0, INFINITY});
      result.note = "the system is structurally singular";
      return finished();
    }
    result.solve = solve(system, o);
    attempted(result);
  }
  // The "I" start again, on from where its first steps ended, with the rest of its budget.
  const long more = std::min(options.maxIterations, options.coldIterations) - coldSteps;
  if (automatic && !result.solve.converged && more > 0) {
    // The start along the flow has overwritten x since the cold steps ended.
    sheet.model().x() = cold;
    result.start = "cold";
    // The steps spent building along the flow belong to the attempt already recorded, not to this
    // one.
    result.startIterations = 0;
    o.label = "Newton on the whole flowsheet from the \"I\" start, continued:";
    o.maxIterations = more;
    System system(sheet.model(), sheet.model().allBlocks());
    result.solve = solve(system, o);
    // Makes the attempt report the cold start as a whole: 10 first steps and 50 more read as 60.
    // It has to come before attempted(), which copies the number.
    result.solve.iterations += coldSteps;
    attempted(result);
    result.attempts.back().start = "cold, continued";
  }
  if (options.start == Start::Auto && options.continuation && !result.solve.converged)
    continueFromBuiltin(sheet, options, result);
  return finished();
}

namespace {

void printResiduals(const std::vector<ResidualReport>& worst, bool scaled) {
  for (const ResidualReport& w : worst)
    if (scaled)
      std::fprintf(stderr, "  %-50s %12.4e (scaled %.3e)\n", w.row.c_str(), w.residual, w.scaled);
    else
      std::fprintf(stderr, "  %-50s %12.4e\n", w.row.c_str(), w.residual);
}

}  // namespace

// `failure` is placed in the middle of the message, so it should read as a phrase without closing
// punctuation.
bool convergedOrReported(const SolveResult& solve, const std::string& failure, bool scaled) {
  if (solve.converged) return true;
  std::fprintf(stderr, "reformer-host: %s; largest residuals:\n", failure.c_str());
  printResiduals(solve.worst, scaled);
  return false;
}


bool solvedOrReported(const RunResult& run) {
  if (run.solve.converged) return true;
  std::fprintf(stderr, "reformer-host: no convergence; tried:\n");
  for (const StartAttempt& a : run.attempts) {
    // Left out for a start that took no Newton steps to build, such as the cold one.
    const std::string built = a.startIterations > 0 ? " (" + std::to_string(a.startIterations) + " steps to build)" : "";
    std::fprintf(stderr, "  %-46s %4ld steps, largest scaled residual %.3e (%s)\n", (a.start + built).c_str(),
                 a.iterations, a.scaledNorm, a.outcome.c_str());
  }
  if (!run.note.empty()) std::fprintf(stderr, "  (%s)\n", run.note.c_str());
  std::string where = "at the end";
  // Set only if the march itself ran. If the built-in numbers did not solve, the note above gives
  // the reason and the residuals are headed "at the end".
  if (run.homotopy) {
    const HomotopyResult& h = *run.homotopy;
    std::fprintf(stderr,
                 "from the built-in case: %ld points, %ld Newton steps, %ld halvings; last point reached "
                 "λ %.4f (%s), stopped at λ %.4f: %s\n",
                 h.points, h.newtonSteps, h.halvings, h.lambda, operatingNumbers(h.at).c_str(), h.tried,
                 h.stopped.c_str());
    char at[40];
    // The residuals belong to the point that was tried and failed, which lies beyond the last one
    // reached, so the heading takes h.tried rather than h.lambda.
    std::snprintf(at, sizeof at, "at λ %.4f", h.tried);
    where = at;
  }
  std::fprintf(stderr, "largest residuals %s:\n", where.c_str());
  printResiduals(run.solve.worst, true);
  std::fprintf(stderr,
               "try: --start cold or --start flow (each with the whole step budget); a sweep of the case's "
               "numbers from a case that solves; or check the numbers of the case%s: the plant may have no "
               "steady state there\n",
               run.homotopy ? " beyond the last point reached" : "");
  return false;
}

}  // namespace reformer::host
