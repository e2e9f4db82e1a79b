// reformer-host-studies: the study commands on their own, until reformer-host
// itself adds them (see commands.hpp for the three lines that do).
#include "commands.hpp"

int main(int argc, char** argv) {
  CLI::App app{"reformer-host studies: sweeps and transients of the catalytic reformer"};
  app.require_subcommand(1);
  reformer::studies::StudyCommands studies(app);
  CLI11_PARSE(app, argc, argv);
  return studies.run();
}
