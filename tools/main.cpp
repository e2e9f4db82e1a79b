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
#include "tools/report.hpp"
#include "tools/spy.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace reformer;

// Loads the library after checking what it exports; nothing on failure
// (the one-line reason is printed).
std::unique_ptr<support::Library> load(const std::string& path) {
  if (const auto exports = check::dynamicExports(path)) {
    const std::string mismatch = check::exportMismatch(path, *exports);
    if (!mismatch.empty()) {
      std::fprintf(stderr, "reformer-check: %s\n", mismatch.c_str());
      return nullptr;
    }
  }
  try {
    return std::make_unique<support::Library>(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: %s\n", e.what());
    return nullptr;
  }
}

std::optional<check::Case> caseFrom(const std::string& path) {
  try {
    return check::loadCase(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-check: %s\n", e.what());
    return std::nullopt;
  }
}

struct CheckArguments {
  std::string library = support::builtLibraryPath();
  std::string casePath;
  std::string json, trace, spy;
  double timing = 0.02;
};

int runCheck(const CheckArguments& a) {
  const auto c = caseFrom(a.casePath);
  if (!c) return 2;
  const auto library = load(a.library);
  if (!library) return 2;

  standin::reset();
  standin::setZ(c->z);
  check::reportCrashesOfChecks();
  check::Report report;
  check::Trace trace(!a.trace.empty());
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
      std::fprintf(stderr, "reformer-check: %s\n", e.what());
      status = 2;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads a reformer model library as a host does, checks it and solves with it."};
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
  checkCommand->add_option("--trace", checkArgs.trace, "write every host-service call, one line each, to this file");
  checkCommand->add_option("--spy", checkArgs.spy, "write the sparsity pattern of each kinetics entry point as SVG here");
  checkCommand->add_option("--timing", checkArgs.timing, "least seconds each calls-per-second loop runs")
      ->check(CLI::PositiveNumber);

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

  CLI11_PARSE(app, argc, argv);

  if (*evalCommand) {
    const auto c = caseFrom(evalCase);
    if (!c) return 2;
    const auto library = load(evalLibrary);
    if (!library) return 2;
    standin::reset();
    standin::setZ(c->z);
    if (reaction > 0) request.reaction = reaction;
    return reformer::check::evaluate(*library, *c, request);
  }
  return runCheck(checkArgs);
}
