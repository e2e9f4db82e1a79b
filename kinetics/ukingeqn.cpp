// QX_KIRNOX_UKINGEQN: the eight reactor-wide equations, which define g(1) to
// g(8) from the species and parameter variables:
//
//   r(1) = g(1) - p(25) - p(26) * e,              e = exp(-Z * p(27))
//   r(2) = D2 * g(2) - 1,  D2 = p(2)*L + E + p(3)*S1 + p(4)*S2 + p(5)*S3*c(1),
//                          E = pw(c(1), p(1))
//   r(3) = D3 * g(3) - 1,  D3 = 1 + p(6)*S1 + p(7)*S2 + p(8)*S3
//   r(4) = g(4) - (over the lump groups) weight * (sum of the class-1 species)
//   r(5) = g(5) - (over the lump groups) weight * (first class-2 species)
//   r(6) = g(6) - (over the lump groups) weight * (class-3 species)
//   r(7) = g(7) - T,       T = S1 + S2 + S3
//   r(8) = g(8) * g(7) - c(1)
//
//   L, S1, S2, S3: the sums of the light group and of the class-1, class-2
//   and class-3 species, each in its class order.
//
// Every expression is evaluated left to right as written. The species roles
// and class orders are kinetics/lump_groups.hpp. The 217 derivative entries
// are one compile-time table below (kEntries), generated from those tables and
// written by "S" (positions) and "J" (values) alike through the unrolled walk
// of kinetics/entry_table.hpp.
#include "host/host.hpp"
#include "kinetics/entry_table.hpp"
#include "kinetics/lump_groups.hpp"
#include "kinetics/protocol.hpp"

#include <cstddef>
#include <cstdint>

namespace {

using namespace reformer::kinetics;
using entries::c;
using entries::EntryTable;
using entries::g;
using entries::p;
using entries::positionOf;
using entries::Variable;
using lumps::kClass1Order;
using lumps::kClass2Order;
using lumps::kClass3Order;
using lumps::kLeadingSpecies;
using lumps::kLightGroup;
using lumps::kLumpGroups;
using lumps::LumpGroup;

// Parameter numbers p(n) that the equations read besides the group weights.
constexpr int kPowerExponent = 1;  // p(1): exponent of E = pw(c(1), p(1))
constexpr int kLightWeight = 2;    // p(2): weight of L in D2
constexpr int kClass1WeightD2 = 3;  // p(3): weight of S1 in D2
constexpr int kClass2WeightD2 = 4;  // p(4): weight of S2 in D2
constexpr int kClass3WeightD2 = 5;  // p(5): weight of S3 * c(1) in D2
constexpr int kClass1WeightD3 = 6;  // p(6): weight of S1 in D3
constexpr int kClass2WeightD3 = 7;  // p(7): weight of S2 in D3
constexpr int kClass3WeightD3 = 8;  // p(8): weight of S3 in D3
constexpr int kProfileBase = 25;    // p(25): g(1) far along the profile
constexpr int kProfileSpan = 26;    // p(26): amplitude of the exponential
constexpr int kProfileRate = 27;    // p(27): rate of the exponential in Z

// The reactor-wide variables by role.
constexpr int kProfile = 1;      // g(1)
constexpr int kReciprocal2 = 2;  // g(2) = 1 / D2
constexpr int kReciprocal3 = 3;  // g(3) = 1 / D3
constexpr int kTotal = 7;        // g(7) = T
constexpr int kRatio = 8;        // g(8) = c(1) / T

// The reactor-wide variable of each of the three group-weighted totals and the
// class column that it weights: g(4) class 1, g(5) first class 2, g(6) class 3.
enum class Column : uint8_t { Class1, Class2First, Class3 };
struct GroupTotal {
  int equation;  //!< also the number j of the variable g(j) it defines
  Column column;
};
constexpr GroupTotal kGroupTotals[] = {
    {4, Column::Class1},
    {5, Column::Class2First},
    {6, Column::Class3},
};

// ---------------------------------------------------------------------------
// The derivative entries.

// What the value of an entry in "J" is.
enum class Value : uint8_t {
  One,                 // 1
  MinusOne,            // -1
  MinusProfileExp,     // -e
  ProfileRateSlope,    // Z * p(26) * e, with e from the second exponential
  BracketD2,           // D2
  PowerExponentSlope,  // Ee * g(2)
  LightSlope,          // L * g(2)
  Class1SlopeD2,       // S1 * g(2)
  Class2SlopeD2,       // S2 * g(2)
  Class3SlopeD2,       // S3 * c(1) * g(2)
  LeadingSlopeD2,      // (Eb + p(5) * S3) * g(2)
  LightSpecies,        // p(2) * g(2)
  Class1SpeciesD2,     // p(3) * g(2)
  Class2SpeciesD2,     // p(4) * g(2)
  Class3SpeciesD2,     // p(5) * c(1) * g(2)
  BracketD3,           // D3
  Class1SlopeD3,       // S1 * g(3)
  Class2SlopeD3,       // S2 * g(3)
  Class3SlopeD3,       // S3 * g(3)
  Class1SpeciesD3,     // p(6) * g(3)
  Class2SpeciesD3,     // p(7) * g(3)
  Class3SpeciesD3,     // p(8) * g(3)
  MinusClass1Sum,      // -(sum of the class-1 species of lump group `group`)
  MinusOther,          // -x(other)
  OtherValue,          // x(other)
};

struct Entry {
  int equation = 0;    //!< 1 to 8
  Variable variable;   //!< the variable differentiated by
  Value value = Value::One;
  Variable other;      //!< MinusOther, OtherValue: the variable whose value it is
  int group = 0;       //!< MinusClass1Sum: index into kLumpGroups

  constexpr Entry() = default;
  constexpr Entry(int eq, Variable v, Value val, Variable o = {}, int grp = 0)
      : equation(eq), variable(v), value(val), other(o), group(grp) {}
};

constexpr int memberOf(const LumpGroup& grp, Column column) {
  return column == Column::Class2First ? grp.class2First : grp.class3;
}

// The entries in order: equation by equation, each equation's own variable
// first, then its parameters and species in class order.
using Entries = EntryTable<Entry, 217>;

constexpr Entries buildEntries() {
  Entries t;
  // r(1)
  t.add(1, g(kProfile), Value::One);
  t.add(1, p(kProfileBase), Value::MinusOne);
  t.add(1, p(kProfileSpan), Value::MinusProfileExp);
  t.add(1, p(kProfileRate), Value::ProfileRateSlope);
  // r(2)
  t.add(2, g(kReciprocal2), Value::BracketD2);
  t.add(2, p(kPowerExponent), Value::PowerExponentSlope);
  t.add(2, p(kLightWeight), Value::LightSlope);
  t.add(2, p(kClass1WeightD2), Value::Class1SlopeD2);
  t.add(2, p(kClass2WeightD2), Value::Class2SlopeD2);
  t.add(2, p(kClass3WeightD2), Value::Class3SlopeD2);
  t.add(2, c(kLeadingSpecies), Value::LeadingSlopeD2);
  t.addEach(2, kLightGroup, Value::LightSpecies);
  t.addEach(2, kClass1Order, Value::Class1SpeciesD2);
  t.addEach(2, kClass2Order, Value::Class2SpeciesD2);
  t.addEach(2, kClass3Order, Value::Class3SpeciesD2);
  // r(3)
  t.add(3, g(kReciprocal3), Value::BracketD3);
  t.add(3, p(kClass1WeightD3), Value::Class1SlopeD3);
  t.add(3, p(kClass2WeightD3), Value::Class2SlopeD3);
  t.add(3, p(kClass3WeightD3), Value::Class3SlopeD3);
  t.addEach(3, kClass1Order, Value::Class1SpeciesD3);
  t.addEach(3, kClass2Order, Value::Class2SpeciesD3);
  t.addEach(3, kClass3Order, Value::Class3SpeciesD3);
  // r(4), r(5), r(6): per lump group, its weight, then the species it weights
  for (const GroupTotal& total : kGroupTotals) {
    t.add(total.equation, g(total.equation), Value::One);
    for (int n = 0; n < static_cast<int>(kLumpGroups.size()); ++n) {
      const LumpGroup& grp = kLumpGroups[static_cast<std::size_t>(n)];
      if (total.column == Column::Class1) {
        t.add(total.equation, p(grp.weight), Value::MinusClass1Sum, Variable{}, n);
        for (int i = grp.class1First; i <= grp.class1Last; ++i)
          t.add(total.equation, c(i), Value::MinusOther, p(grp.weight));
      } else {
        const int species = memberOf(grp, total.column);
        t.add(total.equation, p(grp.weight), Value::MinusOther, c(species));
        t.add(total.equation, c(species), Value::MinusOther, p(grp.weight));
      }
    }
  }
  // r(7)
  t.add(7, g(kTotal), Value::One);
  t.addEach(7, kClass1Order, Value::MinusOne);
  t.addEach(7, kClass2Order, Value::MinusOne);
  t.addEach(7, kClass3Order, Value::MinusOne);
  // r(8)
  t.add(8, g(kRatio), Value::OtherValue, g(kTotal));
  t.add(8, g(kTotal), Value::OtherValue, g(kRatio));
  t.add(8, c(kLeadingSpecies), Value::MinusOne);
  return t;
}

constexpr Entries kEntries = buildEntries();
constexpr std::size_t kEntryCount = kEntries.count;
static_assert(kEntryCount == Entries::kCapacity,
              "the reactor-wide equations have 217 derivative entries");

// Every entry in table order, entry m written by valueOf(kEntry<m>).
template <typename T, typename ValueOf>
void writeEntries(T* out, ValueOf&& valueOf) {
  entries::writeEntries<kEntryCount>(out, valueOf);
}

// ---------------------------------------------------------------------------
// Values.

// x(w3 + i - 1) and friends, over the current variable vector.
// Each block is read from the address of its first variable, which the
// equations read, so that every other variable is a constant offset from it.
// Only the three pointers are kept: a copy of the block words here is made
// with 16-byte loads that the processor cannot forward from the 8-byte stores
// just made, and every call waits for them.
struct Point {
  const double* c1;  //!< x(w3): c(i) is c1[i - 1]
  const double* g1;  //!< x(w7): g(j) is g1[j - 1]
  const double* p1;  //!< x(w8): p(n) is p1[n - 1]

  Point(Vars x, const Blocks& at)
      : c1(&x.base[at.c(1) - 1]), g1(&x.base[at.g(1) - 1]), p1(&x.base[at.p(1) - 1]) {}

  double c(int64_t i) const { return c1[i - 1]; }
  double g(int64_t j) const { return g1[j - 1]; }
  double p(int64_t n) const { return p1[n - 1]; }
  template <Variable v>
  double of() const {
    if constexpr (v.block == entries::Block::Species) return c(v.number);
    else if constexpr (v.block == entries::Block::ReactorWide) return g(v.number);
    else return p(v.number);
  }
};

// Left to right from the first member: a + b + c + ...
// Unrolled, as the lists are constants: one addition per member, the member's
// position folded into the instruction.
template <typename List>
double sumOf(const Point& pt, const List& species) {
  double s = pt.c(species[0]);
#pragma GCC unroll 32
  for (std::size_t k = 1; k < species.size(); ++k) s = s + pt.c(species[k]);
  return s;
}

// Inlined at every use: where the group is a constant ("J", and "R" and "I"
// with the group loops unrolled), one to three members added directly.
[[gnu::always_inline]] inline double class1SumOf(const Point& pt, const LumpGroup& grp) {
  double s = pt.c(grp.class1First);
  for (int i = grp.class1First + 1; i <= grp.class1Last; ++i) s = s + pt.c(i);
  return s;
}

// What a group total weights in one group: the sum of its class-1 species, or
// its one species of the column.
[[gnu::always_inline]] inline double weightedPart(const Point& pt, const LumpGroup& grp,
                                                   Column column) {
  return column == Column::Class1 ? class1SumOf(pt, grp) : pt.c(memberOf(grp, column));
}

struct Sums {
  double L, S1, S2, S3, T;
};

Sums sumsOf(const Point& pt) {
  Sums s{};
  s.L = sumOf(pt, kLightGroup);
  s.S1 = sumOf(pt, kClass1Order);
  s.S2 = sumOf(pt, kClass2Order);
  s.S3 = sumOf(pt, kClass3Order);
  s.T = s.S1 + s.S2 + s.S3;
  return s;
}

double bracketD2(const Point& pt, const Sums& s, double E) {
  return pt.p(kLightWeight) * s.L + E + pt.p(kClass1WeightD2) * s.S1 +
         pt.p(kClass2WeightD2) * s.S2 + pt.p(kClass3WeightD2) * s.S3 * pt.c(kLeadingSpecies);
}

double bracketD3(const Point& pt, const Sums& s) {
  return 1.0 + pt.p(kClass1WeightD3) * s.S1 + pt.p(kClass2WeightD3) * s.S2 +
         pt.p(kClass3WeightD3) * s.S3;
}

// The exponential's argument -Z * p(27). The initial value of g(1) is written
// with exp(-p(27) * Z); negation is exact and multiplication commutes, so the
// two arguments are the same double and one host call serves both.
double profileArgument(const Point& pt, double Z) { return -Z * pt.p(kProfileRate); }

// Steps shared by "R" and "I": the sums, then Z, e and E from the host, once
// each in that order.
struct State {
  Sums sums;
  double e;  //!< exp(-Z * p(27))
  double E;  //!< pw(c(1), p(1))
};

State stateOf(const Point& pt) {
  State s{};
  s.sums = sumsOf(pt);
  const double Z = reformer::host::z();
  s.e = reformer::host::exponential(profileArgument(pt, Z));
  s.E = reformer::host::guardedPower(pt.c(kLeadingSpecies), pt.p(kPowerExponent));
  return s;
}

// g(j) - weighted total of the column, subtracted group by group.
double groupTotalResidual(const Point& pt, const GroupTotal& total) {
  double r = pt.g(total.equation);
#pragma GCC unroll 9
  for (const LumpGroup& grp : kLumpGroups)
    r = r - pt.p(grp.weight) * weightedPart(pt, grp, total.column);
  return r;
}

// The weighted total of the column, added group by group.
double groupTotal(const Point& pt, const GroupTotal& total) {
  double sum = pt.p(kLumpGroups[0].weight) * weightedPart(pt, kLumpGroups[0], total.column);
#pragma GCC unroll 9
  for (std::size_t n = 1; n < kLumpGroups.size(); ++n)
    sum = sum + pt.p(kLumpGroups[n].weight) * weightedPart(pt, kLumpGroups[n], total.column);
  return sum;
}

void residuals(const Point& pt, Out<double> r) {
  const State s = stateOf(pt);
  const double c1 = pt.c(kLeadingSpecies);
  r(1) = pt.g(kProfile) - pt.p(kProfileBase) - pt.p(kProfileSpan) * s.e;
  r(2) = bracketD2(pt, s.sums, s.E) * pt.g(kReciprocal2) - 1.0;
  r(3) = bracketD3(pt, s.sums) * pt.g(kReciprocal3) - 1.0;
#pragma GCC unroll 3
  for (const GroupTotal& total : kGroupTotals) r(total.equation) = groupTotalResidual(pt, total);
  r(7) = pt.g(kTotal) - s.sums.T;
  r(8) = pt.g(kRatio) * pt.g(kTotal) - c1;
}

void initialValues(const Point& pt, const Blocks& at, MutableVars x) {
  const State s = stateOf(pt);
  double value[9] = {};  // value[j] for g(j); all formed before any is written
  value[kProfile] = pt.p(kProfileBase) + pt.p(kProfileSpan) * s.e;
  value[kReciprocal2] = 1.0 / bracketD2(pt, s.sums, s.E);
  value[kReciprocal3] = 1.0 / bracketD3(pt, s.sums);
#pragma GCC unroll 3
  for (const GroupTotal& total : kGroupTotals) value[total.equation] = groupTotal(pt, total);
  value[kTotal] = s.sums.T;
  value[kRatio] = pt.c(kLeadingSpecies) / s.sums.T;
  for (int j = 1; j <= 8; ++j) x.at(at.g(j)) = value[j];
}

void structure(const Blocks& at, Out<int64_t> equations, Out<int64_t> positions) {
  writeEntries(equations.base, [](auto m) -> int64_t { return kEntries.entries[m].equation; });
  writeEntries(positions.base,
               [&](auto m) { return positionOf<kEntries.entries[m].variable>(at); });
}

// Flattened: the sums and brackets are inlined, so that no intermediate
// result goes through memory on its way to the stores.
[[gnu::flatten]] void jacobianValues(const Point& pt, Out<double> values) {
  const double Z = reformer::host::z();
  const double e = reformer::host::exponential(profileArgument(pt, Z));
  const double eAgain = reformer::host::exponential(profileArgument(pt, Z));
  const reformer::host::Power power =
      reformer::host::guardedPowerWithDerivatives(pt.c(kLeadingSpecies), pt.p(kPowerExponent));

  const Sums s = sumsOf(pt);
  const double c1 = pt.c(kLeadingSpecies);
  const double g2 = pt.g(kReciprocal2);
  const double g3 = pt.g(kReciprocal3);
  const double D2 = bracketD2(pt, s, power.value);
  const double D3 = bracketD3(pt, s);

  // The values that several entries share, each formed once before any entry
  // is written (the entries would otherwise read x again after every store).
  const double profileRateSlope = Z * pt.p(kProfileSpan) * eAgain;
  const double lightSpecies = pt.p(kLightWeight) * g2;
  const double class1SpeciesD2 = pt.p(kClass1WeightD2) * g2;
  const double class2SpeciesD2 = pt.p(kClass2WeightD2) * g2;
  const double class3SpeciesD2 = pt.p(kClass3WeightD2) * c1 * g2;
  const double class1SpeciesD3 = pt.p(kClass1WeightD3) * g3;
  const double class2SpeciesD3 = pt.p(kClass2WeightD3) * g3;
  const double class3SpeciesD3 = pt.p(kClass3WeightD3) * g3;

  writeEntries(values.base, [&](auto m) {
    constexpr Entry entry = kEntries.entries[m];
    double v = 0.0;
    if constexpr (entry.value == Value::MinusOther) v = -pt.of<entry.other>();
    else if constexpr (entry.value == Value::OtherValue) v = pt.of<entry.other>();
    else switch (entry.value) {  // a constant: each entry compiles to its own case
      case Value::One: v = 1.0; break;
      case Value::MinusOne: v = -1.0; break;
      case Value::MinusProfileExp: v = -e; break;
      case Value::ProfileRateSlope: v = profileRateSlope; break;
      case Value::BracketD2: v = D2; break;
      case Value::PowerExponentSlope: v = power.dExponent * g2; break;
      case Value::LightSlope: v = s.L * g2; break;
      case Value::Class1SlopeD2: v = s.S1 * g2; break;
      case Value::Class2SlopeD2: v = s.S2 * g2; break;
      case Value::Class3SlopeD2: v = s.S3 * c1 * g2; break;
      case Value::LeadingSlopeD2: v = (power.dBase + pt.p(kClass3WeightD2) * s.S3) * g2; break;
      case Value::LightSpecies: v = lightSpecies; break;
      case Value::Class1SpeciesD2: v = class1SpeciesD2; break;
      case Value::Class2SpeciesD2: v = class2SpeciesD2; break;
      case Value::Class3SpeciesD2: v = class3SpeciesD2; break;
      case Value::BracketD3: v = D3; break;
      case Value::Class1SlopeD3: v = s.S1 * g3; break;
      case Value::Class2SlopeD3: v = s.S2 * g3; break;
      case Value::Class3SlopeD3: v = s.S3 * g3; break;
      case Value::Class1SpeciesD3: v = class1SpeciesD3; break;
      case Value::Class2SpeciesD3: v = class2SpeciesD3; break;
      case Value::Class3SpeciesD3: v = class3SpeciesD3; break;
      case Value::MinusClass1Sum:
        v = -class1SumOf(pt, kLumpGroups[static_cast<std::size_t>(entry.group)]);
        break;
      case Value::MinusOther:
      case Value::OtherValue: break;  // above
    }
    return v;
  });
}

}  // namespace

extern "C" REFORMER_API void QX_KIRNOX_UKINGEQN(const char* mode, const void*, const void*,
                                               const int64_t* descriptor, double* x, const void*,
                                               double* residual_values, double* jacobian,
                                               int64_t* entry_count, int64_t* equations,
                                               int64_t* positions, int64_t) {
  // Only words 3, 7 and 8 of the descriptor are read.
  const Descriptor d{descriptor};
  const Blocks at{0, d(3), 0, 0, d(7), d(8)};
  *entry_count = 0;
  switch (modeOf(mode)) {
    case Mode::Residual:
      residuals(Point{Vars{x}, at}, Out<double>{residual_values});
      return;
    case Mode::Initial:
      initialValues(Point{Vars{x}, at}, at, MutableVars{x});
      return;
    case Mode::Structure:
      structure(at, Out<int64_t>{equations}, Out<int64_t>{positions});
      *entry_count = static_cast<int64_t>(kEntryCount);
      return;
    case Mode::Jacobian:
      jacobianValues(Point{Vars{x}, at}, Out<double>{jacobian});
      *entry_count = static_cast<int64_t>(kEntryCount);
      return;
    case Mode::Other:
      return;
  }
}
