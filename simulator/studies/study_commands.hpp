// The study commands of reformer-host: `sweep` (a case quantity marched
// with continuation), `transient` (the unit's response to a step, with the
// catalyst beds' heat capacity), `quantities` (what the two can move) and
// `sensitivity` (the summary's derivatives in those at the solution). A host program adds them to its
// command line and runs the one given:
//   reformer::studies::StudyCommands studies(app);   // before parsing
//   CLI11_PARSE(app, argc, argv);
//   if (studies.parsed()) return studies.run();
#pragma once

#include <solve/load.hpp>

#include <CLI/CLI.hpp>

#include <string>

namespace reformer::studies {

class StudyCommands {
 public:
  explicit StudyCommands(CLI::App& app);
  bool parsed() const;
  // Runs the command given; the process's exit code.
  int run();

 private:
  int sweepCommand();
  int transientCommand();
  int quantitiesCommand();
  int sensitivityCommand();

  CLI::App* sweep_ = nullptr;
  CLI::App* transient_ = nullptr;
  CLI::App* quantities_ = nullptr;
  CLI::App* sensitivity_ = nullptr;
  host::FlowsheetSource source_;
  std::string outDir_ = "reformer-host-out";
  // sweep
  std::string variable_, predictor_ = "tangent";
  bool summary_ = false;
  double from_ = 0, to_ = 0;
  int steps_ = 10, maxHalvings_ = 10;
  bool compareCold_ = false, scale_ = false;
  // transient
  std::string step_;
  double until_ = 0.1, bedHeatCapacity_ = 1.0, relativeTolerance_ = 1e-6;
  int outputs_ = 100;
  // sensitivity
  std::vector<std::string> wrt_;
};

}  // namespace reformer::studies
