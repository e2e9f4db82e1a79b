// QX_KIRNOX_UKINRATE: the rate of one reaction of the reaction network, its
// derivatives and their structure. The rate of each type:
//
//   1   r = g(1) * g(2) * pw(Q, p(9))  * pw(P, p(15)) * (k * c(a) [- (k / K) * Pi])
//   2   r = g(1) * g(2) * pw(Q, p(10)) * (k * c(a) * pw(P, p(16)) [- (k / K) * pw(P, p(17)) * Pi])
//   3   r = g(1) * g(2) * pw(Q, p(10)) * pw(P, p(18)) * (k * c(a) [- (k / K) * Pi])
//   4   r = g(1) * g(3) * pw(Q, p(13)) * (k * c(a) * pw(P, p(19)) [- (k / K) * pw(P, p(20)) * Pi])
//   5   r = g(1) * g(3) * pw(Q, p(12)) * pw(P, p(21)) * k * Pa
//   6   r = g(1) * g(2) * pw(Q, p(11)) * pw(P, p(22)) * k * c(a)
//   7   r = g(1) * g(2) * pw(Q, p(10)) * pw(P, p(23)) * k * c(a)
//   8   r = k * g(4) * pw(q(P, p(40)), p(38)) * pw(q(g(8), p(37)), p(39)) * pw(P, p(24))
//   9   as 8 with g(5) in place of g(4)
//   10  as 8 with g(6) in place of g(4)
//
//   P = x(w2), k = x(w5), K = x(w6), Q = q(P, p(14)), c(a) the first reactant,
//   Pa = c(a(1)) * ... * c(a(n)) from 1, Pi = pw(c(b(1)), e(1)) * ... *
//   pw(c(b(m)), e(m)) from 1 over the products b(j) and their exponents e(j).
//   The bracket [ ] is in the rate only when the reversible and the
//   reverse-rate flag are both true.
//
// Every expression is evaluated left to right as written. The ten types form
// five families. Each family is one row below (SharedPower, SeparatePowers,
// ReactantProduct, FirstOrder, GroupTotal): its entry lists in the forward and
// the reverse layout, its rate for "R", and the value of each entry for "J".
// kTypes gives each type its family and parameter numbers, and one dispatch
// on the type serves "R", "S" and "J". "S" (positions) and "J" (values) walk
// the same list, which reads only the type, the reversible flag and the list
// lengths, never x, so structure and values cannot disagree. The walk is
// unrolled at compile time, each role a type of its own: a family compiles to
// straight-line code with a loop only for the list entries, and a listed role
// without a value does not compile.
//
// The host writes the three outputs of its guarded power one by one. GCC's
// vectorizer would read two of them with one 16-byte load, which the
// processor cannot forward from two stores, so it waits for both to reach the
// cache: about a quarter of the own time of "J". Each is read on its own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
#include "host/host.hpp"
#include "kinetics/protocol.hpp"

namespace {

using namespace reformer::kinetics;
using reformer::host::guardedPower;
using reformer::host::guardedPowerBaseDerivative;
using reformer::host::guardedPowerWithDerivatives;
using reformer::host::Power;
using reformer::host::SharedDerivativePlaces;

enum class Family { SharedPower, SeparatePowers, ReactantProduct, FirstOrder, GroupTotal };

// The family of each type, its parameter numbers p(n) and its reactor-wide factor.
struct TypeRow {
  Family family;
  int rho;           //!< exponent of Q = q(P, p(reference)); types 8-10: p(38)
  int sigma;         //!< exponent of P (types 2 and 4: of the forward term); types 8-10: p(24)
  int sigmaReverse;  //!< types 2 and 4: exponent of P in the reverse term; else 0
  int reference;     //!< reference divisor of P: p(14), types 8-10: p(40)
  int h;             //!< reactor-wide factor g(h): beside g(1) (types 1-7), or G (types 8-10)
};

constexpr TypeRow kTypes[11] = {
    {Family::GroupTotal, 0, 0, 0, 0, 0},        // (no type 0)
    {Family::SharedPower, 9, 15, 0, 14, 2},     // 1
    {Family::SeparatePowers, 10, 16, 17, 14, 2},  // 2
    {Family::SharedPower, 10, 18, 0, 14, 2},    // 3
    {Family::SeparatePowers, 13, 19, 20, 14, 3},  // 4
    {Family::ReactantProduct, 12, 21, 0, 14, 3},  // 5
    {Family::FirstOrder, 11, 22, 0, 14, 2},     // 6
    {Family::FirstOrder, 10, 23, 0, 14, 2},     // 7
    {Family::GroupTotal, 38, 24, 0, 40, 4},     // 8:  G = g(4)
    {Family::GroupTotal, 38, 24, 0, 40, 5},     // 9:  G = g(5)
    {Family::GroupTotal, 38, 24, 0, 40, 6},     // 10: G = g(6)
};

// Parameter numbers of the ratio term of types 8, 9 and 10.
constexpr int kReferenceOfRatio = 37;  // p(37), reference divisor of g(8)
constexpr int kExponentOfRatio = 39;   // p(39), exponent of q(g(8), p(37))
constexpr int kRatio = 8;              // g(8)

// The variable that one derivative entry belongs to, one type per role.
// EachReactant and EachProduct stand for one entry per list element, in list
// order.
enum class Repeat { Once, EachReactant, EachProduct };
template <Repeat r = Repeat::Once>
struct RoleOf {
  static constexpr Repeat repeat = r;
};
struct RateCoefficient : RoleOf<> {};                    //!< k
struct EquilibriumConstant : RoleOf<> {};                //!< K
struct Reactant : RoleOf<> {};                           //!< c(a), the first reactant
struct EachReactant : RoleOf<Repeat::EachReactant> {};  //!< c(a(i)), i = 1 to n (type 5)
struct EachProduct : RoleOf<Repeat::EachProduct> {};    //!< c(b(j)), j = 1 to m (reverse layout)
struct FirstReactorWide : RoleOf<> {};                   //!< g(1)
struct ReactorWide : RoleOf<> {};                        //!< h (types 1-7), G (types 8-10)
struct PowerVariable : RoleOf<> {};                      //!< P
struct ExponentOfQ : RoleOf<> {};                        //!< rho; types 8-10: p(38)
struct ReferenceOfP : RoleOf<> {};                       //!< p(14); types 8-10: p(40)
struct ExponentOfP : RoleOf<> {};                        //!< sigma, or sigma-f; types 8-10: p(24)
struct ReverseExponentOfP : RoleOf<> {};                 //!< sigma-r (types 2, 4; reverse layout)
struct Ratio : RoleOf<> {};                              //!< g(8)
struct ExponentOfRatio : RoleOf<> {};                    //!< p(39)
struct ReferenceOfRatio : RoleOf<> {};                   //!< p(37)

// The entries of one layout, in the order the host receives them.
template <typename... Role>
struct Roles {};

// A list length of the host, counted as 0 when less than 1.
int64_t lengthOf(const int64_t* count) { return *count < 1 ? 0 : *count; }

// The reaction as the host passes it. Each type reads only the arguments it
// needs: types 8 to 10 read no list, no count and no flag.
struct Reaction {
  const int64_t* reversible;
  const int64_t* reverseRate;
  const int64_t* reactantCount;
  const int64_t* reactants;
  const int64_t* productCount;
  const int64_t* products;
  const double* exponents;
};

// The positions of the variables of a type known at compile time, one per
// role; reading them never touches x.
template <int Type>
struct Positions {
  static constexpr TypeRow t = kTypes[Type];
  Blocks at;
  const Reaction& r;

  int64_t operator()(RateCoefficient, int64_t) const { return at.k(); }
  int64_t operator()(EquilibriumConstant, int64_t) const { return at.K(); }
  int64_t operator()(Reactant, int64_t) const { return at.c(r.reactants[0]); }
  int64_t operator()(EachReactant, int64_t i) const { return at.c(r.reactants[i]); }
  int64_t operator()(EachProduct, int64_t j) const { return at.c(r.products[j]); }
  int64_t operator()(FirstReactorWide, int64_t) const { return at.g(1); }
  int64_t operator()(ReactorWide, int64_t) const { return at.g(t.h); }
  int64_t operator()(PowerVariable, int64_t) const { return at.P(); }
  int64_t operator()(ExponentOfQ, int64_t) const { return at.p(t.rho); }
  int64_t operator()(ReferenceOfP, int64_t) const { return at.p(t.reference); }
  int64_t operator()(ExponentOfP, int64_t) const { return at.p(t.sigma); }
  int64_t operator()(ReverseExponentOfP, int64_t) const { return at.p(t.sigmaReverse); }
  int64_t operator()(Ratio, int64_t) const { return at.g(kRatio); }
  int64_t operator()(ExponentOfRatio, int64_t) const { return at.p(kExponentOfRatio); }
  int64_t operator()(ReferenceOfRatio, int64_t) const { return at.p(kReferenceOfRatio); }

  // Types 1 to 4 use the reverse layout whenever the reversible flag is true;
  // the reverse-rate flag never changes the structure.
  bool reverseLayout() const {
    if constexpr (Type <= 4) return isTrue(r.reversible);
    else return false;
  }
  // The reverse term of types 1 to 4 is in the rate when both flags are true.
  bool reverseSwitch() const { return reverseLayout() && isTrue(r.reverseRate); }
};

// The variables of one call: the value of each role's variable.
template <int Type>
struct Point : Positions<Type> {
  Vars x;
  SharedDerivativePlaces* shared;  //!< the call's shared derivative places
  template <typename Role>
  double operator[](Role role) const {
    return x((*this)(role, 0));
  }
};

// out[entry] = valueOf(role, i) for each entry of the list in order: one
// store per role, a loop only for the entries of each list element. Returns
// the number of entries. The outputs share no storage with the inputs, so the
// factors that several entries share stay in registers across the stores.
template <typename T, typename ValueOf, typename... Role>
int64_t writeEntries(Roles<Role...>, const Reaction& r, T* __restrict out, const ValueOf& valueOf) {
  int64_t entry = 0;
  const auto write = [&](auto role) {
    constexpr Repeat repeat = decltype(role)::repeat;
    if constexpr (repeat == Repeat::Once) {
      out[entry++] = valueOf(role, 0);
    } else {
      const int64_t n = lengthOf(repeat == Repeat::EachReactant ? r.reactantCount : r.productCount);
      for (int64_t i = 0; i < n; ++i) out[entry++] = valueOf(role, i);
    }
  };
  (write(Role{}), ...);
  return entry;
}

// q(u, d) with its derivatives with respect to u and d, on the side of the
// guard that applies.
struct Quotient {
  double value;
  double dNumerator;  //!< 1 / d, or 1
  double dDivisor;    //!< -u / d², or 0
};

Quotient guardedQuotientWithDerivatives(double u, double d) {
  if (d > 0.0) return {u / d, 1.0 / d, -u / (d * d)};
  return {u, 1.0, 0.0};
}

// The product factor of the reverse term and the pieces of its entries.
// Π(j) is formed afresh from the other factors, never as Π divided by one,
// so a factor of 0 does not spoil the entries of the other products.
// Its value-only calls share one pair of derivative places, which no one
// reads and which those calls leave untouched.
struct Products {
  Vars x;
  int64_t first;  //!< position of c(1), descriptor word 3
  const int64_t* list;
  const double* exponents;
  int64_t m;
  SharedDerivativePlaces* places;

  Products(Vars vars, const Blocks& at, const Reaction& r, SharedDerivativePlaces& shared)
      : x(vars),
        first(at.c(1)),
        list(r.products),
        exponents(r.exponents),
        m(lengthOf(r.productCount)),
        places(&shared) {}

  double c(int64_t i) const { return x(offsetPosition(first, list[i])); }  // x(at.c(list[i]))
  double factor(int64_t i) const { return guardedPower(c(i), exponents[i], *places); }
  double all() const {  // Π, one value-only evaluation per product in list order
    double pi = 1.0;
    for (int64_t i = 0; i < m; ++i) pi = pi * factor(i);
    return pi;
  }
  double without(int64_t j) const {  // Π(j): the factors before j, then those after it
    double pi = 1.0;
    for (int64_t i = 0; i < j; ++i) pi = pi * factor(i);
    for (int64_t i = j + 1; i < m; ++i) pi = pi * factor(i);
    return pi;
  }
  double baseDerivative(int64_t j) const {  // pw_b(c(b(j)), e(j))
    return guardedPowerBaseDerivative(c(j), exponents[j]);
  }
};

// The reactant variables of type 5: Πa, their product from 1 in list order,
// and Πa(i), the product of the others, formed without division.
struct Reactants {
  Vars x;
  int64_t first;  //!< position of c(1), descriptor word 3
  const int64_t* list;
  int64_t n;

  Reactants(Vars vars, const Blocks& at, const Reaction& r)
      : x(vars), first(at.c(1)), list(r.reactants), n(lengthOf(r.reactantCount)) {}

  double c(int64_t i) const { return x(offsetPosition(first, list[i])); }  // x(at.c(list[i]))
  double all() const {  // Πa
    double product = 1.0;
    for (int64_t i = 0; i < n; ++i) product = product * c(i);
    return product;
  }
  double without(int64_t i) const {  // Πa(i): the reactants before i, then those after it
    double others = 1.0;
    for (int64_t l = 0; l < i; ++l) others = others * c(l);
    for (int64_t l = i + 1; l < n; ++l) others = others * c(l);
    return others;
  }
};

// What the rates of types 1 to 7 share in "R": P, k, g(1), h, A = pw(Q, rho)
// and B = pw(P, sigma) (types 2 and 4: F), the two powers in that order.
template <int Type>
struct FirstOrderRate {
  double P, k, g1, h, A, B;

  explicit FirstOrderRate(const Point<Type>& pt)
      : P(pt[PowerVariable{}]),
        k(pt[RateCoefficient{}]),
        g1(pt[FirstReactorWide{}]),
        h(pt[ReactorWide{}]),
        A(guardedPower(guardedQuotient(P, pt[ReferenceOfP{}]), pt[ExponentOfQ{}], *pt.shared)),
        B(guardedPower(P, pt[ExponentOfP{}], *pt.shared)) {}
};

// What types 1 to 4, 6 and 7 share in "J": the first-order reactant, the
// reactor-wide factors, Q = q(P, p(14)) and its power A, and, with the
// reverse term in the rate (s), its K and product factor Π, formed after the
// type's powers of P so that the host sees the powers first, then Π.
template <int Type, bool reverse>
struct FirstOrderTerms {
  static constexpr bool s = reverse;  //!< reverse term in the rate
  double P, k, ca, g1, h;
  double K = 0;
  Quotient Q;
  Power A;
  Products products;
  double pi = 1.0;

  explicit FirstOrderTerms(const Point<Type>& pt)
      : P(pt[PowerVariable{}]),
        k(pt[RateCoefficient{}]),
        ca(pt[Reactant{}]),
        g1(pt[FirstReactorWide{}]),
        h(pt[ReactorWide{}]),
        Q(guardedQuotientWithDerivatives(P, pt[ReferenceOfP{}])),
        A(guardedPowerWithDerivatives(Q.value, pt[ExponentOfQ{}])),
        products(pt.x, pt.at, pt.r, *pt.shared) {}

  void formReverseTerm(const Point<Type>& pt) {
    if constexpr (s) {
      K = pt[EquilibriumConstant{}];
      pi = products.all();
    }
  }
};

// ---------------------------------------------------------------------------
// The families, one row each.

// Types 1 and 3: one power of P, B, shared by the forward and the reverse
// term. Without the reverse term (s false) its entries are 0.
template <int Type>
struct SharedPower {
  using Forward = Roles<RateCoefficient, Reactant, FirstReactorWide, ReactorWide, PowerVariable,
                        ExponentOfQ, ReferenceOfP, ExponentOfP>;
  using Reverse = Roles<RateCoefficient, EquilibriumConstant, Reactant, EachProduct,
                        FirstReactorWide, ReactorWide, PowerVariable, ExponentOfQ, ReferenceOfP,
                        ExponentOfP>;

  static double rate(const Point<Type>& pt, bool reverse) {
    const FirstOrderRate<Type> t(pt);
    double D = t.k * pt[Reactant{}];
    if (reverse) D = D - (t.k / pt[EquilibriumConstant{}]) * Products(pt.x, pt.at, pt.r, *pt.shared).all();
    return t.g1 * t.h * t.A * t.B * D;
  }

  template <bool reverse>
  struct Values : FirstOrderTerms<Type, reverse> {
    using Terms = FirstOrderTerms<Type, reverse>;
    using Terms::s, Terms::P, Terms::k, Terms::ca, Terms::g1, Terms::h, Terms::K, Terms::Q,
        Terms::A, Terms::products, Terms::pi;
    Power B;
    double D;

    explicit Values(const Point<Type>& pt)
        : Terms(pt), B(guardedPowerWithDerivatives(P, pt[ExponentOfP{}])) {
      this->formReverseTerm(pt);
      D = s ? k * ca - (k / K) * pi : k * ca;
    }

    double operator()(RateCoefficient, int64_t) const {
      return s ? g1 * h * A.value * B.value * (ca - pi / K) : g1 * h * A.value * B.value * ca;
    }
    double operator()(EquilibriumConstant, int64_t) const {
      return s ? g1 * h * A.value * B.value * k * pi / (K * K) : 0.0;
    }
    double operator()(Reactant, int64_t) const { return g1 * h * A.value * B.value * k; }
    double operator()(EachProduct, int64_t j) const {
      if constexpr (!s) {
        return 0.0;
      } else {
        const double dBase = products.baseDerivative(j);  // before the factors of Π(j)
        const double others = products.without(j);
        return -g1 * h * A.value * B.value * (k / K) * dBase * others;
      }
    }
    double operator()(FirstReactorWide, int64_t) const { return h * A.value * B.value * D; }
    double operator()(ReactorWide, int64_t) const { return g1 * A.value * B.value * D; }
    double operator()(PowerVariable, int64_t) const {
      return g1 * h * D * (A.dBase * Q.dNumerator * B.value + A.value * B.dBase);
    }
    double operator()(ExponentOfQ, int64_t) const { return g1 * h * A.dExponent * B.value * D; }
    double operator()(ReferenceOfP, int64_t) const {
      return g1 * h * A.dBase * Q.dDivisor * B.value * D;
    }
    double operator()(ExponentOfP, int64_t) const { return g1 * h * A.value * B.dExponent * D; }
  };
};

// Types 2 and 4: separate powers of P, F in the forward and V in the reverse
// term. "J" evaluates V in the forward layout too.
template <int Type>
struct SeparatePowers {
  using Forward = Roles<RateCoefficient, Reactant, ExponentOfP, FirstReactorWide, ReactorWide,
                        PowerVariable, ExponentOfQ, ReferenceOfP>;
  using Reverse = Roles<RateCoefficient, EquilibriumConstant, Reactant, EachProduct, ExponentOfP,
                        ReverseExponentOfP, FirstReactorWide, ReactorWide, PowerVariable,
                        ExponentOfQ, ReferenceOfP>;

  static double rate(const Point<Type>& pt, bool reverse) {
    const FirstOrderRate<Type> t(pt);  // t.B is F, the power of the forward term
    double D = t.k * pt[Reactant{}] * t.B;
    if (reverse) {
      const double V = guardedPower(t.P, pt[ReverseExponentOfP{}], *pt.shared);
      D = D - (t.k / pt[EquilibriumConstant{}]) * V * Products(pt.x, pt.at, pt.r, *pt.shared).all();
    }
    return t.g1 * t.h * t.A * D;
  }

  template <bool reverse>
  struct Values : FirstOrderTerms<Type, reverse> {
    using Terms = FirstOrderTerms<Type, reverse>;
    using Terms::s, Terms::P, Terms::k, Terms::ca, Terms::g1, Terms::h, Terms::K, Terms::Q,
        Terms::A, Terms::products, Terms::pi;
    Power F, V;
    double D;

    explicit Values(const Point<Type>& pt)
        : Terms(pt),
          F(guardedPowerWithDerivatives(P, pt[ExponentOfP{}])),
          V(guardedPowerWithDerivatives(P, pt[ReverseExponentOfP{}])) {
      this->formReverseTerm(pt);
      D = s ? k * ca * F.value - (k / K) * V.value * pi : k * ca * F.value;
    }

    double operator()(RateCoefficient, int64_t) const {
      return s ? g1 * h * A.value * (ca * F.value - V.value * pi / K)
               : g1 * h * A.value * (ca * F.value);
    }
    double operator()(EquilibriumConstant, int64_t) const {
      return s ? g1 * h * A.value * k * V.value * pi / (K * K) : 0.0;
    }
    double operator()(Reactant, int64_t) const { return g1 * h * A.value * k * F.value; }
    double operator()(EachProduct, int64_t j) const {
      if constexpr (!s) {
        return 0.0;
      } else {
        const double dBase = products.baseDerivative(j);  // before the factors of Π(j)
        const double others = products.without(j);
        return -g1 * h * A.value * (k / K) * V.value * dBase * others;
      }
    }
    double operator()(ExponentOfP, int64_t) const {
      return g1 * h * A.value * k * ca * F.dExponent;
    }
    double operator()(ReverseExponentOfP, int64_t) const {
      return s ? -g1 * h * A.value * (k / K) * V.dExponent * pi : 0.0;
    }
    double operator()(FirstReactorWide, int64_t) const { return h * A.value * D; }
    double operator()(ReactorWide, int64_t) const { return g1 * A.value * D; }
    double operator()(PowerVariable, int64_t) const {
      return s ? g1 * h *
                     (A.dBase * Q.dNumerator * D +
                      A.value * (k * ca * F.dBase - (k / K) * V.dBase * pi))
               : g1 * h * (A.dBase * Q.dNumerator * D + A.value * (k * ca * F.dBase));
    }
    double operator()(ExponentOfQ, int64_t) const { return g1 * h * A.dExponent * D; }
    double operator()(ReferenceOfP, int64_t) const { return g1 * h * A.dBase * Q.dDivisor * D; }
  };
};

// Type 5: the product Πa of the reactant variables. Πa(i) is formed from the
// other reactants, never by division.
template <int Type>
struct ReactantProduct {
  using Forward = Roles<RateCoefficient, EachReactant, FirstReactorWide, ReactorWide,
                        PowerVariable, ExponentOfQ, ReferenceOfP, ExponentOfP>;

  static double rate(const Point<Type>& pt, bool) {
    const FirstOrderRate<Type> t(pt);
    return t.g1 * t.h * t.A * t.B * t.k * Reactants(pt.x, pt.at, pt.r).all();
  }

  struct Values {
    Reactants reactants;
    double P, k, g1, h;
    Quotient Q;
    Power A, B;
    double product;  //!< Πa

    explicit Values(const Point<Type>& pt)
        : reactants(pt.x, pt.at, pt.r),
          P(pt[PowerVariable{}]),
          k(pt[RateCoefficient{}]),
          g1(pt[FirstReactorWide{}]),
          h(pt[ReactorWide{}]),
          Q(guardedQuotientWithDerivatives(P, pt[ReferenceOfP{}])),
          A(guardedPowerWithDerivatives(Q.value, pt[ExponentOfQ{}])),
          B(guardedPowerWithDerivatives(P, pt[ExponentOfP{}])),
          product(reactants.all()) {}

    double operator()(RateCoefficient, int64_t) const {
      return g1 * h * A.value * B.value * product;
    }
    double operator()(EachReactant, int64_t i) const {
      return g1 * h * A.value * B.value * k * reactants.without(i);
    }
    double operator()(FirstReactorWide, int64_t) const {
      return h * A.value * B.value * k * product;
    }
    double operator()(ReactorWide, int64_t) const { return g1 * A.value * B.value * k * product; }
    double operator()(PowerVariable, int64_t) const {
      return g1 * h * k * product * (A.dBase * Q.dNumerator * B.value + A.value * B.dBase);
    }
    double operator()(ExponentOfQ, int64_t) const {
      return g1 * h * A.dExponent * B.value * k * product;
    }
    double operator()(ReferenceOfP, int64_t) const {
      return g1 * h * A.dBase * Q.dDivisor * B.value * k * product;
    }
    double operator()(ExponentOfP, int64_t) const {
      return g1 * h * A.value * B.dExponent * k * product;
    }
  };
};

// Types 6 and 7: irreversible whatever the flags; the entries are those of
// types 1 and 3 without the reverse term, the rate ends in k * c(a).
template <int Type>
struct FirstOrder {
  using Forward = typename SharedPower<Type>::Forward;
  using Values = typename SharedPower<Type>::template Values<false>;

  static double rate(const Point<Type>& pt, bool) {
    const FirstOrderRate<Type> t(pt);
    return t.g1 * t.h * t.A * t.B * t.k * pt[Reactant{}];
  }
};

// Types 8, 9 and 10: group total G, powers of q(P, p(40)), q(g(8), p(37)) and P.
template <int Type>
struct GroupTotal {
  using Forward = Roles<RateCoefficient, ReactorWide, PowerVariable, ExponentOfQ, ReferenceOfP,
                        ExponentOfP, Ratio, ExponentOfRatio, ReferenceOfRatio>;

  static double rate(const Point<Type>& pt, bool) {
    const double P = pt[PowerVariable{}];
    const double k = pt[RateCoefficient{}];
    const double G = pt[ReactorWide{}];
    const double Q1 = guardedQuotient(P, pt[ReferenceOfP{}]);
    const double Q2 = guardedQuotient(pt[Ratio{}], pt[ReferenceOfRatio{}]);
    const double A = guardedPower(Q1, pt[ExponentOfQ{}], *pt.shared);
    const double H = guardedPower(Q2, pt[ExponentOfRatio{}], *pt.shared);
    const double B = guardedPower(P, pt[ExponentOfP{}], *pt.shared);
    return k * G * A * H * B;
  }

  struct Values {
    double P, k, G;
    Quotient Q1, Q2;
    Power A, H, B;

    explicit Values(const Point<Type>& pt)
        : P(pt[PowerVariable{}]),
          k(pt[RateCoefficient{}]),
          G(pt[ReactorWide{}]),
          Q1(guardedQuotientWithDerivatives(P, pt[ReferenceOfP{}])),
          Q2(guardedQuotientWithDerivatives(pt[Ratio{}], pt[ReferenceOfRatio{}])),
          A(guardedPowerWithDerivatives(Q1.value, pt[ExponentOfQ{}])),
          H(guardedPowerWithDerivatives(Q2.value, pt[ExponentOfRatio{}])),
          B(guardedPowerWithDerivatives(P, pt[ExponentOfP{}])) {}

    double operator()(RateCoefficient, int64_t) const { return G * A.value * H.value * B.value; }
    double operator()(ReactorWide, int64_t) const { return k * A.value * H.value * B.value; }
    double operator()(PowerVariable, int64_t) const {
      return k * G * H.value * (A.dBase * Q1.dNumerator * B.value + A.value * B.dBase);
    }
    double operator()(ExponentOfQ, int64_t) const {
      return k * G * A.dExponent * H.value * B.value;
    }
    double operator()(ReferenceOfP, int64_t) const {
      return k * G * A.dBase * Q1.dDivisor * H.value * B.value;
    }
    double operator()(ExponentOfP, int64_t) const {
      return k * G * A.value * H.value * B.dExponent;
    }
    double operator()(Ratio, int64_t) const {
      return k * G * A.value * H.dBase * Q2.dNumerator * B.value;
    }
    double operator()(ExponentOfRatio, int64_t) const {
      return k * G * A.value * H.dExponent * B.value;
    }
    double operator()(ReferenceOfRatio, int64_t) const {
      return k * G * A.value * H.dBase * Q2.dDivisor * B.value;
    }
  };
};

template <int Type>
auto familyRowOf() {
  constexpr Family f = kTypes[Type].family;
  if constexpr (f == Family::SharedPower) return SharedPower<Type>{};
  else if constexpr (f == Family::SeparatePowers) return SeparatePowers<Type>{};
  else if constexpr (f == Family::ReactantProduct) return ReactantProduct<Type>{};
  else if constexpr (f == Family::FirstOrder) return FirstOrder<Type>{};
  else return GroupTotal<Type>{};
}
template <int Type>
using FamilyRow = decltype(familyRowOf<Type>());

template <typename Row>
concept HasReverseLayout = requires { typename Row::Reverse; };

// ---------------------------------------------------------------------------
// One call

struct Outputs {
  double* rate;
  double* jacobian;
  int64_t* entryCount;
  int64_t* structure;
};

// "R", "S" or "J" for a type known at compile time; inlined into the
// dispatch, so the call's arguments stay in registers.
template <int Type>
[[gnu::always_inline]] inline void serve(Mode mode, const Point<Type>& pt, const Outputs& out) {
  using Row = FamilyRow<Type>;
  switch (mode) {
    case Mode::Residual: *out.rate = Row::rate(pt, pt.reverseSwitch()); return;
    case Mode::Structure: {  // positions only; reads neither x nor the product exponents
      const Positions<Type>& positions = pt;
      int64_t* structure = out.structure;
      if constexpr (HasReverseLayout<Row>) {
        if (pt.reverseLayout()) {
          *out.entryCount = writeEntries(typename Row::Reverse{}, pt.r, structure, positions);
          return;
        }
      }
      *out.entryCount = writeEntries(typename Row::Forward{}, pt.r, structure, positions);
      return;
    }
    case Mode::Jacobian: {
      // With the reversible flag true and the reverse-rate flag false, mode
      // "R" gives the forward term alone. The reverse layout is kept (the
      // structure never depends on the reverse-rate flag), and its values are
      // the derivatives of that same forward rate, so that a Newton step
      // agrees with the residual: the entries of K, of the products and of
      // the reverse exponent are 0, and the product powers are not evaluated.
      // This is the one use of the reverse-rate flag in mode "J".
      double* jacobian = out.jacobian;
      if constexpr (HasReverseLayout<Row>) {
        if (pt.reverseLayout()) {
          using Reverse = typename Row::Reverse;
          using WithReverseTerm = typename Row::template Values<true>;
          using ForwardRateOnly = typename Row::template Values<false>;
          *out.entryCount = pt.reverseSwitch()
                                ? writeEntries(Reverse{}, pt.r, jacobian, WithReverseTerm(pt))
                                : writeEntries(Reverse{}, pt.r, jacobian, ForwardRateOnly(pt));
          return;
        }
        *out.entryCount = writeEntries(typename Row::Forward{}, pt.r, jacobian,
                                       typename Row::template Values<false>(pt));
      } else {
        *out.entryCount =
            writeEntries(typename Row::Forward{}, pt.r, jacobian, typename Row::Values(pt));
      }
      return;
    }
    default: return;
  }
}

}  // namespace

// Flattened: every family's walk and values are inlined into the one
// dispatch, so each type and layout compiles to straight-line code.
extern "C" [[gnu::flatten]] REFORMER_API void QX_KIRNOX_UKINRATE(
    const char* mode, const void*, const void*, const void*, const int64_t* reaction_type,
    const int64_t* reversible, const int64_t* reverse_rate, const int64_t* reactant_count,
    const int64_t* reactants, const void*, const int64_t* product_count, const int64_t* products,
    const double* product_exponents, const int64_t* descriptor, const double* x, double* rate,
    double* jacobian, int64_t* entry_count, int64_t* structure, int64_t) {
  *entry_count = 0;
  const Mode m = modeOf(mode);
  if (m != Mode::Residual && m != Mode::Jacobian && m != Mode::Structure) return;
  const int64_t type = *reaction_type;

  const Reaction r{reversible, reverse_rate, reactant_count, reactants,
                   product_count, products, product_exponents};
  const Blocks at = Blocks::of(Descriptor{descriptor});
  const Vars v{x};
  const Outputs out{rate, jacobian, entry_count, structure};
  SharedDerivativePlaces shared;
  switch (type) {  // the one dispatch on the type
    case 1: return serve<1>(m, {{at, r}, v, &shared}, out);
    case 2: return serve<2>(m, {{at, r}, v, &shared}, out);
    case 3: return serve<3>(m, {{at, r}, v, &shared}, out);
    case 4: return serve<4>(m, {{at, r}, v, &shared}, out);
    case 5: return serve<5>(m, {{at, r}, v, &shared}, out);
    case 6: return serve<6>(m, {{at, r}, v, &shared}, out);
    case 7: return serve<7>(m, {{at, r}, v, &shared}, out);
    case 8: return serve<8>(m, {{at, r}, v, &shared}, out);
    case 9: return serve<9>(m, {{at, r}, v, &shared}, out);
    case 10: return serve<10>(m, {{at, r}, v, &shared}, out);
    default: return;  // not a type: the entry count alone
  }
}
