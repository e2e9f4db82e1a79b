// reformer-host: a reference host that composes a catalytic reformer from the
// model library's entry points, solves it and reports it.
#include "diagnose/diagnose_command.hpp"
#include "plant/flowsheet.hpp"
#include "report/output_file.hpp"
#include "report/provenance.hpp"
#include "report/results.hpp"
#include "solve/command_line.hpp"
#include "solve/help.hpp"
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
#include <vector>

// Declares the subcommands with the variables their options fill, parses once, and then runs the
// chosen one. Commands that need no flowsheet are served first; the rest share one load of it.
// Option variables are bound by reference, so they are declared here, where they outlive the
// parse.
int main(int argc, char** argv) {
  using namespace reformer::host;
  namespace output = reformer::output;
  // A file that would pass the size limit (ulimit -f) is a failed write,
  // reported with the file's name, not a signal that ends the program.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"reformer-host: a catalytic reformer solved with the reformer library"};
  usePlainHelp(app);
  app.set_version_flag("--version", "reformer-host " REFORMER_VERSION);
  recordRun("reformer-host", REFORMER_VERSION, argc, argv);
  // Exactly one subcommand is accepted, which lets several of them fill the same source without
  // mixing their settings.
  app.require_subcommand(1);
  FlowsheetSource source;
  std::string outDir = "reformer-host-out", start = "auto";
  bool quiet = false;
  CLI::App* solveCommand = app.add_subcommand("solve", "solve the flowsheet and report it");
  addCaseOptions(*solveCommand, source);
  solveCommand->add_option("--out", outDir, "directory for CSV, JSON and SVG output");
  addLibraryOption(*solveCommand, source);
  solveCommand->add_option("--start", start,
                           "start: auto (the \"I\" start, along the flow, then from the built-in case's "
                           "numbers moved to the case's), cold or flow")
      ->check(CLI::IsMember({"auto", "cold", "flow"}));
  solveCommand->add_flag("--quiet", quiet, "no progress lines");
  // The flag is worded negatively and is turned round into source.calculators after the parse.
  // Only solve offers it, so for the other commands that use the source the calculators stay in.
  bool noCalculators = false;
  solveCommand->add_flag("--no-calculators", noCalculators,
                         "leave the calculators out: rate coefficients and cracking shares from the case");
  addDifferencesOption(*solveCommand, source);
  std::string unitName = "all", jsonOut, at = "start";
  CLI::App* diagnoseCommand = app.add_subcommand(
      "diagnose", "degrees of freedom, structure, numerics and derivative audit of the flowsheet");
  addCaseOptions(*diagnoseCommand, source);
  diagnoseCommand->add_option("--json", jsonOut, "also write the diagnosis as JSON to this file");
  diagnoseCommand->add_option("--at", at, "point: start, flow (the start built along the flow) or solution")
      ->check(CLI::IsMember({"start", "flow", "solution"}));
  diagnoseCommand->add_option("--unit", unitName, "one unit's blocks (e.g. R1.tank1), or all");
  addLibraryOption(*diagnoseCommand, source);
  // Limits the printed lists only; the JSON form is made without it.
  std::size_t listLimit = 10;
  diagnoseCommand->add_option("--list", listLimit, "names shown per list in the text (default 10)")
      ->check(wholeNumber(0, 1000000));
  std::string matrixFile;
  diagnoseCommand->add_option("--matrix", matrixFile, "also write the square system's Jacobian to FILE (Matrix Market), its rows and columns with names, residuals and values to FILE.rows.csv and FILE.columns.csv");
  std::string pictureFile;
  diagnoseCommand->add_option("--picture", pictureFile, "also draw the square system's Jacobian structure into FILE.svg (binned beyond 400 rows or columns), its cells in FILE.csv");
  // The case command keeps its own file and base, apart from the source, because it resolves a
  // case without loading a flowsheet.
  std::string caseFile, caseBase;
  CLI::App* caseCommand = app.add_subcommand("case", "print the case, resolved over its base, as JSON");
  caseCommand->add_option("--case", caseFile, "case file (JSON), whole or partial; default: the base alone");
  caseCommand->add_option("--base", caseBase, "builtin or a case file, in place of the case file's own base (default: builtin)");
  reformer::studies::StudyCommands studies(app);  // sweep, transient, quantities
#if REFORMER_HOST_OPTIMISE
  // Works on the same source as solve and diagnose, so it has to be registered before the parse
  // and run after the load.
  reformer::optimise::Commands optimiseCommands(app, source);  // optimise, estimate, predict
#else
  // Named, so that asking for them says what this build lacks.
  std::vector<CLI::App*> withoutIpopt;
  // As prefix commands they collect whatever follows their name instead of rejecting it, so that a
  // full command line with unknown options still reaches the message about the build.
  for (const char* name : {"optimise", "estimate", "predict"})
    withoutIpopt.push_back(app.add_subcommand(name, "not in this build: it was built without Ipopt")
                               ->prefix_command());
#endif
  // When parsing ends the run, the code it has set becomes the exit code and no command is run.
  if (int code = 0; !parsedOrEnded(app, argc, argv, code)) return code;
  // The studies run without the flowsheet loaded below, so they are served before it.
  if (studies.parsed()) return studies.run();
  if (caseCommand->parsed())
    return exitCodeOf([&] {
      const std::string text = data::caseToJson(data::resolveCase(caseFile, caseBase)) + "\n";
      // Output may sit in the buffer after fputs succeeds; the flush brings out a write error,
      // such as a full disk, while it can still be reported.
      if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write the case to standard output");
      return kDone;
    });
#if !REFORMER_HOST_OPTIMISE
  // Checked before the load, so that the answer does not depend on a valid case or library.
  for (const CLI::App* command : withoutIpopt)
    if (command->parsed()) {
      std::fprintf(stderr,
                   "reformer-host: %s: this reformer-host was built without Ipopt "
                   "(Debian: coinor-libipopt-dev; install it and configure again)\n",
                   command->get_name().c_str());
      return kUsage;
    }
#endif

  // Has to be set before loadFlowsheet reads the source.
  source.calculators = !noCalculators;
  return exitCodeOf([&] {
    // This pointer owns the flowsheet until the lambda returns; the reference below only borrows
    // it.
    const std::unique_ptr<Flowsheet> loaded = loadFlowsheet(source);
    Flowsheet& sheet = *loaded;
    const data::Case& c = sheet.caseData();
#if REFORMER_HOST_OPTIMISE
    if (optimiseCommands.parsed()) return optimiseCommands.run(sheet);
#endif
    if (diagnoseCommand->parsed()) {
      DiagnoseOptions options;
      // The option check has already limited the text to three words, so the last branch stands
      // for "start".
      options.at = at == "solution" ? DiagnosePoint::Solution
                   : at == "flow"   ? DiagnosePoint::Flow
                                    : DiagnosePoint::Start;
      options.unit = unitName;
      options.matrixFile = matrixFile;
      options.pictureFile = pictureFile;
      const Diagnosis diagnosis = diagnoseFlowsheet(sheet, options);
      // The text goes out before the JSON file is written, so a failure to write that file does
      // not lose the diagnosis.
      std::fputs(toText(diagnosis, listLimit).c_str(), stdout);
      if (!jsonOut.empty()) {
        auto j = toJson(diagnosis);
        // Added here because the diagnosis itself does not carry the case's provenance.
        j["provenance"] = provenance(c);
        output::writeFile(jsonOut, j.dump(2) + "\n");
      }
      // A faulty diagnosis still prints and writes everything; only the exit code tells it apart,
      // which scripts can test.
      return diagnosis.faulty() ? kPartial : kDone;
    }
    RunOptions options;
    options.progress = !quiet;
    options.start = startNamed(start);
    // The cast matches %lld on platforms where the count has a different integer type.
    std::printf("%s: %lld variables, %zu equation blocks\n", c.name.c_str(),
                static_cast<long long>(sheet.model().size()), sheet.model().blocks().size());
    const RunResult run = solveFlowsheet(sheet, options);
    // Leaves before the output folder is made, so a run that did not converge writes no result
    // files here and leaves those of an earlier run alone.
    if (!solvedOrReported(run)) return kNoConvergence;
    const Summary summary = summarise(sheet);
    printSummary(summary, run);
    // Computed once and shared by the profile, equilibrium and plot writers, so that these all
    // show the same numbers.
    const std::vector<ProfileRow> rows = profiles(sheet);
    // The JSON text is complete before the folder is made, so an error while forming it leaves no
    // new output behind.
    const std::string results = resultsJson(sheet, summary, run).dump(2) + "\n";
    // Has to come before the writers below, which all put their files into this folder.
    output::makeFolder(outDir);
    writeProfilesCsv(rows, outDir + "/profiles.csv");
    output::writeFile(outDir + "/results.json", results);
    writeEquilibriumCsv(rows, outDir + "/equilibrium.csv");
    writePlots(rows, c.name, outDir);
    writeConvergence(run.solve, c.name, outDir);
    // Returns the names of the product plots, which the closing message adds to its list.
    const std::string products = writeProductPlots(sheet, summary, outDir);
    // The other names are spelled out by hand, so a change to the files written above needs the
    // same change here.
    std::printf("\nwrote %s/{results.json,profiles.csv,equilibrium.csv,temperature.svg,pna.svg,hydrogen.svg,"
                "approach.svg,convergence.svg,%s}\n",
                outDir.c_str(), products.c_str());
    return kDone;
  });
}
