// One walk of a block's entries gives both its structure and its values.
#include "equations/system.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace reformer::host {
namespace {

// f0 = a b + a, f1 = b - c over the variables a, b and the datum c: the
// entry (0, a) comes twice (values add), and (1, c) lies on data. With
// `drift`, the value pass leaves out an entry whose value is zero, as a
// hand-kept value list that lost step with its structure would.
class Small : public Block {
 public:
  explicit Small(bool drift = false) : Block("small"), drift_(drift) {}
  int rows() const override { return 2; }
  std::string rowName(int row) const override { return tag(row == 0 ? "product" : "difference"); }
  std::vector<int64_t> defines() const override { return {0, 1}; }
  void entries(Entries& e, double* x) override {
    e.add(0, 0, [&] { ++evaluated; return x[1]; });
    e.add(0, 1, [&] { ++evaluated; return x[0]; });
    e.add(0, 0, 1.0);
    if (!(drift_ && e.values() && x[0] == 0.0)) e.add(1, 1, 1.0);
    e.add(1, 2, -1.0);
  }
  void residuals(double* x, double* f) override {
    f[0] = x[0] * x[1] + x[0];
    f[1] = x[1] - x[2];
  }
  int evaluated = 0;

 private:
  bool drift_;
};

Model smallModel() {
  Model model;
  model.add("a", 2.0, 1.0, Bound::Free);
  model.add("b", 3.0, 1.0, Bound::Free);
  model.add("c", 5.0, 1.0, Bound::Free);
  return model;
}

// The structure pass records every entry and evaluates no value; the value
// pass adds repeated positions into one slot and drops entries on data.
TEST(Entries, OneWalkGivesTheStructureAndTheValues) {
  Model model = smallModel();
  Small& block = model.addBlock<Small>();
  System system(model, model.allBlocks());
  EXPECT_EQ(block.evaluated, 0);
  EXPECT_EQ(structureOf(block), (std::vector<Entry>{{0, 0}, {0, 1}, {0, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(block.evaluated, 0);

  ASSERT_EQ(system.nonZeros(), 3);
  EXPECT_EQ(system.pattern().columnStart, (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(system.pattern().rowIndex, (std::vector<int64_t>{0, 0, 1}));
  std::vector<double> values(3);
  system.jacobian(values.data());
  EXPECT_EQ(values, (std::vector<double>{3.0 + 1.0, 2.0, 1.0}));
  EXPECT_EQ(block.evaluated, 2);
}

// Debug builds check the value pass against the recorded structure: a walk
// that left out an entry is named before its values land in wrong slots.
TEST(Entries, AValuePassOutOfStepWithTheStructureIsNamed) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is in debug builds";
#else
  Model model = smallModel();
  model.addBlock<Small>(true);
  System system(model, model.allBlocks());
  std::vector<double> values(static_cast<std::size_t>(system.nonZeros()));
  system.jacobian(values.data());  // in step while a is not zero
  model[0] = 0.0;
  try {
    system.jacobian(values.data());
    ADD_FAILURE() << "no fault";
  } catch (const std::logic_error& fault) {
    EXPECT_NE(std::string(fault.what()).find("small: value entry 3 at (1, 2)"), std::string::npos) << fault.what();
  }
#endif
}

}  // namespace
}  // namespace reformer::host
