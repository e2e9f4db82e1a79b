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

void initialiseUnit(Flowsheet& sheet, const Unit& unit, bool estimate) {
  if (unit.seed) unit.seed(sheet.model());
  if (estimate && unit.estimate) unit.estimate(sheet.model());
  for (Block* b : unit.blocks) b->initialise(sheet.model().x().data());
}

void initialiseInOrder(Flowsheet& sheet) {
  for (const Unit& u : sheet.units()) initialiseUnit(sheet, u);
}

long startAlongFlow(Flowsheet& sheet, const RunOptions& options) {
  long iterations = 0;
  // Progress: one line per unit, the tanks (or elements) of one reactor on one line.
  std::string group, groupKind;
  long groupSteps = 0, groupUnits = 0;
  bool groupConverged = true;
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
    initialiseUnit(sheet, u, true);
    System system(sheet.model(), u.blocks);
    SolveOptions o;
    o.tolerance = options.tolerance;
    o.maxIterations = options.maxIterations;
    o.progress = options.traceStart;
    const SolveResult r = solve(system, o);
    iterations += r.iterations;
    const std::size_t tank = u.name.find(".tank"), element = u.name.find(".element");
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
  flush();
  return iterations;
}

long buildStartAlongFlow(Flowsheet& sheet, const RunOptions& options) {
  long iterations = 0;
  for (int pass = 0; pass < options.startPasses; ++pass) iterations += startAlongFlow(sheet, options);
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
  const std::vector<double> initial = sheet.model().x();
  if (options.start != Start::AlongFlow) {
    initialiseInOrder(sheet);
    result.start = "cold";
    o.label = "Newton on the whole flowsheet from the \"I\" start:";
    if (options.start == Start::Auto) o.maxIterations = std::min(options.maxIterations, 10L);
    System system(sheet.model(), sheet.model().allBlocks());
    result.unknowns = system.size();
    result.solve = solve(system, o);
    if (options.progress && !result.solve.converged && !result.solve.worst.empty())
      std::printf("  not converged from the \"I\" start (largest residual %s, scaled %.2e)\n",
                  result.solve.worst.front().row.c_str(), result.solve.worst.front().scaled);
  }
  if (options.start == Start::AlongFlow || (options.start == Start::Auto && !result.solve.converged)) {
    sheet.model().x() = initial;
    if (options.progress) std::printf("Building the start along the flow:\n");
    result.start = "along the flow";
    result.startIterations = buildStartAlongFlow(sheet, options);
    o.label = "Newton on the whole flowsheet:";
    o.maxIterations = options.maxIterations;
    System system(sheet.model(), sheet.model().allBlocks());
    result.unknowns = system.size();
    // Before the first step: a structurally singular system names what is
    // left over instead of failing in the factorisation.
    const diagnostics::Structure found = diagnostics::structure(namedPattern(system));
    if (found.structuralRank < system.size()) {
      result.solve = SolveResult{};
      for (const std::string& r : found.unmatchedRows) result.solve.worst.push_back({"unmatched equation " + r, 0, INFINITY});
      for (const std::string& c : found.unmatchedColumns) result.solve.worst.push_back({"unmatched variable " + c, 0, INFINITY});
      return result;
    }
    result.solve = solve(system, o);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

bool convergedOrReported(const SolveResult& solve, const std::string& failure, bool scaled) {
  if (solve.converged) return true;
  std::fprintf(stderr, "reformer-host: %s; largest residuals:\n", failure.c_str());
  for (const ResidualReport& w : solve.worst)
    if (scaled)
      std::fprintf(stderr, "  %-50s %12.4e (scaled %.3e)\n", w.row.c_str(), w.residual, w.scaled);
    else
      std::fprintf(stderr, "  %-50s %12.4e\n", w.row.c_str(), w.residual);
  return false;
}

}  // namespace reformer::host
