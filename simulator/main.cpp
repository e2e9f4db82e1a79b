// reformer-host: a reference host that composes a catalytic reformer from the
// model library's entry points, solves it and reports it.
#include "diagnose/diagnose_command.hpp"
#include "plant/flowsheet.hpp"
#include "report/output_file.hpp"
#include "report/results.hpp"
#include "solve/command_line.hpp"
#include "solve/load.hpp"
#include "solve/start.hpp"
#include "studies/study_commands.hpp"
#if REFORMER_HOST_OPTIMISE
#include "optimise/optimise_commands.hpp"
#endif

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  using namespace reformer::host;
  namespace output = reformer::output;
  // A file that would pass the size limit (ulimit -f) is a failed write,
  // reported with the file's name, not a signal that ends the program.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"reformer-host: a catalytic reformer solved with the reformer library"};
  app.require_subcommand(1);
  FlowsheetSource source;
  std::string outDir = "reformer-host-out", start = "auto";
  bool quiet = false;
  CLI::App* solveCommand = app.add_subcommand("solve", "solve the flowsheet and report it");
  addCaseOptions(*solveCommand, source);
  solveCommand->add_option("--out", outDir, "directory for CSV, JSON and SVG output");
  addLibraryOption(*solveCommand, source);
  solveCommand->add_option("--start", start, "start: auto, cold or flow")
      ->check(CLI::IsMember({"auto", "cold", "flow"}));
  solveCommand->add_flag("--quiet", quiet, "no progress lines");
  bool noCalculators = false;
  solveCommand->add_flag("--no-calculators", noCalculators,
                         "leave the calculators out: rate coefficients and cracking shares from the case");
  std::string unitName = "all", jsonOut, at = "start";
  CLI::App* diagnoseCommand = app.add_subcommand(
      "diagnose", "degrees of freedom, structure, numerics and derivative audit of the flowsheet");
  addCaseOptions(*diagnoseCommand, source);
  diagnoseCommand->add_option("--json", jsonOut, "also write the diagnosis as JSON to this file");
  diagnoseCommand->add_option("--at", at, "point: start, flow (the start built along the flow) or solution")
      ->check(CLI::IsMember({"start", "flow", "solution"}));
  diagnoseCommand->add_option("--unit", unitName, "one unit's blocks (e.g. R1.tank1), or all");
  addLibraryOption(*diagnoseCommand, source);
  std::size_t listLimit = 10;
  diagnoseCommand->add_option("--list", listLimit, "names shown per list in the text (default 10)")
      ->check(wholeNumber(0, 1000000));
  std::string matrixFile;
  diagnoseCommand->add_option("--matrix", matrixFile, "also write the unknowns' square system and names to FILE");
  reformer::studies::StudyCommands studies(app);  // sweep, transient, quantities
#if REFORMER_HOST_OPTIMISE
  reformer::optimise::Commands optimiseCommands(app, source);  // optimise, estimate, predict
#endif
  if (int code = 0; !parsedOrEnded(app, argc, argv, code)) return code;
  if (studies.parsed()) return studies.run();

  source.calculators = !noCalculators;
  return exitCodeOf([&] {
    const std::unique_ptr<Flowsheet> loaded = loadFlowsheet(source);
    Flowsheet& sheet = *loaded;
    const data::Case& c = sheet.caseData();
#if REFORMER_HOST_OPTIMISE
    if (optimiseCommands.parsed()) return optimiseCommands.run(sheet);
#endif
    if (diagnoseCommand->parsed()) {
      DiagnoseOptions options;
      options.at = at == "solution" ? DiagnosePoint::Solution
                   : at == "flow"   ? DiagnosePoint::Flow
                                    : DiagnosePoint::Start;
      options.unit = unitName;
      options.matrixFile = matrixFile;
      const Diagnosis diagnosis = diagnoseFlowsheet(sheet, options);
      std::fputs(toText(diagnosis, listLimit).c_str(), stdout);
      if (!jsonOut.empty()) output::writeFile(jsonOut, toJson(diagnosis).dump(2) + "\n");
      return diagnosis.faulty() ? kPartial : kDone;
    }
    RunOptions options;
    options.progress = !quiet;
    options.start = startNamed(start);
    std::printf("%s: %lld variables, %zu equation blocks\n", c.name.c_str(),
                static_cast<long long>(sheet.model().size()), sheet.model().blocks().size());
    const RunResult run = solveFlowsheet(sheet, options);
    if (!convergedOrReported(run.solve, "no convergence (" + run.start + " start, " +
                                            std::to_string(run.solve.iterations) + " steps)"))
      return kNoConvergence;
    const Summary summary = summarise(sheet);
    printSummary(summary, run);
    const std::vector<ProfileRow> rows = profiles(sheet);
    const std::string results = resultsJson(sheet, summary, run).dump(2) + "\n";
    output::makeFolder(outDir);
    writeProfilesCsv(rows, outDir + "/profiles.csv");
    output::writeFile(outDir + "/results.json", results);
    writePlots(rows, c.name, outDir);
    std::printf("\nwrote %s/{results.json,profiles.csv,temperature.svg,pna.svg,hydrogen.svg}\n",
                outDir.c_str());
    return kDone;
  });
}
