// The kinetics entry points keep no state, so a host may call them from many
// threads at once: on separate vectors and on one shared read-only vector,
// every thread gets exactly the serial results.
#include "kinetics_case.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace reformer::testing {
namespace {

constexpr int kThreads = 8;
// Each round calls every entry point: 10 reactions in "R", "J", "S" and the
// three equation entry points in "R", "J", "S" (and "I" on an own vector), so
// each thread makes 100 x (39 + 42) = 8100 calls.
constexpr int kRoundsPerThread = 100;

// Everything one round of calls produces, compared bitwise.
struct Results {
  std::vector<double> values;
  std::vector<int64_t> integers;
  bool operator==(const Results& o) const {
    return integers == o.integers && sameVector(values, o.values);
  }
};

std::vector<RateCase> sampleReactions() {
  std::vector<RateCase> cases;
  std::mt19937_64 rng(99);
  for (int64_t type = 1; type <= 10; ++type) {
    RateCase c;
    c.randomise(rng);
    c.type = type;
    c.reversible = c.reverseRate = type <= 4 ? REFORMER_TRUE : REFORMER_FALSE;
    c.reactants = {1, 4};
    c.products = {2, 3, 2};
    c.exponents = {1.0, 0.5, 2.0};
    cases.push_back(c);
  }
  return cases;
}

// One round over every kinetics entry point and mode, reading `x` (the
// equation entry points' "I" writes into `x`, so shared vectors skip it).
Results round(std::vector<RateCase>& cases, double* x, bool withInitial) {
  const support::Library& lib = support::Library::shared();
  Results r;
  for (RateCase& c : cases) {
    for (const char* mode : {"R", "J", "S"}) {
      RateOutputs out;
      callRateWith(mode, c, out, x);
      r.values.push_back(out.rate);
      r.values.insert(r.values.end(), out.jacobian.begin(), out.jacobian.end());
      r.integers.insert(r.integers.end(), out.structure.begin(), out.structure.end());
      r.integers.push_back(out.count);
    }
  }
  std::array<int64_t, 12> descriptor = cases[0].descriptor;
  descriptor[8] = 40;   // copy
  descriptor[10] = 41;  // ratio
  descriptor[11] = 42;  // divisor
  for (const char* mode : {"R", "J", "S", "I"}) {
    if (mode[0] == 'I' && !withInitial) continue;
    std::array<double, 217> jacobian{}, residuals{};
    std::array<int64_t, 217> equations{}, positions{};
    int64_t count = -1;
    lib.ukingeqn(mode, nullptr, nullptr, descriptor.data(), x, nullptr, residuals.data(),
                 jacobian.data(), &count, equations.data(), positions.data(), 1);
    lib.ukinceqn(mode, nullptr, nullptr, nullptr, descriptor.data(), x, nullptr, residuals.data() + 8,
                 jacobian.data() + 100, &count, equations.data() + 200, positions.data() + 200, 1);
    lib.ukinreqn(mode, nullptr, nullptr, nullptr, nullptr, descriptor.data(), x, nullptr,
                 residuals.data() + 9, jacobian.data() + 110, &count, equations.data() + 210,
                 positions.data() + 210, 1);
    r.values.insert(r.values.end(), jacobian.begin(), jacobian.end());
    r.values.insert(r.values.end(), residuals.begin(), residuals.end());
    r.integers.insert(r.integers.end(), equations.begin(), equations.end());
    r.integers.insert(r.integers.end(), positions.begin(), positions.end());
  }
  return r;
}

TEST(KineticsConcurrency, EightThreadsGetTheSerialResults) {
  standin::reset();
  std::vector<RateCase> cases = sampleReactions();
  const std::vector<double> shared = cases[0].x;  // one read-only vector for all threads
  std::vector<double> serialX = shared;
  const Results serialShared = round(cases, const_cast<double*>(shared.data()), false);
  const Results serialOwn = round(cases, serialX.data(), true);

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<RateCase> mine = cases;
      for (int i = 0; i < kRoundsPerThread; ++i) {
        std::vector<double> own = shared;  // separate vector, written by "I"
        if (!(round(mine, const_cast<double*>(shared.data()), false) == serialShared)) ++mismatches[t];
        if (!(round(mine, own.data(), true) == serialOwn)) ++mismatches[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace reformer::testing
