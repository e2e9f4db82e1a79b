// A block that throws during a solve: the exception reaches the caller as it
// was thrown, whether the block was called by the solve itself (the row
// scales) or from inside one of KINSOL's callbacks, no block is called after
// it, and every SUNDIALS object of the solve is freed on the way (the asan
// preset checks the last).
#include "equations/system.hpp"
#include "solve/kinsol_solve.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace reformer::host {
namespace {

struct BlockFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Call { Residuals, Jacobian };
const char* const callName[] = {"residuals", "jacobian"};

// x² = 2 for x; call `failAt` (counted from 1) of `failing` throws.
class FaultyRoot : public Block {
 public:
  explicit FaultyRoot(int64_t x) : Block("root"), x_(x) {}
  int rows() const override { return 1; }
  std::string rowName(int) const override { return "root"; }
  std::vector<int64_t> defines() const override { return {x_}; }
  void entries(Entries& e, double* x) override {
    if (e.values()) count(Call::Jacobian);
    e.add(0, x_, [&] { return 2.0 * x[x_]; });
  }
  void residuals(double* x, double* f) override {
    count(Call::Residuals);
    f[0] = x[x_] * x[x_] - 2.0;
  }

  Call failing = Call::Residuals;
  long failAt = 0;  // 0: never
  long calls[2] = {0, 0};

 private:
  void count(Call c) {
    const long n = ++calls[static_cast<int>(c)];
    if (c == failing && n == failAt)
      throw BlockFault(std::string(callName[static_cast<int>(c)]) + " failed at call " + std::to_string(n));
  }
  int64_t x_;
};

// A model of one FaultyRoot, from x = 1.
struct Root {
  Model model;
  FaultyRoot& block;
  System system;
  Root(Call failing, long failAt)
      : block(model.addBlock<FaultyRoot>(model.add("x", 1.0, 1.0, Bound::Positive))),
        system(model, model.allBlocks()) {
    block.failing = failing;
    block.failAt = failAt;
  }
};

struct Fault {
  const char* name;
  Call call;
  long (*at)(long total);  // the call that throws, of `total` in a solve without a fault
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class BlockThrows : public testing::TestWithParam<Fault> {};

TEST_P(BlockThrows, TheExceptionReachesTheCallerAndNothingMoreIsCalled) {
  const Fault& fault = GetParam();
  const int c = static_cast<int>(fault.call);
  Root clean(fault.call, 0);
  ASSERT_TRUE(solve(clean.system, {}).converged);
  Root faulty(fault.call, fault.at(clean.block.calls[c]));
  ASSERT_LE(faulty.block.failAt, clean.block.calls[c]);
  try {
    solve(faulty.system, {});
    FAIL() << "no exception";
  } catch (const BlockFault& e) {
    EXPECT_EQ(e.what(), std::string(callName[c]) + " failed at call " + std::to_string(faulty.block.failAt));
  }
  EXPECT_EQ(faulty.block.calls[c], faulty.block.failAt);
}

long first(long) { return 1; }
long second(long) { return 2; }
long middle(long total) { return (total + 1) / 2; }

// The first Jacobian gives the row scales, before KINSOL starts; every
// other call below is from inside KINSOL (its residual calls but the last).
INSTANTIATE_TEST_SUITE_P(
    Solve, BlockThrows,
    testing::Values(Fault{"FirstResiduals", Call::Residuals, first},
                    Fault{"LaterResiduals", Call::Residuals, middle},
                    Fault{"RowScales", Call::Jacobian, first},
                    Fault{"NewtonJacobian", Call::Jacobian, second}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reformer::host
