/*
 * Keeps the run's program, version and arguments in one process-wide record, which provenance
 * combines with the case's name and hash. Without a call to recordRun the defaults below are
 * reported.
 */
#include "provenance.hpp"

#include <cstdio>
#include <vector>

namespace reformer::host {

namespace {

struct Run {
  std::string program = "reformer-host", version = REFORMER_VERSION;
  std::vector<std::string> arguments;
};
Run& run() {
  static Run r;
  return r;
}

}  // namespace

void recordRun(std::string_view program, std::string_view version, int argc, const char* const* argv) {
  Run& r = run();
  r.program = program;
  r.version = version;
  r.arguments.assign(argv, argv + argc);
}

std::string fnv1a64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Bytes are taken unsigned, so one above 127 does not set the upper bits of the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

nlohmann::json provenance(const data::Case& c) {
  const Run& r = run();
  nlohmann::json j;
  j["program"] = r.program;
  j["version"] = r.version;
  j["command line"] = r.arguments;
  j["case"] = c.name;
  // The newline is part of the hashed text; dropping it changes every hash.
  j["case hash"] = fnv1a64(data::caseToJson(c) + "\n");
  return j;
}

}  // namespace reformer::host
