// reformer-host: a reference host that composes a catalytic reformer from the
// model library's entry points, solves it and reports it.
#include "diagnostics.hpp"
#include "flowsheet.hpp"
#include "library.hpp"
#include "report.hpp"
#include "run.hpp"

#include <reformer_host_data/case.hpp>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Builds the start along the flow up to `unitName` and checks its system.
// With `alongFlow`, the start is built along the flow first (twice round the
// loop), so that the check is made where the solve begins. The matrix file
// holds n, nnz, the CSC arrays, the residual, the unknowns and the names.
int diagnose(reformer::host::Flowsheet& sheet, const std::string& unitName, bool alongFlow,
             const std::string& matrixFile) {
  using namespace reformer::host;
  if (alongFlow) {
    RunOptions o;
    startAlongFlow(sheet, o);
    startAlongFlow(sheet, o);
  }
  std::vector<Block*> blocks = unitName == "all" ? sheet.model().allBlocks() : std::vector<Block*>{};
  for (const Unit& u : sheet.units()) {
    if (!alongFlow) {
      if (u.seed) u.seed(sheet.model());
      for (Block* b : u.blocks) b->initialise(sheet.model().x().data());
    }
    if (u.name == unitName) {
      blocks = u.blocks;
      break;
    }
  }
  if (blocks.empty()) {
    std::fprintf(stderr, "no unit named %s\n", unitName.c_str());
    return 1;
  }
  System system(sheet.model(), blocks);
  if (!matrixFile.empty()) {
    std::vector<double> values(static_cast<std::size_t>(system.nonZeros())), f(static_cast<std::size_t>(system.size())), u(f.size());
    system.jacobian(values.data());
    system.residuals(f.data());
    system.gather(u.data());
    std::ofstream out(matrixFile);
    out.precision(17);
    out << system.size() << " " << system.nonZeros() << "\n";
    for (auto v : system.columnStart()) out << v << " ";
    out << "\n";
    for (auto v : system.rowIndex()) out << v << " ";
    out << "\n";
    for (auto v : values) out << v << " ";
    out << "\n";
    for (auto v : f) out << v << " ";
    out << "\n";
    for (auto v : u) out << v << " ";
    out << "\n";
    for (int64_t r = 0; r < system.size(); ++r) out << system.rowName(r) << "\n";
    for (int64_t c = 0; c < system.size(); ++c) out << system.columnName(c) << "\n";
  }
  const StructuralRank rank = structuralRank(system);
  std::printf("%s: %lld unknowns, %lld entries, structural rank %lld\n", unitName.c_str(),
              static_cast<long long>(system.size()), static_cast<long long>(system.nonZeros()),
              static_cast<long long>(rank.rank));
  for (const std::string& r : rank.unmatchedRows) std::printf("  unmatched equation %s\n", r.c_str());
  for (const std::string& c : rank.unmatchedColumns) std::printf("  unmatched variable %s\n", c.c_str());
  const auto worst = compareWithDifferences(system, 20);
  for (const JacobianMismatch& m : worst)
    std::printf("  d %s / d %s: assembled %.6e, differenced %.6e (error %.2e)\n", m.row.c_str(),
                m.column.c_str(), m.assembled, m.differenced, m.error);
  std::printf("%zu entries disagree\n", worst.size());
  return worst.empty() && rank.rank == system.size() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace reformer::host;
  CLI::App app{"reformer-host: a catalytic reformer solved with the reformer library"};
  app.require_subcommand(1);
  std::string caseFile, outDir = "reformer-host-out", libraryPath, start = "auto";
  int tanks = 0;
  bool quiet = false;
  CLI::App* solveCommand = app.add_subcommand("solve", "solve the flowsheet and report it");
  solveCommand->add_option("--case", caseFile, "case file (JSON); default: the built-in case");
  solveCommand->add_option("--tanks", tanks, "stirred tanks per reactor (default: the case's)")
      ->check(CLI::Range(1, 1000));
  solveCommand->add_option("--out", outDir, "directory for CSV, JSON and SVG output");
  solveCommand->add_option("--lib", libraryPath, "model library (default: the one this build made)");
  solveCommand->add_option("--start", start, "start: auto, cold or flow")
      ->check(CLI::IsMember({"auto", "cold", "flow"}));
  solveCommand->add_flag("--quiet", quiet, "no progress lines");
  bool noCalculators = false;
  solveCommand->add_flag("--no-calculators", noCalculators,
                         "leave the calculators out: rate coefficients and cracking shares from the case");
  std::string unitName = "R1.tank1";
  CLI::App* diagnoseCommand =
      app.add_subcommand("diagnose", "check one unit's assembled Jacobian against differences");
  diagnoseCommand->add_option("--case", caseFile, "case file (JSON); default: the built-in case");
  diagnoseCommand->add_option("--tanks", tanks, "stirred tanks per reactor");
  diagnoseCommand->add_option("--unit", unitName, "unit whose system is checked (e.g. R1.tank1, all)");
  bool alongFlow = false;
  std::string matrixFile;
  diagnoseCommand->add_flag("--along-flow", alongFlow, "check at the start built along the flow");
  diagnoseCommand->add_option("--matrix", matrixFile, "write the system's matrix and names to FILE");
  CLI11_PARSE(app, argc, argv);

  try {
    const data::Case c = caseFile.empty() ? data::builtinCase() : data::loadCase(caseFile);
    const auto& library = modelLibrary(libraryPath);
    Flowsheet sheet(c, tanks > 0 ? tanks : c.tanks, library, !noCalculators);
    if (diagnoseCommand->parsed()) return diagnose(sheet, unitName, alongFlow, matrixFile);
    RunOptions options;
    options.progress = !quiet;
    options.start = start == "cold" ? Start::Cold : start == "flow" ? Start::AlongFlow : Start::Auto;
    std::printf("%s: %lld variables, %zu equation blocks\n", c.name.c_str(),
                static_cast<long long>(sheet.model().size()), sheet.model().blocks().size());
    const RunResult run = solveFlowsheet(sheet, options);
    if (!run.solve.converged) {
      std::fprintf(stderr, "reformer-host: no convergence (%s start, %ld steps); largest residuals:\n",
                   run.start.c_str(), run.solve.iterations);
      for (const ResidualReport& w : run.solve.worst)
        std::fprintf(stderr, "  %-50s %12.4e (scaled %.3e)\n", w.row.c_str(), w.residual, w.scaled);
      return 2;
    }
    const Summary summary = summarise(sheet);
    printSummary(summary, run);
    std::filesystem::create_directories(outDir);
    const std::vector<ProfileRow> rows = profiles(sheet);
    writeProfilesCsv(rows, outDir + "/profiles.csv");
    std::ofstream(outDir + "/results.json") << resultsJson(sheet, summary, run).dump(2) << "\n";
    writePlots(rows, c.name, outDir);
    std::printf("\nwrote %s/{results.json,profiles.csv,temperature.svg,pna.svg,hydrogen.svg}\n",
                outDir.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-host: %s\n", e.what());
    return 1;
  }
}
