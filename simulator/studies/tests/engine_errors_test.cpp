// A model that throws part way through a sweep or a transient: the
// exception reaches the caller as it was thrown, whether it left the model
// in plain C++ (Newton) or inside one of IDA's callbacks, and every
// SUNDIALS and KLU object of the run is freed on the way (the asan preset
// checks the last).
#include "continuation.hpp"
#include "dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace reformer::studies {
namespace {

struct ModelFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Call { Residuals, Jacobian, Observer };
const char* const callName[] = {"residuals", "jacobian", "observer"};

// One catalyst bed: a gas temperature Tg that is algebraic and a bed
// temperature T with heat capacity; λ is the inlet temperature. Call
// `failAt` (counted from 1) of `failing` throws a ModelFault.
class FaultyBed : public ParameterisedSystem {
 public:
  static constexpr double Fcp = 10, UA = 5, A = 2e4, E = 4000;

  FaultyBed() {
    pattern_.rows = pattern_.columns = 2;
    pattern_.columnStart = {0, 2, 4};
    pattern_.rowIndex = {0, 1, 0, 1};
  }
  const sparse::Csc& pattern() const override { return pattern_; }
  void residuals(const double* x, double tin, double* f) override {
    count(Call::Residuals);
    f[0] = Fcp * (tin - x[0]) - UA * (x[0] - x[1]);
    f[1] = UA * (x[0] - x[1]) - A * std::exp(-E / x[1]);
  }
  void jacobian(const double* x, double, double* v) override {
    count(Call::Jacobian);
    v[0] = -Fcp - UA, v[1] = UA;
    v[2] = UA, v[3] = -UA - A * std::exp(-E / x[1]) * E / (x[1] * x[1]);
  }
  double typical(int64_t) const override { return 700.0; }

  void count(Call c) {
    const long n = ++calls[static_cast<int>(c)];
    if (c == failing && n == failAt)
      throw ModelFault(std::string(callName[static_cast<int>(c)]) + " failed at call " + std::to_string(n));
  }

  Call failing = Call::Residuals;
  long failAt = 0;  // 0: never
  long calls[3] = {0, 0, 0};

 private:
  sparse::Csc pattern_;
};

struct Fault {
  const char* name;
  Call call;
  long (*at)(long total);  // the call that throws, of `total` in a run without a fault
  bool transient;          // else a sweep
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

void run(FaultyBed& bed, bool dynamic, const std::vector<double>& steady) {
  if (!dynamic) {
    SweepOptions o;
    o.from = 700;
    o.to = 800;
    o.steps = 5;
    sweep(bed, steady, o);
    return;
  }
  DaeForm dae(bed, {{1, 1, 20.0}});
  TransientOptions o;
  o.before = 700;
  o.after = 720;
  o.until = 50;
  o.outputs = 5;
  o.observer = [&](double, const double*) { bed.count(Call::Observer); };
  const TransientResult r = transient(dae, steady, o);
  ASSERT_TRUE(r.completed) << r.failure;
}

class ModelThrows : public testing::TestWithParam<Fault> {};

TEST_P(ModelThrows, TheExceptionReachesTheCallerAndNothingMoreIsCalled) {
  const Fault& fault = GetParam();
  const int c = static_cast<int>(fault.call);
  std::vector<double> steady{700, 690};
  FaultyBed clean;
  NewtonSolver solver(clean);
  solver.scaleRowsAt(steady.data(), 700);
  ASSERT_TRUE(solver.solve(steady.data(), 700, {}).converged);
  clean.calls[c] = 0;
  run(clean, fault.transient, steady);

  FaultyBed bed;
  bed.failing = fault.call;
  bed.failAt = fault.at(clean.calls[c]);
  ASSERT_LE(bed.failAt, clean.calls[c]);
  try {
    run(bed, fault.transient, steady);
    FAIL() << "no exception";
  } catch (const ModelFault& e) {
    EXPECT_EQ(e.what(), std::string(callName[c]) + " failed at call " + std::to_string(bed.failAt));
  }
  EXPECT_EQ(bed.calls[c], bed.failAt);
}

long first(long) { return 1; }
long second(long) { return 2; }
long middle(long total) { return (total + 1) / 2; }

// In a transient the first residual call is the engine's own (the rates at
// t = 0); the second and the first Jacobian are IDACalcIC's; the middle ones
// are IDASolve's. The observer's second call is the first output after t = 0.
INSTANTIATE_TEST_SUITE_P(
    Engines, ModelThrows,
    testing::Values(Fault{"SweepResiduals", Call::Residuals, middle, false},
                    Fault{"SweepJacobian", Call::Jacobian, middle, false},
                    Fault{"TransientRates", Call::Residuals, first, true},
                    Fault{"InitialConditionResiduals", Call::Residuals, second, true},
                    Fault{"InitialConditionJacobian", Call::Jacobian, first, true},
                    Fault{"StepResiduals", Call::Residuals, middle, true},
                    Fault{"StepJacobian", Call::Jacobian, middle, true},
                    Fault{"Observer", Call::Observer, second, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reformer::studies
