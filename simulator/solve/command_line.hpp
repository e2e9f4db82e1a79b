// What the commands of reformer-host share on the command line: the options
// that say where the flowsheet comes from, the checks of numeric options,
// the exit codes and how a command that throws ends. Header-only: a program
// with CLI11 includes it.
#pragma once

#include "load.hpp"

#include <reformer_host_data/case.hpp>
#include <reformer_host_data/json_fields.hpp>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace reformer::host {

// The exit codes of reformer-host (docs/guide/commands.md, the table of exit codes).
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;         // a solver or the program stopped with an error
inline constexpr int kUsage = 2;          // the command line, the case, the library or a data file cannot be used
inline constexpr int kPartial = 3;        // diagnose found a fault; a sweep or a transient stopped short
inline constexpr int kNoOptimum = 4;      // optimise, estimate: no optimum
inline constexpr int kNoConvergence = 5;  // the flowsheet does not converge

// The number `text` is, whole; false when it is not one.
inline bool numberIn(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
}

// A finite number (no nan, no inf), above 0 when `positive`.
inline CLI::Validator finiteNumber(bool positive = false) {
  return CLI::Validator(
      [positive](std::string& text) -> std::string {
        double v = 0;
        if (!numberIn(text, v) || !std::isfinite(v)) return "must be a finite number, not " + json::clipped(text);
        if (positive && !(v > 0)) return "must be above 0, not " + json::clipped(text);
        return "";
      },
      positive ? "NUMBER > 0" : "NUMBER");
}

// A whole number from `lowest` to `highest`; `why` says where the highest
// comes from.
inline CLI::Validator wholeNumber(long long lowest, long long highest, const std::string& why = "") {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || v < lowest || v > highest)
          return "must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + why +
                 ", not " + json::clipped(text);
        return "";
      },
      "INT in [" + std::to_string(lowest) + " - " + std::to_string(highest) + "]");
}

// --case, --tanks and --bed.
inline void addCaseOptions(CLI::App& command, FlowsheetSource& source) {
  command.add_option("--case", source.caseFile, "case file (JSON); default: the built-in case");
  CLI::Option* tanks = command.add_option("--tanks", source.tanks, "stirred tanks per reactor (default: the case's bed)")
      ->check(wholeNumber(1, data::kMaxTanks, " (" + data::tankLimit() + ")"));
  command
      .add_option("--bed", source.bed,
                  "each reactor's bed: tanks:N, or collocation:ExK (E elements of K Radau points; "
                  "collocation:ExK:g, each element g times the one before it); default: the case's")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            try {
              data::parseBed(text);
              return "";
            } catch (const json::InputError& e) {
              return e.what();
            }
          },
          "BED"))
      ->excludes(tanks);
}

// --lib.
inline void addLibraryOption(CLI::App& command, FlowsheetSource& source) {
  command.add_option("--lib", source.libraryPath, "model library (default: the one this build made)");
}

// --calculator-differences, for the commands whose Newton steps are all the
// calculators' Jacobian serves: forward differences take about half the
// calls of central ones and leave the steps and the solution as they were,
// to the solver's tolerance.
inline void addDifferencesOption(CLI::App& command, FlowsheetSource& source) {
  command
      .add_option_function<std::string>(
          "--calculator-differences",
          [&source](const std::string& name) {
            source.calculatorDifferences =
                name == "forward" ? CalculatorBlock::Differences::Forward : CalculatorBlock::Differences::Central;
          },
          "the calculators' Jacobian by central (default) or forward differences (about half the calls)")
      ->check(CLI::IsMember({"central", "forward"}));
}

// The command line parsed; a usage error is one line on stderr, naming the
// option, and kUsage (help and --version print and end with kDone).
// `parsed` is false when the program ends with `code`.
inline bool parsedOrEnded(CLI::App& app, int argc, char** argv, int& code) {
  try {
    app.parse(argc, argv);
    return true;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      code = app.exit(e);
      return false;
    }
    std::string message = e.what();
    for (char& ch : message)
      if (ch == '\n') ch = ' ';
    std::fprintf(stderr, "reformer-host: %s (see reformer-host --help)\n", json::clipped(message, 300).c_str());
    code = kUsage;
    return false;
  }
}

// The command's exit code. An exception is "reformer-host: WHAT" on stderr
// and kUsage when the input was refused (a case, a data file, an argument),
// else kFailed.
template <class Command>
int exitCodeOf(Command&& command) {
  try {
    return command();
  } catch (const json::InputError& e) {
    std::fprintf(stderr, "reformer-host: %s\n", e.what());
    return kUsage;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "reformer-host: %s\n", e.what());
    return kUsage;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "reformer-host: out of memory\n");
    return kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-host: %s\n", e.what());
    return kFailed;
  }
}

}  // namespace reformer::host
