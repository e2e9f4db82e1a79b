// What the commands of reformer-host share on the command line: the options
// that say where the flowsheet comes from, and how a command that throws
// ends. Header-only: a program with CLI11 includes it.
#pragma once

#include "load.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

namespace reformer::host {

// --case and --tanks.
inline void addCaseOptions(CLI::App& command, FlowsheetSource& source) {
  command.add_option("--case", source.caseFile, "case file (JSON); default: the built-in case");
  command.add_option("--tanks", source.tanks, "stirred tanks per reactor (default: the case's)")
      ->check(CLI::Range(1, 1000));
}

// --lib.
inline void addLibraryOption(CLI::App& command, FlowsheetSource& source) {
  command.add_option("--lib", source.libraryPath, "model library (default: the one this build made)");
}

// The command's exit code; an exception is "reformer-host: WHAT" on stderr and 1.
template <class Command>
int exitCodeOf(Command&& command) {
  try {
    return command();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-host: %s\n", e.what());
    return 1;
  }
}

}  // namespace reformer::host
