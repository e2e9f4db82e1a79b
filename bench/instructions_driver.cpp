// The instruction-count driver: calls every entry point and mode a fixed
// number of times over the benchmarks' inputs and, under callgrind, dumps the
// counts of each case separately (zeroed before, dumped after, tagged with
// the case's name, the number of calls, the entry count and the path of the
// library file loaded, which is the object whose instructions are counted).
//
//   valgrind --tool=callgrind reformer_instructions [CALLS] [NAME-PREFIX]
//
// bench/instructions.py runs it and keeps only the library's own instructions.
// Outside valgrind it lists the cases and their entry counts.
#include "cases.hpp"

#include "standin/standin.hpp"
#include "support/library.hpp"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace reformer::bench;
using reformer::support::Library;

struct Case {
  std::string name;
  std::function<int64_t()> call;  //!< one call; returns the entry count
};

std::vector<Case> cases(const Library& lib, Variables& x, Outputs& out) {
  std::vector<Case> all;
  const auto rate = [&](const RateCase& c, std::string label, const char* mode) {
    all.push_back({"UKINRATE/" + label + "/" + mode,
                   [&lib, &x, &out, c, mode] { return callRate(lib, mode, c, x.data(), out); }});
  };
  for (const RateCase& c : kRateCases)
    for (const char* mode : {"R", "S", "J", "I"}) rate(c, c.label, mode);
  for (int64_t m = 0; m <= kMaxProducts; ++m)
    for (const char* mode : {"R", "S", "J"})
      rate(reverseSweepCase(m), "type1-reverse/m:" + std::to_string(m), mode);

  using EquationCall = int64_t (*)(const Library&, const char*, double*, Outputs&);
  const std::pair<const char*, EquationCall> equations[] = {
      {"UKINGEQN", &callReactorWide}, {"UKINCEQN", &callCopy}, {"UKINREQN", &callRatio}};
  for (const auto& [name, call] : equations)
    for (const char* mode : {"R", "S", "J", "I"})
      all.push_back({std::string(name) + "/equations/" + mode,
                     [&lib, &x, &out, call = call, mode] { return call(lib, mode, x.data(), out); }});

  static CalculatorVectors vectors;
  for (std::string_view name : reformer::support::kCalculators) {
    reformer_calculator_fn* model = lib.calculator(name);
    for (int64_t mode : {2, 5, 0})
      all.push_back({std::string(name) + "/residual/" + std::to_string(mode), [model, mode] {
                       callCalculator(model, vectors, mode);
                       return int64_t{0};
                     }});
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string prefix = argc > 2 ? argv[2] : "";
    reformer::standin::reset();
    const Library& lib = Library::shared();
    Variables x = variables();
    Outputs out;
    for (const Case& c : cases(lib, x, out)) {
      if (c.name.compare(0, prefix.size(), prefix) != 0) continue;
      const int64_t entries = c.call();  // first call outside the count
      CALLGRIND_ZERO_STATS;
      for (int i = 0; i < calls; ++i) c.call();
      const std::string tag = c.name + " calls=" + std::to_string(calls) +
                              " entries=" + std::to_string(entries) + " library=" + lib.path();
      CALLGRIND_DUMP_STATS_AT(tag.c_str());
      if (!RUNNING_ON_VALGRIND) std::printf("%s\n", tag.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer_instructions: %s\n", e.what());
    return 1;
  }
}
