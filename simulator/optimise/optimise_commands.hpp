// `optimise`, `estimate` and `predict` on the reference host's flowsheet: the
// subcommands and their options; the commands themselves are
// optimise_command.hpp, estimate_command.hpp and predict_command.hpp.
//
// Registration in a command line that owns --case, --tanks and --lib:
//   reformer::optimise::Commands optimiseCommands(app, source);
//   ... CLI11_PARSE ...; build the Flowsheet (with calculators) ...
//   if (optimiseCommands.parsed()) return optimiseCommands.run(sheet);
#pragma once

#include "estimate_command.hpp"
#include "flowsheet_quantities.hpp"
#include "optimise_command.hpp"

#include <plant/flowsheet.hpp>
#include <solve/load.hpp>

#include <CLI/CLI.hpp>

#include <string>

namespace reformer::optimise {

class Commands {
 public:
  Commands(CLI::App& app, host::FlowsheetSource& source);
  bool parsed() const;
  void checkTogether() const;
  int run(host::Flowsheet& sheet) const;

  OptimiseSettings optimise;
  EstimateSettings estimate;
  std::string predictFit, predictData;
  std::string outDir = "reformer-host-out";
  bool quiet = false;

 private:
  host::FlowsheetSource* source_;
  CLI::App* optimiseCommand_;
  CLI::App* estimateCommand_;
  CLI::App* predictCommand_;
};

}  // namespace reformer::optimise
