// QX_KIRNOX_UKINRATE: the rate of one reaction of the reaction network.
//
// Mode "R" writes the rate. Every kinetic parameter is a variable of the
// host's vector; the parameter numbers of each type are in the tables below.
#include "host/host.hpp"
#include "kinetics/protocol.hpp"

namespace {

using namespace reformer::kinetics;
using reformer::host::guardedPower;

// Parameter numbers p(n) of the first-order and reactant-product types 1 to 7.
struct FirstOrderType {
  int rho;           //!< exponent of Q = q(P, p(14))
  int sigma;         //!< exponent of P (types 2 and 4: of the forward term)
  int sigmaReverse;  //!< types 2 and 4: exponent of P in the reverse term; else 0
  int h;             //!< reactor-wide factor g(h) beside g(1)
};

constexpr int kReferenceOfP = 14;  // p(14), reference divisor of P, types 1 to 7

constexpr FirstOrderType kFirstOrderTypes[8] = {
    {0, 0, 0, 0},     // (no type 0)
    {9, 15, 0, 2},    // 1
    {10, 16, 17, 2},  // 2
    {10, 18, 0, 2},   // 3
    {13, 19, 20, 3},  // 4
    {12, 21, 0, 3},   // 5
    {11, 22, 0, 2},   // 6
    {10, 23, 0, 2},   // 7
};

// Parameter numbers of the group-total types 8, 9 and 10.
constexpr int kExponentOfP = 24;       // p(24)
constexpr int kReferenceOfRatio = 37;  // p(37), reference divisor of g(8)
constexpr int kExponentOfQ1 = 38;      // p(38), exponent of q(P, p(40))
constexpr int kExponentOfQ2 = 39;      // p(39), exponent of q(g(8), p(37))
constexpr int kReferenceOfP2 = 40;     // p(40)
constexpr int kRatio = 8;              // g(8)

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

  // The reverse term of types 1 to 4 is in the rate when both flags are true.
  bool reverseSwitch() const { return type <= 4 && isTrue(reversible) && isTrue(reverseRate); }
};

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
  const FirstOrderType& t = kFirstOrderTypes[r.type];
  const double P = x(at.P());
  const double k = x(at.k());
  const double Q = guardedQuotient(P, x(at.p(kReferenceOfP)));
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
  const double P = x(at.P());
  const double k = x(at.k());
  const double G = x(at.g(r.type - 4));  // g(4), g(5), g(6) for types 8, 9, 10
  const double Q1 = guardedQuotient(P, x(at.p(kReferenceOfP2)));
  const double Q2 = guardedQuotient(x(at.g(kRatio)), x(at.p(kReferenceOfRatio)));
  const double A = guardedPower(Q1, x(at.p(kExponentOfQ1)));
  const double H = guardedPower(Q2, x(at.p(kExponentOfQ2)));
  const double B = guardedPower(P, x(at.p(kExponentOfP)));
  return k * G * A * H * B;
}

}  // namespace

extern "C" REFORMER_API void QX_KIRNOX_UKINRATE(
    const char* mode, const void*, const void*, const void*, const int64_t* reaction_type,
    const int64_t* reversible, const int64_t* reverse_rate, const int64_t* reactant_count,
    const int64_t* reactants, const void*, const int64_t* product_count, const int64_t* products,
    const double* product_exponents, const int64_t* descriptor, const double* x, double* rate,
    double*, int64_t* entry_count, int64_t*, int64_t) {
  *entry_count = 0;
  if (modeOf(mode) != Mode::Residual) return;
  const int64_t type = *reaction_type;
  if (type < 1 || type > 10) return;

  const Reaction r{type,         reversible, reverse_rate,  reactant_count,
                   reactants,    product_count, products, product_exponents};
  const Blocks at = Blocks::of(Descriptor{descriptor});
  const Vars vars{x};
  *rate = type <= 7 ? rateOfFirstOrderType(vars, at, r) : rateOfGroupTotalType(vars, at, r);
}
