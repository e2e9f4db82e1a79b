// Fuzzes the four kinetics entry points with whatever a host could pass, and
// checks the protocol's invariants on every input:
//   - "S" and "J" give equal counts, the count of the entry table;
//   - the structure does not depend on x, and its positions lie in x;
//   - each mode writes only its outputs, and only up to the count; "R" writes
//     its rate or every residual, "J" and "S" every entry up to the count;
//   - x is written only by "I", and only at the variables it defines;
//   - the same call twice gives the same bits;
//   - a not-a-number input reaches every value of "R" and "J" that a finite
//     change of it moves, except behind the guarded quotients of the rates
//     (a reference divisor that is not positive is not divided by);
//   - shifting every position word of the descriptor by any d shifts every
//     position of "S" by d, in wrapping arithmetic.
#include "fuzz_input.hpp"
#include "standin/standin.hpp"

#include <reformer/reformer.h>

#include <array>
#include <cmath>
#include <limits>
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

bool sameOutputs(const Outputs& a, const Outputs& b) {
  for (size_t i = 0; i < a.jacobian.size(); ++i)
    if (!same(a.jacobian[i], b.jacobian[i])) return false;
  for (size_t i = 0; i < a.residuals.size(); ++i)
    if (!same(a.residuals[i], b.residuals[i])) return false;
  return same(a.rate, b.rate) && a.count == b.count && a.equations == b.equations &&
         a.positions == b.positions;
}

int64_t wrapped(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The descriptor words that hold positions, and the block starts among them.
constexpr int kPositionWords[] = {2, 3, 5, 6, 7, 8, 9, 11, 12};

// Positions the call may read: single words and the blocks from words 3, 7, 8.
std::vector<int64_t> readablePositions(const Call& c) {
  std::vector<int64_t> k;
  for (int w : {2, 5, 6, 9, 11, 12}) k.push_back(c.descriptor[w - 1]);
  for (int64_t i = 0; i < 49; ++i) k.push_back(c.descriptor[2] + i);
  for (int64_t j = 0; j < 8; ++j) k.push_back(c.descriptor[6] + j);
  for (int64_t n = 0; n < 40; ++n) k.push_back(c.descriptor[7] + n);
  return k;
}

// Whether x(k) is a reference divisor of the rates, p(14), p(37) or p(40),
// which the guarded quotient does not divide by unless it is positive.
bool guardedDivisor(const Call& c, int64_t k) {
  if (c.entry != 0) return false;
  for (int64_t n : {14, 37, 40})
    if (c.descriptor[7] + n - 1 == k) return true;
  return false;
}

// x(k) at a, at another finite b, and at NaN, in "R" and in "J": every value
// that differs between a and b must be NaN at NaN, unless x(k) is a guarded
// divisor.
void probeNotANumber(Call& c, std::vector<double> x, int64_t k, double a) {
  if (!std::isfinite(a) || std::fabs(a) > 1.0e300) a = 1.5;
  const double b = a + (0.5 + 0.25 * std::fabs(a));
  for (const char* mode : {"R", "J"}) {
    Outputs oa, ob, on;
    double& v = x[static_cast<size_t>(k - 1)];
    v = a;
    invoke(c, mode, x.data(), oa);
    v = b;
    invoke(c, mode, x.data(), ob);
    v = std::numeric_limits<double>::quiet_NaN();
    invoke(c, mode, x.data(), on);
    if (guardedDivisor(c, k)) continue;
    auto reaches = [](double va, double vb, double vn) { return same(va, vb) || std::isnan(vn); };
    REFORMER_FUZZ_CHECK(reaches(oa.rate, ob.rate, on.rate));
    for (size_t i = 1; i <= 8; ++i)
      REFORMER_FUZZ_CHECK(reaches(oa.residuals[i], ob.residuals[i], on.residuals[i]));
    for (int64_t i = 1; i <= on.count; ++i)
      REFORMER_FUZZ_CHECK(reaches(oa.jacobian[i], ob.jacobian[i], on.jacobian[i]));
  }
}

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
    // "R" writes the rate or every residual; "J" and "S" every entry.
    if (rateWritten) REFORMER_FUZZ_CHECK(!isCanary(o.rate));
    for (int64_t i = 1; i <= residuals; ++i) REFORMER_FUZZ_CHECK(!isCanary(o.residuals[i]));
    for (int64_t i = 1; i <= o.count; ++i) {
      if (m == 'J') REFORMER_FUZZ_CHECK(!isCanary(o.jacobian[i]));
      if (m == 'S') REFORMER_FUZZ_CHECK(o.positions[i] != kIntCanary);
      if (m == 'S' && c.entry != 0) REFORMER_FUZZ_CHECK(o.equations[i] != kIntCanary);
    }
    // The same call again, from the same x: the same bits.
    std::vector<double> again = before;
    Outputs o2;
    invoke(c, mode, again.data(), o2);
    REFORMER_FUZZ_CHECK(sameOutputs(o, o2));
    for (size_t k = 0; k < x.size(); ++k) REFORMER_FUZZ_CHECK(same(again[k], x[k]));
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

  // Not-a-number reaches what a finite change moves.
  const std::vector<int64_t> readable = readablePositions(c);
  const int64_t k = readable[static_cast<size_t>(
      in.integer(0, static_cast<int64_t>(readable.size()) - 1))];
  probeNotANumber(c, x, k, in.real());

  // Every position word shifted by any d, as garbage from a host would be:
  // every position shifts by d ("S" reads no x).
  const int64_t d = static_cast<int64_t>(in.bits(8));
  Call shifted = c;
  for (int w : kPositionWords) shifted.descriptor[w - 1] = wrapped(c.descriptor[w - 1], d);
  Outputs moved;
  invoke(shifted, "S", nullptr, moved);
  REFORMER_FUZZ_CHECK(moved.count == s1.count);
  REFORMER_FUZZ_CHECK(moved.equations == s1.equations);
  for (int64_t i = 1; i <= s1.count; ++i)
    REFORMER_FUZZ_CHECK(moved.positions[i] == wrapped(s1.positions[i], d));
  return 0;
}
