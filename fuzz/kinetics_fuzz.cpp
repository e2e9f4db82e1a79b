// Fuzzes the four kinetics entry points with whatever a host could pass, and
// checks the protocol's invariants on every input:
//   - "S" and "J" give equal counts, the count of the entry table;
//   - the structure does not depend on x, and its positions lie in x;
//   - each mode writes only its outputs, and only up to the count;
//   - x is written only by "I", and only at the variables it defines.
#include "fuzz_input.hpp"
#include "standin/standin.hpp"

#include <reformer/reformer.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace reformer::fuzz;

constexpr int64_t kVariables = 160;
constexpr int64_t kCapacity = 217;  // the largest count of any kinetics entry point
constexpr const char* kModes[] = {"R", "J", "S", "I", "r", "j", "s", "i", "X", "", "RJ", "SJ"};

struct Outputs {
  // One canary on each side of every array.
  std::array<double, kCapacity + 2> jacobian;
  std::array<int64_t, kCapacity + 2> equations, positions;
  std::array<double, 8 + 2> residuals;
  double rate;
  int64_t count;
  Outputs() {
    jacobian.fill(canary());
    equations.fill(kIntCanary);
    positions.fill(kIntCanary);
    residuals.fill(canary());
    rate = canary();
    count = kIntCanary;
  }
  double* jac() { return jacobian.data() + 1; }
  int64_t* eqs() { return equations.data() + 1; }
  int64_t* pos() { return positions.data() + 1; }
  double* res() { return residuals.data() + 1; }
};

struct Call {
  int entry;  // 0 rate, 1 reactor-wide, 2 copy, 3 ratio
  int64_t type, reversible, reverseRate, reactantCount, productCount;
  std::vector<int64_t> reactants, products;
  std::vector<double> exponents;
  std::array<int64_t, 12> descriptor;
};

void invoke(Call& c, const char* mode, double* x, Outputs& o) {
  const int64_t length = static_cast<int64_t>(std::strlen(mode));
  switch (c.entry) {
    case 0:
      QX_KIRNOX_UKINRATE(mode, nullptr, nullptr, nullptr, &c.type, &c.reversible, &c.reverseRate,
                         &c.reactantCount, c.reactants.data(), nullptr, &c.productCount,
                         c.products.data(), c.exponents.data(), c.descriptor.data(), x, &o.rate,
                         o.jac(), &o.count, o.pos(), length);
      return;
    case 1:
      QX_KIRNOX_UKINGEQN(mode, nullptr, nullptr, c.descriptor.data(), x, nullptr, o.res(), o.jac(),
                         &o.count, o.eqs(), o.pos(), length);
      return;
    case 2:
      QX_KIRNOX_UKINCEQN(mode, nullptr, nullptr, nullptr, c.descriptor.data(), x, nullptr, o.res(),
                         o.jac(), &o.count, o.eqs(), o.pos(), length);
      return;
    default:
      QX_KIRNOX_UKINREQN(mode, nullptr, nullptr, nullptr, nullptr, c.descriptor.data(), x, nullptr,
                         o.res(), o.jac(), &o.count, o.eqs(), o.pos(), length);
      return;
  }
}

int64_t atLeastZero(int64_t n) { return n < 1 ? 0 : n; }

// The entry count of "S" and "J" from the entry tables.
int64_t expectedCount(const Call& c) {
  switch (c.entry) {
    case 1: return 217;
    case 2: return 2;
    case 3: return 3;
    default: break;
  }
  const bool reverseLayout = (c.reversible & 1) != 0;
  const int64_t m = atLeastZero(c.productCount), n = atLeastZero(c.reactantCount);
  switch (c.type) {
    case 1: case 3: return reverseLayout ? 9 + m : 8;
    case 2: case 4: return reverseLayout ? 10 + m : 8;
    case 5: return 7 + n;
    case 6: case 7: return 8;
    case 8: case 9: case 10: return 9;
    default: return 0;
  }
}

// Positions that mode "I" defines.
std::vector<int64_t> definedPositions(const Call& c) {
  switch (c.entry) {
    case 1: {
      std::vector<int64_t> g;
      for (int j = 0; j < 8; ++j) g.push_back(c.descriptor[6] + j);
      return g;
    }
    case 2: return {c.descriptor[8]};
    case 3: return {c.descriptor[10]};
    default: return {};
  }
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Entries 1 to `count` of the lists a mode writes may change; nothing else.
void checkOnlyCountWritten(const Outputs& o, int64_t count, bool values, bool positions,
                           bool equations) {
  for (int64_t i = 0; i < kCapacity + 2; ++i) {
    const bool inside = i >= 1 && i <= count;
    if (!(values && inside)) REFORMER_FUZZ_CHECK(isCanary(o.jacobian[i]));
    if (!(positions && inside)) REFORMER_FUZZ_CHECK(o.positions[i] == kIntCanary);
    if (!(equations && inside)) REFORMER_FUZZ_CHECK(o.equations[i] == kIntCanary);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  reformer::standin::setLeaveDerivativesUnwrittenBelowTolerance(in.boolean());

  Call c;
  c.entry = static_cast<int>(in.integer(0, 3));
  const char* mode = kModes[in.integer(0, sizeof kModes / sizeof kModes[0] - 1)];
  c.type = in.integer(-1, 12);
  c.reversible = in.logical();
  c.reverseRate = in.logical();
  c.reactantCount = in.integer(-2, 8);
  c.productCount = in.integer(-2, 8);
  // Lists exactly as long as their counts (the first reactant always exists).
  c.reactants.resize(static_cast<size_t>(atLeastZero(c.reactantCount) > 0 ? c.reactantCount : 1));
  for (auto& a : c.reactants) a = in.integer(1, 49);
  c.products.resize(static_cast<size_t>(atLeastZero(c.productCount)));
  c.exponents.resize(c.products.size());
  for (size_t j = 0; j < c.products.size(); ++j) {
    c.products[j] = in.boolean() && j > 0 ? c.products[j - 1] : in.integer(1, 49);
    c.exponents[j] = in.real();
  }
  // Descriptor positions inside x, blocks included.
  c.descriptor.fill(kIntCanary);
  for (int w : {2, 5, 6, 9, 11, 12}) c.descriptor[w - 1] = in.integer(1, kVariables);
  c.descriptor[2] = in.integer(1, kVariables - 48);  // c(1) .. c(49)
  c.descriptor[6] = in.integer(1, kVariables - 7);   // g(1) .. g(8)
  c.descriptor[7] = in.integer(1, kVariables - 39);  // p(1) .. p(40)

  std::vector<double> x(kVariables), other(kVariables);
  for (auto& v : x) v = in.real();
  for (auto& v : other) v = in.real();
  // The chosen mode: what it writes, and nothing else.
  {
    std::vector<double> before = x;
    Outputs o;
    invoke(c, mode, x.data(), o);
    const char m = mode[0];
    const bool known = m == 'R' || m == 'J' || m == 'S' || m == 'I';
    const int64_t expected = (m == 'J' || m == 'S') ? expectedCount(c) : 0;
    REFORMER_FUZZ_CHECK(o.count == expected);
    // The rate routine writes one structure list (positions); the others two.
    checkOnlyCountWritten(o, o.count, m == 'J', m == 'S', m == 'S' && c.entry != 0);
    const bool rateWritten = known && m == 'R' && c.entry == 0 && c.type >= 1 && c.type <= 10;
    if (!rateWritten) REFORMER_FUZZ_CHECK(isCanary(o.rate));
    const int64_t residuals = m == 'R' ? (c.entry == 1 ? 8 : c.entry >= 2 ? 1 : 0) : 0;
    for (int64_t i = 0; i < 10; ++i)
      if (i < 1 || i > residuals) REFORMER_FUZZ_CHECK(isCanary(o.residuals[i]));
    const std::vector<int64_t> defined = m == 'I' ? definedPositions(c) : std::vector<int64_t>{};
    for (int64_t k = 1; k <= kVariables; ++k) {
      bool mayChange = false;
      for (int64_t d : defined) mayChange = mayChange || d == k;
      if (!mayChange) REFORMER_FUZZ_CHECK(same(x[k - 1], before[k - 1]));
    }
    x = before;
  }

  // "S" and "J" agree on the count; the structure does not depend on x and
  // names positions inside x.
  Outputs s1, s2, j;
  invoke(c, "S", x.data(), s1);
  invoke(c, "S", other.data(), s2);
  invoke(c, "J", x.data(), j);
  REFORMER_FUZZ_CHECK(s1.count == j.count);
  REFORMER_FUZZ_CHECK(s1.count == s2.count);
  REFORMER_FUZZ_CHECK(s1.positions == s2.positions);
  REFORMER_FUZZ_CHECK(s1.equations == s2.equations);
  for (int64_t i = 1; i <= s1.count; ++i) {
    REFORMER_FUZZ_CHECK(s1.positions[i] >= 1 && s1.positions[i] <= kVariables);
    if (c.entry != 0) REFORMER_FUZZ_CHECK(s1.equations[i] >= 1 && s1.equations[i] <= 8);
  }
  return 0;
}
