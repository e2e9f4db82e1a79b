// What both benchmark executables share: the timed loop of one entry point
// and mode, and the run of the registered benchmarks.
#pragma once

#include "cases.hpp"
#include "structure.hpp"

#include <benchmark/benchmark.h>

namespace reformer::bench {

// Times one call of the rate routine; the entry count becomes a counter.
inline void timeRate(benchmark::State& st, const support::Library& lib, const RateCase& c,
                     const char* mode, Outputs& out) {
  const Variables x = variables();
  for (auto _ : st) {
    callRate(lib, mode, c, x.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = static_cast<double>(out.count);
}

// Times one call of an equation entry point ("I" writes the variables it
// defines; every call writes the same).
inline void timeEquation(benchmark::State& st, const support::Library& lib, EquationCall call,
                         const char* mode, Variables& x, Outputs& out) {
  for (auto _ : st) {
    call(lib, mode, x.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.counters["entries"] = static_cast<double>(out.count);
}

// Runs the registered benchmarks with the command line's options.
inline int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace reformer::bench
