// reformer-check: loads a model library as a host does, checks every routine
// against its protocol, every Jacobian against its residuals, and solves the
// equations with it.
#include "standin/standin.hpp"
#include "support/library.hpp"
#include "tools/calculator_checks.hpp"
#include "tools/case_file.hpp"
#include "tools/eval.hpp"
#include "tools/exports.hpp"
#include "tools/kinetics_checks.hpp"
#include "tools/one_line.hpp"
#include "tools/report.hpp"
#include "tools/spy.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace reformer;

// Loads the library after checking the file and what it exports; nothing on
// failure (the one-line reason is printed).
std::unique_ptr<support::Library> load(const std::string& path) {
  const std::string problem = check::exportProblem(path);
  if (!problem.empty()) {
    std::fprintf(stderr, "reformer-check: %s\n", problem.c_str());
    return nullptr;
  }
  try {
    const check::InLibrary loading("loading the library");
    return std::make_unique<support::Library>(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: %s\n", check::oneLine(e.what()).c_str());
    return nullptr;
  }
}

// A path is a path: a bare file name names the file in the working
// directory, not one the loader would search for.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Closes the library, whose finalisers run as library code.
void unload(std::unique_ptr<support::Library> library) {
  const check::InLibrary closing("closing the library");
  library.reset();
}

std::optional<check::Case> caseFrom(const std::string& path) {
  try {
    return check::loadCase(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: %s\n", check::oneLine(e.what()).c_str());
    return std::nullopt;
  }
}

struct CheckArguments {
  std::string library = support::builtLibraryPath();
  std::string casePath;
  std::string json, trace, spy;
  std::string traceEntry, traceMode;  // "" for every entry point, every mode
  double timing = 0.02;
};

int runCheck(const CheckArguments& a) {
  const auto c = caseFrom(a.casePath);
  if (!c) return 2;
  auto library = load(a.library);
  if (!library) return 2;

  check::resetHost(c->z);
  check::Report report;
  check::Trace trace(!a.trace.empty(), a.traceEntry, a.traceMode);
  const check::CheckOptions options{a.timing};
  check::checkKinetics(*library, *c, report, trace, options);
  check::checkCalculators(*library, *c, report, trace, options);
  const bool passed = report.finish();

  std::printf("reformer-check %s: %s, case \"%s\" (%s)\n\n", REFORMER_VERSION, a.library.c_str(), c->name.c_str(),
              c->source.c_str());
  report.printTable(stdout);
  if (!report.findings().empty()) {
    std::printf("\n");
    report.printFindings(stdout, 20);
  }
  std::printf("\n%s: %zu errors, %zu warnings\n", passed ? "passed" : "FAILED", report.errors(), report.warnings());

  int status = passed ? 0 : 1;
  if (!a.json.empty()) {
    std::ofstream out(a.json);
    out << report.json(a.library, c->name);
    if (!out) {
      std::fprintf(stderr, "reformer-check: cannot write %s\n", a.json.c_str());
      status = 2;
    }
  }
  if (!a.trace.empty() && !trace.write(a.trace)) {
    std::fprintf(stderr, "reformer-check: cannot write %s\n", a.trace.c_str());
    status = 2;
  }
  if (!a.spy.empty()) {
    try {
      for (const std::string& file : check::writeSpyPictures(*library, *c, a.spy))
        std::printf("spy: %s\n", file.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reformer-check: %s\n", check::oneLine(e.what()).c_str());
      status = 2;
    }
  }
  unload(std::move(library));
  return status;
}

// Usage errors and the help text: what CLI11 reports, as one line and exit 2.
int usage(const CLI::App& app, const CLI::ParseError& e) {
  if (e.get_exit_code() == 0) return app.exit(e);
  std::string message = e.what();
  for (char& ch : message)
    if (ch == '\n') ch = ' ';
  std::fprintf(stderr, "reformer-check: %s (see reformer-check --help)\n", check::oneLine(message).c_str());
  return 2;
}

// "help" in place of a command, or after one, is answered as --help is.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
    if (args[i] == "help") args[i] = "--help";
    if (args[i] != "check" && args[i] != "eval") break;
  }
  std::reverse(args.begin(), args.end());  // the order CLI11 takes them in
  return args;
}

// Seconds that must be a finite number above 0.
const CLI::Validator kPositiveSeconds(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return "must be a number";
      return v > 0 ? "" : "must be greater than 0";
    },
    "SECONDS > 0");

int run(int argc, char** argv) {
  CLI::App app{"Loads a reformer model library as a host does, checks it and solves with it.", "reformer-check"};
  app.set_version_flag("--version", std::string("reformer-check ") + REFORMER_VERSION);
  app.require_subcommand(0, 1);

  CheckArguments checkArgs;
  // The options of "check" belong to the program, so that "reformer-check
  // --lib PATH" and "reformer-check check --lib PATH" are the same command.
  app.add_subcommand("check", "check every entry point on a case (the default when no command is given)")
      ->fallthrough();
  CLI::App* checkCommand = &app;
  checkCommand->add_option("--lib", checkArgs.library, "the library to check (default: the one this build made)");
  checkCommand->add_option("--case", checkArgs.casePath, "a case file (default: the built-in sample case)");
  checkCommand->add_option("--json", checkArgs.json, "write the report as JSON to this file");
  CLI::Option* trace = checkCommand->add_option(
      "--trace", checkArgs.trace, "write every host-service call and what it returned, one line each, to this file");
  const std::vector<std::string> entries(support::kEntryPoints.begin(), support::kEntryPoints.end());
  checkCommand->add_option("--trace-entry", checkArgs.traceEntry, "trace only this entry point (exported name)")
      ->check(CLI::IsMember(entries))
      ->needs(trace);
  checkCommand
      ->add_option("--trace-mode", checkArgs.traceMode, "trace only this mode (S, J, R, I, other; frame, 2)")
      ->check(CLI::IsMember({"S", "J", "R", "I", "other", "frame", "2"}))
      ->needs(trace);
  checkCommand->add_option("--spy", checkArgs.spy, "write the sparsity pattern of each kinetics entry point as SVG here");
  checkCommand->add_option("--timing", checkArgs.timing, "least seconds each calls-per-second loop runs")
      ->check(kPositiveSeconds);

  std::string evalLibrary = support::builtLibraryPath(), evalCase;
  reformer::check::EvalRequest request;
  std::size_t reaction = 0;
  CLI::App* evalCommand = app.add_subcommand("eval", "evaluate one entry point at the point of a case");
  evalCommand->add_option("--lib", evalLibrary, "the library (default: the one this build made)");
  evalCommand->add_option("--entry", request.entry, "exported name, e.g. QX_KIRNOX_UKINGEQN or TST")->required();
  evalCommand->add_option("--mode", request.mode, "kinetics: R, J, S or I; calculators: 1, 2, 5, ...")->required();
  evalCommand->add_option("--case", evalCase, "a case file (default: the built-in sample case)");
  evalCommand->add_option("--reaction", reaction, "rate routine: only this sample reaction (from 1)");
  evalCommand->add_option("--json", request.jsonPath, "write the outputs as JSON to this file (- for standard output)");

  try {
    std::vector<std::string> args = arguments(argc, argv);
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return usage(app, e);
  }

  if (*evalCommand) {
    const auto c = caseFrom(evalCase);
    if (!c) return 2;
    auto library = load(absolutePath(evalLibrary));
    if (!library) return 2;
    check::resetHost(c->z);
    if (reaction > 0) request.reaction = reaction;
    const int status = reformer::check::evaluate(*library, *c, request);
    unload(std::move(library));
    return status;
  }
  checkArgs.library = absolutePath(checkArgs.library);
  return runCheck(checkArgs);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is loaded: a crash in the library, or in this tool, is
  // reported as one line naming where it happened.
  reformer::check::reportCrashes();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "reformer-check: out of memory during: %s\n", reformer::check::runningCheck());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: internal error during %s: %s\n", reformer::check::runningCheck(),
                 reformer::check::oneLine(e.what()).c_str());
    return 4;
  }
}
