// The library's own time per call, apart from the host's: this benchmark links
// a host whose services return at once (null_host.cpp) in place of the
// stand-in, and loads a fresh copy of the library, whose host services then
// resolve to those of this process. Beside the entry points it measures the
// store limit: a loop that merely writes what the reactor-wide "J" and "S"
// write (217 doubles; 217 equation numbers and 217 positions) and the entry
// count, so that "J" and "S" can be held against the time their stores take
// in the same run. Names are ENTRY/CASE/MODE[/m:N] as in reformer_bench;
// bench/report.py prints them as the own-time table.
#include "cases.hpp"
#include "structure.hpp"
#include "timed.hpp"

#include "support/library.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace reformer::bench {
namespace {

using benchmark::State;

const support::Library& library() {
  static const support::Library lib(support::builtLibraryPath(), /*freshCopy=*/true);
  return lib;
}

// The library binds its host services to the first definition in the
// process: this must be the do-nothing host's, not a stand-in's.
void requireTheNullHost() {
  if (::dlsym(RTLD_DEFAULT, "HOST_EXTPOW") != reinterpret_cast<void*>(&HOST_EXTPOW))
    throw std::runtime_error("HOST_EXTPOW resolves to another host than the do-nothing one");
}

void rateMode(State& st, const RateCase& c, const char* mode) {
  Outputs out;
  timeRate(st, library(), c, mode, out);
}

void equationMode(State& st, EquationCall call, const char* mode) {
  Variables x = variables();
  Outputs out;
  timeEquation(st, library(), call, mode, x, out);
}

// --- the store limit -------------------------------------------------------------

constexpr int64_t kReactorWideEntries = 217;

// Each called through a pointer, as the library is, so that the loop is not
// folded into the benchmark's own. Both store as the library does, two
// 8-byte entries to one 16-byte store, unrolled so that the loop's own
// branches do not bound it, and copy what the library's "J" and "S" wrote.
[[gnu::noinline]] void storeValues(const double* from, double* values, int64_t* count) {
#pragma GCC unroll 16
  for (int64_t m = 0; m + 1 < kReactorWideEntries; m += 2) std::memcpy(values + m, from + m, 16);
  values[kReactorWideEntries - 1] = from[kReactorWideEntries - 1];
  *count = kReactorWideEntries;
}

[[gnu::noinline]] void storeStructure(const int64_t* equationsFrom, const int64_t* positionsFrom,
                                      int64_t* equations, int64_t* positions, int64_t* count) {
#pragma GCC unroll 16
  for (int64_t m = 0; m + 1 < kReactorWideEntries; m += 2) {
    std::memcpy(equations + m, equationsFrom + m, 16);
    std::memcpy(positions + m, positionsFrom + m, 16);
  }
  equations[kReactorWideEntries - 1] = equationsFrom[kReactorWideEntries - 1];
  positions[kReactorWideEntries - 1] = positionsFrom[kReactorWideEntries - 1];
  *count = kReactorWideEntries;
}

void storeLimitOfValues(State& st) {
  Variables x = variables();
  Outputs from, out;
  callReactorWide(library(), "J", x.data(), from);  // what "J" writes
  void (*volatile store)(const double*, double*, int64_t*) = &storeValues;
  for (auto _ : st) {
    store(from.jacobian.data(), out.jacobian.data(), &out.count);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = static_cast<double>(out.count);
}

void storeLimitOfStructure(State& st) {
  Variables x = variables();
  Outputs from, out;
  callReactorWide(library(), "S", x.data(), from);  // what "S" writes
  void (*volatile store)(const int64_t*, const int64_t*, int64_t*, int64_t*, int64_t*) =
      &storeStructure;
  for (auto _ : st) {
    store(from.equations.data(), from.positions.data(), out.equations.data(), out.positions.data(),
          &out.count);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = static_cast<double>(out.count);
}

void registerAll() {
  for (const RateCase& c : kRateCases)
    for (const char* mode : {"R", "S", "J"})
      benchmark::RegisterBenchmark((std::string("UKINRATE/") + c.label + "/" + mode).c_str(),
                                   rateMode, c, mode);
  for (const char* mode : {"R", "S", "J"})
    benchmark::RegisterBenchmark(
        (std::string("UKINRATE/type1-reverse/") + mode).c_str(),
        [mode](State& st) { rateMode(st, reverseSweepCase(st.range(0)), mode); })
        ->DenseRange(0, kMaxProducts)
        ->ArgName("m");
  const std::pair<const char*, EquationCall> equations[] = {
      {"UKINGEQN", &callReactorWide}, {"UKINCEQN", &callCopy}, {"UKINREQN", &callRatio}};
  for (const auto& [name, call] : equations)
    for (const char* mode : {"R", "S", "J", "I"})
      benchmark::RegisterBenchmark((std::string(name) + "/equations/" + mode).c_str(), equationMode,
                                   call, mode);
  benchmark::RegisterBenchmark("LIMIT/store-217/J", storeLimitOfValues);
  benchmark::RegisterBenchmark("LIMIT/store-217/S", storeLimitOfStructure);
}

}  // namespace
}  // namespace reformer::bench

int main(int argc, char** argv) {
  using namespace reformer::bench;
  try {
    requireTheNullHost();
    benchmark::AddCustomContext("library", library().path());
    benchmark::AddCustomContext("host", "do-nothing (bench/null_host.cpp)");
    registerAll();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reformer_bench_own: %s\n", e.what());
    return 1;
  }
  return runBenchmarks(argc, argv);
}
