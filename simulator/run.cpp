/*
 * Solves a flowsheet in at most two attempts, both working in place on the model's x. The cold
 * attempt seeds and initialises every unit in list order, then runs Newton on all blocks together.
 * The attempt along the flow solves the units one after another, so each starts from what the
 * earlier ones left in x, and then runs the same simultaneous solve. Auto tries the second only
 * when the first has not converged.
 */
#include "run.hpp"

#include "services.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>

namespace reformer::host {

void initialiseInOrder(Flowsheet& sheet) {
  for (const Unit& u : sheet.units()) {
    if (u.seed) u.seed(sheet.model());
    for (Block* b : u.blocks) b->initialise(sheet.model().x().data());
  }
}

long startAlongFlow(Flowsheet& sheet, const RunOptions& options) {
  long iterations = 0;
  for (const Unit& u : sheet.units()) {
    if (u.seed) u.seed(sheet.model());
    for (Block* b : u.blocks) b->initialise(sheet.model().x().data());
    System system(sheet.model(), u.blocks);
    SolveOptions o;
    o.tolerance = options.tolerance;
    o.maxIterations = options.maxIterations;
    o.progress = options.traceStart;
    // solve() writes its last iterate into the model even when it fails, so a unit that does not
    // converge does not stop the pass.
    const SolveResult r = solve(system, o);
    iterations += r.iterations;
    if (options.progress)
      std::printf("  start: %-16s %3ld steps  |F| %.2e%s\n", u.name.c_str(), r.iterations,
                  r.scaledNorm, r.converged ? "" : "  (not converged)");
    if (options.progress && !r.converged)
      for (std::size_t k = 0; k < std::min<std::size_t>(r.worst.size(), 3); ++k)
        std::printf("         %s %.3e (scaled %.3e) [flag %d]\n", r.worst[k].row.c_str(),
                    r.worst[k].residual, r.worst[k].scaled, r.flag);
  }
  return iterations;
}

RunResult solveFlowsheet(Flowsheet& sheet, const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  RunContext::instance().setTimeOnStream(sheet.caseData().timeOnStream);
  RunResult result;
  SolveOptions o;
  o.tolerance = options.tolerance;
  o.maxIterations = options.maxIterations;
  o.progress = options.progress;
  // Copied before anything writes to x, so that the second attempt can start from the caller's
  // values instead of a failed iterate.
  const std::vector<double> initial = sheet.model().x();
  if (options.start != Start::AlongFlow) {
    initialiseInOrder(sheet);
    result.start = "cold";
    o.label = "Newton on the whole flowsheet from the \"I\" start:";
    // With the default limit of 100 the cold attempt gets 30 steps; a limit of 20 stays 20.
    if (options.start == Start::Auto) o.maxIterations = std::min(options.maxIterations, 30L);
    System system(sheet.model(), sheet.model().allBlocks());
    result.solve = solve(system, o);
  }
  if (options.start == Start::AlongFlow || (options.start == Start::Auto && !result.solve.converged)) {
    sheet.model().x() = initial;
    if (options.progress) std::printf("Building the start along the flow:\n");
    result.start = "along the flow";
    // Round the loop a few times: each pass sees the recycle gas of the last.
    for (int pass = 0; pass < options.startPasses; ++pass)
      result.startIterations += startAlongFlow(sheet, options);
    o.label = "Newton on the whole flowsheet:";
    o.maxIterations = options.maxIterations;
    System system(sheet.model(), sheet.model().allBlocks());
    // Replaces the cold attempt's result, whose iterations are then counted nowhere;
    // result.seconds still covers both attempts.
    result.solve = solve(system, o);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace reformer::host
