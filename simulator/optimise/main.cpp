// reformer-optimise: the optimise and estimate commands on the reference
// host's flowsheet, as a program of their own until reformer-host registers
// them (commands.hpp says how).
#include "commands.hpp"

#include <library.hpp>

#include <reformer_host_data/case.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  CLI::App app{"reformer-optimise: optimise the reformer, or fit it to plant data"};
  app.require_subcommand(1);
  std::string caseFile, libraryPath;
  int tanks = 0;
  reformer::optimise::Commands commands(app, caseFile, tanks, libraryPath);
  CLI11_PARSE(app, argc, argv);
  try {
    using namespace reformer::host;
    const data::Case c = caseFile.empty() ? data::builtinCase() : data::loadCase(caseFile);
    Flowsheet sheet(c, tanks > 0 ? tanks : c.tanks, modelLibrary(libraryPath));
    return commands.run(sheet);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer-optimise: %s\n", e.what());
    return 1;
  }
}
