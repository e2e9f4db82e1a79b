// QX_KIRNOX_UKINRATE: the rate of one reaction of the reaction network, its
// derivatives and their structure.
//
// Mode "R" writes the rate. Modes "S" and "J" walk one ordered entry list per
// reaction type and layout (the Role tables below): "S" turns each entry into
// the position of its variable, "J" into the partial derivative of the rate
// with respect to that variable. Both modes take their count and order from
// the same walk, which reads only the type, the reversible flag and the list
// lengths, never x, so structure and values cannot disagree.
//
// Every kinetic parameter is a variable of the host's vector; the parameter
// numbers of each type are in kTypes.
#include "host/host.hpp"
#include "kinetics/protocol.hpp"

#include <span>

namespace {

using namespace reformer::kinetics;
using reformer::host::guardedPower;
using reformer::host::guardedPowerBaseDerivative;
using reformer::host::guardedPowerWithDerivatives;
using reformer::host::Power;

// Parameter numbers p(n) and the reactor-wide factor of each type.
struct TypeRow {
  int rho;           //!< exponent of Q = q(P, p(reference)); types 8-10: p(38)
  int sigma;         //!< exponent of P (types 2 and 4: of the forward term); types 8-10: p(24)
  int sigmaReverse;  //!< types 2 and 4: exponent of P in the reverse term; else 0
  int reference;     //!< reference divisor of P: p(14), types 8-10: p(40)
  int h;             //!< reactor-wide factor g(h): beside g(1) (types 1-7), or G (types 8-10)
};

constexpr TypeRow kTypes[11] = {
    {0, 0, 0, 0, 0},       // (no type 0)
    {9, 15, 0, 14, 2},     // 1
    {10, 16, 17, 14, 2},   // 2
    {10, 18, 0, 14, 2},    // 3
    {13, 19, 20, 14, 3},   // 4
    {12, 21, 0, 14, 3},    // 5
    {11, 22, 0, 14, 2},    // 6
    {10, 23, 0, 14, 2},    // 7
    {38, 24, 0, 40, 4},    // 8:  G = g(4)
    {38, 24, 0, 40, 5},    // 9:  G = g(5)
    {38, 24, 0, 40, 6},    // 10: G = g(6)
};

// Parameter numbers of the ratio term of types 8, 9 and 10.
constexpr int kReferenceOfRatio = 37;  // p(37), reference divisor of g(8)
constexpr int kExponentOfRatio = 39;   // p(39), exponent of q(g(8), p(37))
constexpr int kRatio = 8;              // g(8)

// The variable that one derivative entry belongs to. EachReactant and
// EachProduct stand for one entry per list element, in list order.
enum class Role : unsigned char {
  RateCoefficient,      //!< k
  EquilibriumConstant,  //!< K
  Reactant,             //!< c(a), the first reactant
  EachReactant,         //!< c(a(i)), i = 1 to n (type 5)
  EachProduct,          //!< c(b(j)), j = 1 to m (reverse layout)
  FirstReactorWide,     //!< g(1)
  ReactorWide,          //!< h (types 1-7), G (types 8-10)
  PowerVariable,        //!< P
  ExponentOfQ,          //!< rho; types 8-10: p(38)
  ReferenceOfP,         //!< p(14); types 8-10: p(40)
  ExponentOfP,          //!< sigma, or sigma-f; types 8-10: p(24)
  ReverseExponentOfP,   //!< sigma-r (types 2 and 4, reverse layout)
  Ratio,                //!< g(8)
  ExponentOfRatio,      //!< p(39)
  ReferenceOfRatio,     //!< p(37)
};

using enum Role;

// The entries of each layout, in the order the host receives them.
// Types 1 and 3 (reverse layout when the reversible flag is true), 6 and 7.
constexpr Role kSharedPowerForward[] = {RateCoefficient, Reactant,    FirstReactorWide,
                                        ReactorWide,     PowerVariable, ExponentOfQ,
                                        ReferenceOfP,    ExponentOfP};
constexpr Role kSharedPowerReverse[] = {RateCoefficient, EquilibriumConstant, Reactant,
                                        EachProduct,     FirstReactorWide,    ReactorWide,
                                        PowerVariable,   ExponentOfQ,         ReferenceOfP,
                                        ExponentOfP};
// Types 2 and 4.
constexpr Role kSeparatePowersForward[] = {RateCoefficient, Reactant,    ExponentOfP,
                                           FirstReactorWide, ReactorWide, PowerVariable,
                                           ExponentOfQ,     ReferenceOfP};
constexpr Role kSeparatePowersReverse[] = {
    RateCoefficient, EquilibriumConstant, Reactant,    EachProduct,   ExponentOfP,  ReverseExponentOfP,
    FirstReactorWide, ReactorWide,        PowerVariable, ExponentOfQ, ReferenceOfP};
// Type 5.
constexpr Role kReactantProduct[] = {RateCoefficient, EachReactant, FirstReactorWide,
                                     ReactorWide,     PowerVariable, ExponentOfQ,
                                     ReferenceOfP,    ExponentOfP};
// Types 8, 9 and 10.
constexpr Role kGroupTotal[] = {RateCoefficient, ReactorWide,     PowerVariable,
                                ExponentOfQ,     ReferenceOfP,    ExponentOfP,
                                Ratio,           ExponentOfRatio, ReferenceOfRatio};

// A list length of the host, counted as 0 when less than 1.
int64_t lengthOf(const int64_t* count) { return *count < 1 ? 0 : *count; }

// The reaction as the host passes it. Each type reads only the arguments it
// needs: types 8 to 10 read no list, no count and no flag.
struct Reaction {
  int64_t type;
  const int64_t* reversible;
  const int64_t* reverseRate;
  const int64_t* reactantCount;
  const int64_t* reactants;
  const int64_t* productCount;
  const int64_t* products;
  const double* exponents;

  // Types 1 to 4 use the reverse layout whenever the reversible flag is true;
  // the reverse-rate flag never changes the structure.
  bool reverseLayout() const { return type <= 4 && isTrue(reversible); }
  // The reverse term of types 1 to 4 is in the rate when both flags are true.
  bool reverseSwitch() const { return type <= 4 && isTrue(reversible) && isTrue(reverseRate); }
};

std::span<const Role> entriesOf(const Reaction& r) {
  switch (r.type) {
    case 1:
    case 3: return r.reverseLayout() ? std::span<const Role>(kSharedPowerReverse)
                                     : std::span<const Role>(kSharedPowerForward);
    case 2:
    case 4: return r.reverseLayout() ? std::span<const Role>(kSeparatePowersReverse)
                                     : std::span<const Role>(kSeparatePowersForward);
    case 5: return kReactantProduct;
    case 6:
    case 7: return kSharedPowerForward;
    default: return kGroupTotal;  // 8, 9, 10
  }
}

// Walks the entries of the reaction in order, calling visit(role, i, entry)
// with the list index i (from 0) of EachReactant and EachProduct, and the
// entry number (from 1). Returns the number of entries.
template <typename Visit>
int64_t forEachEntry(const Reaction& r, Visit&& visit) {
  int64_t entry = 0;
  for (const Role role : entriesOf(r)) {
    const int64_t repeats = role == EachReactant  ? lengthOf(r.reactantCount)
                            : role == EachProduct ? lengthOf(r.productCount)
                                                  : 1;
    for (int64_t i = 0; i < repeats; ++i) visit(role, i, ++entry);
  }
  return entry;
}

int64_t positionOf(Role role, int64_t i, const Reaction& r, const Blocks& at) {
  const TypeRow& t = kTypes[r.type];
  switch (role) {
    case RateCoefficient: return at.k();
    case EquilibriumConstant: return at.K();
    case Reactant: return at.c(r.reactants[0]);
    case EachReactant: return at.c(r.reactants[i]);
    case EachProduct: return at.c(r.products[i]);
    case FirstReactorWide: return at.g(1);
    case ReactorWide: return at.g(t.h);
    case PowerVariable: return at.P();
    case ExponentOfQ: return at.p(t.rho);
    case ReferenceOfP: return at.p(t.reference);
    case ExponentOfP: return at.p(t.sigma);
    case ReverseExponentOfP: return at.p(t.sigmaReverse);
    case Ratio: return at.g(kRatio);
    case ExponentOfRatio: return at.p(kExponentOfRatio);
    case ReferenceOfRatio: return at.p(kReferenceOfRatio);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Mode "R"

// Π: the product of pw(c(b(j)), e(j)) in list order; 1 for no products.
double productFactor(Vars x, const Blocks& at, const Reaction& r) {
  double pi = 1.0;
  for (int64_t j = 0, m = *r.productCount; j < m; ++j)
    pi = pi * guardedPower(x(at.c(r.products[j])), r.exponents[j]);
  return pi;
}

// Πa: the product of the reactant variables of type 5, starting at 1.
double reactantProduct(Vars x, const Blocks& at, const Reaction& r) {
  double product = 1.0;
  for (int64_t i = 0, n = *r.reactantCount; i < n; ++i) product = product * x(at.c(r.reactants[i]));
  return product;
}

double rateOfFirstOrderType(Vars x, const Blocks& at, const Reaction& r) {
  const TypeRow& t = kTypes[r.type];
  const double P = x(at.P());
  const double k = x(at.k());
  const double Q = guardedQuotient(P, x(at.p(t.reference)));
  const double g1 = x(at.g(1));
  const double h = x(at.g(t.h));
  const bool reverse = r.reverseSwitch();

  const double A = guardedPower(Q, x(at.p(t.rho)));
  switch (r.type) {
    case 1:
    case 3: {
      const double B = guardedPower(P, x(at.p(t.sigma)));
      double D = k * x(at.c(r.reactants[0]));
      if (reverse) D = D - (k / x(at.K())) * productFactor(x, at, r);
      return g1 * h * A * B * D;
    }
    case 2:
    case 4: {
      const double F = guardedPower(P, x(at.p(t.sigma)));
      double D = k * x(at.c(r.reactants[0])) * F;
      if (reverse) {
        const double V = guardedPower(P, x(at.p(t.sigmaReverse)));
        D = D - (k / x(at.K())) * V * productFactor(x, at, r);
      }
      return g1 * h * A * D;
    }
    case 5: {
      const double B = guardedPower(P, x(at.p(t.sigma)));
      return g1 * h * A * B * k * reactantProduct(x, at, r);
    }
    default: {  // 6 and 7: irreversible whatever the flags
      const double B = guardedPower(P, x(at.p(t.sigma)));
      return g1 * h * A * B * k * x(at.c(r.reactants[0]));
    }
  }
}

double rateOfGroupTotalType(Vars x, const Blocks& at, const Reaction& r) {
  const TypeRow& t = kTypes[r.type];
  const double P = x(at.P());
  const double k = x(at.k());
  const double G = x(at.g(t.h));
  const double Q1 = guardedQuotient(P, x(at.p(t.reference)));
  const double Q2 = guardedQuotient(x(at.g(kRatio)), x(at.p(kReferenceOfRatio)));
  const double A = guardedPower(Q1, x(at.p(t.rho)));
  const double H = guardedPower(Q2, x(at.p(kExponentOfRatio)));
  const double B = guardedPower(P, x(at.p(t.sigma)));
  return k * G * A * H * B;
}

// ---------------------------------------------------------------------------
// Mode "J"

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
struct Products {
  Vars x;
  const Blocks& at;
  const Reaction& r;

  double factor(int64_t i) const { return guardedPower(x(at.c(r.products[i])), r.exponents[i]); }
  double all() const {  // Π, one value-only evaluation per product in list order
    double pi = 1.0;
    for (int64_t i = 0, m = lengthOf(r.productCount); i < m; ++i) pi = pi * factor(i);
    return pi;
  }
  double without(int64_t j) const {  // Π(j)
    double pi = 1.0;
    for (int64_t i = 0, m = lengthOf(r.productCount); i < m; ++i)
      if (i != j) pi = pi * factor(i);
    return pi;
  }
  double baseDerivative(int64_t j) const {  // pw_b(c(b(j)), e(j))
    return guardedPowerBaseDerivative(x(at.c(r.products[j])), r.exponents[j]);
  }
};

// What types 1 to 4, 6 and 7 share: the first-order reactant, the
// reactor-wide factors, Q = q(P, p(14)) and its power A, and the reverse
// term's K and product factor Π, formed after the type's powers of P so that
// the host sees its calls in the stated order.
struct FirstOrderTerms {
  Vars x;
  const Blocks& at;
  const Reaction& r;
  bool s;  //!< reverse term in the rate
  const TypeRow& t;
  double P, k, ca, g1, h;
  double K = 0;
  Quotient Q;
  Power A;
  Products products;
  double pi = 1.0;

  FirstOrderTerms(Vars vars, const Blocks& blocks, const Reaction& reaction, bool reverse)
      : x(vars),
        at(blocks),
        r(reaction),
        s(reverse),
        t(kTypes[reaction.type]),
        P(x(at.P())),
        k(x(at.k())),
        ca(x(at.c(r.reactants[0]))),
        g1(x(at.g(1))),
        h(x(at.g(t.h))),
        Q(guardedQuotientWithDerivatives(P, x(at.p(t.reference)))),
        A(guardedPowerWithDerivatives(Q.value, x(at.p(t.rho)))),
        products{vars, blocks, reaction} {}

  void formReverseTerm() {
    if (!s) return;
    K = x(at.K());
    pi = products.all();
  }
};

// Types 1, 3, 6 and 7: one power of P shared by both terms. With s = 0 the
// terms of the reverse switch vanish.
struct SharedPowerEntries : FirstOrderTerms {
  Power B;
  double D;

  SharedPowerEntries(Vars vars, const Blocks& blocks, const Reaction& reaction, bool reverse)
      : FirstOrderTerms(vars, blocks, reaction, reverse),
        B(guardedPowerWithDerivatives(P, x(at.p(t.sigma)))) {
    formReverseTerm();
    D = s ? k * ca - (k / K) * pi : k * ca;
  }

  double operator()(Role role, int64_t j) const {
    switch (role) {
      case RateCoefficient:
        return s ? g1 * h * A.value * B.value * (ca - pi / K) : g1 * h * A.value * B.value * ca;
      case EquilibriumConstant: return s ? g1 * h * A.value * B.value * k * pi / (K * K) : 0.0;
      case Reactant: return g1 * h * A.value * B.value * k;
      case EachProduct: {
        if (!s) return 0.0;
        const double dBase = products.baseDerivative(j);  // before the factors of Π(j)
        const double others = products.without(j);
        return -g1 * h * A.value * B.value * (k / K) * dBase * others;
      }
      case FirstReactorWide: return h * A.value * B.value * D;
      case ReactorWide: return g1 * A.value * B.value * D;
      case PowerVariable:
        return g1 * h * D * (A.dBase * Q.dNumerator * B.value + A.value * B.dBase);
      case ExponentOfQ: return g1 * h * A.dExponent * B.value * D;
      case ReferenceOfP: return g1 * h * A.dBase * Q.dDivisor * B.value * D;
      case ExponentOfP: return g1 * h * A.value * B.dExponent * D;
      default: return 0.0;  // not an entry of these types
    }
  }
};

// Types 2 and 4: separate powers of P, F in the forward and V in the reverse
// term. V is evaluated in the forward layout too.
struct SeparatePowersEntries : FirstOrderTerms {
  Power F, V;
  double D;

  SeparatePowersEntries(Vars vars, const Blocks& blocks, const Reaction& reaction, bool reverse)
      : FirstOrderTerms(vars, blocks, reaction, reverse),
        F(guardedPowerWithDerivatives(P, x(at.p(t.sigma)))),
        V(guardedPowerWithDerivatives(P, x(at.p(t.sigmaReverse)))) {
    formReverseTerm();
    D = s ? k * ca * F.value - (k / K) * V.value * pi : k * ca * F.value;
  }

  double operator()(Role role, int64_t j) const {
    switch (role) {
      case RateCoefficient:
        return s ? g1 * h * A.value * (ca * F.value - V.value * pi / K)
                 : g1 * h * A.value * (ca * F.value);
      case EquilibriumConstant: return s ? g1 * h * A.value * k * V.value * pi / (K * K) : 0.0;
      case Reactant: return g1 * h * A.value * k * F.value;
      case EachProduct: {
        if (!s) return 0.0;
        const double dBase = products.baseDerivative(j);  // before the factors of Π(j)
        const double others = products.without(j);
        return -g1 * h * A.value * (k / K) * V.value * dBase * others;
      }
      case ExponentOfP: return g1 * h * A.value * k * ca * F.dExponent;
      case ReverseExponentOfP: return s ? -g1 * h * A.value * (k / K) * V.dExponent * pi : 0.0;
      case FirstReactorWide: return h * A.value * D;
      case ReactorWide: return g1 * A.value * D;
      case PowerVariable:
        return s ? g1 * h *
                       (A.dBase * Q.dNumerator * D +
                        A.value * (k * ca * F.dBase - (k / K) * V.dBase * pi))
                 : g1 * h * (A.dBase * Q.dNumerator * D + A.value * (k * ca * F.dBase));
      case ExponentOfQ: return g1 * h * A.dExponent * D;
      case ReferenceOfP: return g1 * h * A.dBase * Q.dDivisor * D;
      default: return 0.0;  // not an entry of these types
    }
  }
};

// Type 5: the product of the reactant variables. Πa(i) is formed from the
// other reactants, never by division.
struct ReactantProductEntries {
  Vars x;
  const Blocks& at;
  const Reaction& r;
  double P, k, g1, h;
  Quotient Q;
  Power A, B;
  double product;  //!< Πa

  ReactantProductEntries(Vars vars, const Blocks& blocks, const Reaction& reaction)
      : x(vars), at(blocks), r(reaction) {
    const TypeRow& t = kTypes[r.type];
    P = x(at.P());
    k = x(at.k());
    g1 = x(at.g(1));
    h = x(at.g(t.h));
    Q = guardedQuotientWithDerivatives(P, x(at.p(t.reference)));
    A = guardedPowerWithDerivatives(Q.value, x(at.p(t.rho)));
    B = guardedPowerWithDerivatives(P, x(at.p(t.sigma)));
    product = reactantProduct(x, at, r);
  }

  double productWithout(int64_t i) const {  // Πa(i)
    double others = 1.0;
    for (int64_t l = 0, n = lengthOf(r.reactantCount); l < n; ++l)
      if (l != i) others = others * x(at.c(r.reactants[l]));
    return others;
  }

  double operator()(Role role, int64_t i) const {
    switch (role) {
      case RateCoefficient: return g1 * h * A.value * B.value * product;
      case EachReactant: return g1 * h * A.value * B.value * k * productWithout(i);
      case FirstReactorWide: return h * A.value * B.value * k * product;
      case ReactorWide: return g1 * A.value * B.value * k * product;
      case PowerVariable:
        return g1 * h * k * product * (A.dBase * Q.dNumerator * B.value + A.value * B.dBase);
      case ExponentOfQ: return g1 * h * A.dExponent * B.value * k * product;
      case ReferenceOfP: return g1 * h * A.dBase * Q.dDivisor * B.value * k * product;
      case ExponentOfP: return g1 * h * A.value * B.dExponent * k * product;
      default: return 0.0;  // not an entry of this type
    }
  }
};

// Types 8, 9 and 10: group total G, powers of q(P, p(40)), q(g(8), p(37)) and P.
struct GroupTotalEntries {
  double P, k, G;
  Quotient Q1, Q2;
  Power A, H, B;

  GroupTotalEntries(Vars x, const Blocks& at, const Reaction& r) {
    const TypeRow& t = kTypes[r.type];
    P = x(at.P());
    k = x(at.k());
    G = x(at.g(t.h));
    Q1 = guardedQuotientWithDerivatives(P, x(at.p(t.reference)));
    Q2 = guardedQuotientWithDerivatives(x(at.g(kRatio)), x(at.p(kReferenceOfRatio)));
    A = guardedPowerWithDerivatives(Q1.value, x(at.p(t.rho)));
    H = guardedPowerWithDerivatives(Q2.value, x(at.p(kExponentOfRatio)));
    B = guardedPowerWithDerivatives(P, x(at.p(t.sigma)));
  }

  double operator()(Role role, int64_t) const {
    switch (role) {
      case RateCoefficient: return G * A.value * H.value * B.value;
      case ReactorWide: return k * A.value * H.value * B.value;
      case PowerVariable:
        return k * G * H.value * (A.dBase * Q1.dNumerator * B.value + A.value * B.dBase);
      case ExponentOfQ: return k * G * A.dExponent * H.value * B.value;
      case ReferenceOfP: return k * G * A.dBase * Q1.dDivisor * H.value * B.value;
      case ExponentOfP: return k * G * A.value * H.value * B.dExponent;
      case Ratio: return k * G * A.value * H.dBase * Q2.dNumerator * B.value;
      case ExponentOfRatio: return k * G * A.value * H.dExponent * B.value;
      case ReferenceOfRatio: return k * G * A.value * H.dBase * Q2.dDivisor * B.value;
      default: return 0.0;  // not an entry of these types
    }
  }
};

template <typename Entries>
int64_t writeValues(const Reaction& r, const Entries& entries, Out<double> jacobian) {
  return forEachEntry(r, [&](Role role, int64_t i, int64_t entry) {
    jacobian(entry) = entries(role, i);
  });
}

int64_t writeJacobian(Vars x, const Blocks& at, const Reaction& r, Out<double> jacobian) {
  // With the reversible flag true and the reverse-rate flag false, mode "R"
  // gives the forward term alone. The reverse layout is kept (the structure
  // never depends on the reverse-rate flag), and its values are the
  // derivatives of that same forward rate, so that a Newton step agrees with
  // the residual: the entries of K, of the products and of the reverse
  // exponent are 0, and the product powers are not evaluated. This is the one
  // use of the reverse-rate flag in mode "J".
  const bool s = r.reverseSwitch();
  switch (r.type) {
    case 1:
    case 3:
    case 6:
    case 7: return writeValues(r, SharedPowerEntries(x, at, r, s), jacobian);
    case 2:
    case 4: return writeValues(r, SeparatePowersEntries(x, at, r, s), jacobian);
    case 5: return writeValues(r, ReactantProductEntries(x, at, r), jacobian);
    default: return writeValues(r, GroupTotalEntries(x, at, r), jacobian);  // 8, 9, 10
  }
}

// ---------------------------------------------------------------------------
// Mode "S": positions only; reads neither x nor the product exponents.

int64_t writeStructure(const Blocks& at, const Reaction& r, Out<int64_t> structure) {
  return forEachEntry(r, [&](Role role, int64_t i, int64_t entry) {
    structure(entry) = positionOf(role, i, r, at);
  });
}

}  // namespace

extern "C" REFORMER_API void QX_KIRNOX_UKINRATE(
    const char* mode, const void*, const void*, const void*, const int64_t* reaction_type,
    const int64_t* reversible, const int64_t* reverse_rate, const int64_t* reactant_count,
    const int64_t* reactants, const void*, const int64_t* product_count, const int64_t* products,
    const double* product_exponents, const int64_t* descriptor, const double* x, double* rate,
    double* jacobian, int64_t* entry_count, int64_t* structure, int64_t) {
  *entry_count = 0;
  const Mode m = modeOf(mode);
  if (m != Mode::Residual && m != Mode::Jacobian && m != Mode::Structure) return;
  const int64_t type = *reaction_type;
  if (type < 1 || type > 10) return;

  const Reaction r{type,      reversible,    reverse_rate, reactant_count,
                   reactants, product_count, products,     product_exponents};
  const Blocks at = Blocks::of(Descriptor{descriptor});
  const Vars vars{x};
  switch (m) {
    case Mode::Residual:
      *rate = type <= 7 ? rateOfFirstOrderType(vars, at, r) : rateOfGroupTotalType(vars, at, r);
      return;
    case Mode::Jacobian: *entry_count = writeJacobian(vars, at, r, Out<double>{jacobian}); return;
    case Mode::Structure: *entry_count = writeStructure(at, r, Out<int64_t>{structure}); return;
    default: return;
  }
}
