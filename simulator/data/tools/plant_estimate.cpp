// A rough estimate of how a case behaves, for tuning its data: three adiabatic
// plug-flow beds (Heun steps over the catalyst), a Wilson-K flash at the
// separator and the recycle found by successive substitution. It uses the
// rate expressions and reactor-wide variables as the library defines them,
// with plain powers in place of the host's guarded power. It is not the host.
//
//   cmake --build build/data --target reformer_host_data_estimate
//   build/data/reformer_host_data_estimate [case.json]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "reformer_host_data/case.hpp"
#include "reformer_host_data/readings.hpp"

namespace {

using namespace reformer::host::data;
using Flows = std::vector<double>;  // kmol/h by species number - 1

// LTENDC's shares of a group of m members with base share b.
std::vector<double> splitShares(const Case& c, int m, double b) {
  double f[4];
  // A factor of 0 or less counts as 1. With all four at 1, D is 7 and each weight is 1, so the
  // base share is used unchanged.
  for (int i = 0; i < 4; ++i) f[i] = c.ltendcFactors[static_cast<std::size_t>(i)] <= 0 ? 1 : c.ltendcFactors[static_cast<std::size_t>(i)];
  const double D = 3 + f[0] + f[1] + f[2] + f[3];
  const double W[5] = {f[0] * 7 / D, f[1] * 7 / D, f[2] * 7 / D, f[3] * 7 / D, 7 / D};
  std::vector<double> v(static_cast<std::size_t>(m));
  if (m == 2) {
    // The cap leaves the second member at least 0.0001 of the split, however large the factor is.
    v[0] = std::min(0.9999, b * W[0]);
    v[1] = 1 - v[0];
    return v;
  }
  double S = 0;
  // Adds each share to S while storing it; members from the fifth on use the last weight. With b =
  // 0.4, three members and factors of 1, the shares are 0.4, 0.4 and a remainder of 0.2.
  for (int i = 0; i < m - 1; ++i) S += v[static_cast<std::size_t>(i)] = b * W[std::min(i, 4)];
  if (S > 0.9999)
    for (int i = 0; i < m - 1; ++i) v[static_cast<std::size_t>(i)] /= S;
  v.back() = 1;
  for (int i = 0; i < m - 1; ++i) v.back() -= v[static_cast<std::size_t>(i)];
  return v;
}

struct Model {
  // Held by reference, so the Case must outlive the Model.
  const Case& c;
  const Network& n = network();
  std::vector<std::vector<double>> splits;  // per reaction

  explicit Model(const Case& k) : c(k) {
    const double base[17] = {0, 0, 0, 0.66667, 0.5, 0.4, 0.33333, 0.2857, 0.25, 0.2222, 0.2, 0.1818, 0.1667, 0.1538, 0.14286, 0, 0.125};
    for (const Reaction& r : n.reactions) {
      const int m = static_cast<int>(r.branches.size());
      // The base share is looked up by carbon number less one, so 6 carbons read 0.4. Reactions
      // without branches still push an empty list, because derivatives indexes by reaction number;
      // the network must list its reactions in that order.
      splits.push_back(m ? splitShares(c, m, base[n.speciesNumber(r.reactants[0]).carbon - 1]) : std::vector<double>{});
    }
  }
  // Parameters are numbered from 1, as in the rate expressions.
  double p(int k) const { return c.parameters[static_cast<std::size_t>(k - 1)]; }

  double enthalpyFlow(const Flows& F, double T) const {
    double h = 0;
    for (int i = 0; i < kSpecies; ++i) h += F[static_cast<std::size_t>(i)] * enthalpy(c, i + 1, T);
    return h;
  }
  // This is the temperature derivative of enthalpyFlow, so it serves both as the Newton slope in
  // the mixer and as the divisor of the heat balance in a bed.
  double heatCapacityFlow(const Flows& F, double T) const {
    double h = 0;
    for (int i = 0; i < kSpecies; ++i) h += F[static_cast<std::size_t>(i)] * cp(c, i + 1, T);
    return h;
  }

  // dF/dW and dT/dW at flows F, temperature T, pressure P; rates into `rate`.
  void derivatives(const Flows& F, double T, double P, Flows& dF, double& dT, std::vector<double>& rate) const {
    double total = 0;
    for (double f : F) total += f;
    std::vector<double> x(kSpecies + 1);
    // A step can push a small flow below 0, and pow of a negative base with a fractional exponent
    // is NaN, so negatives count as 0. Slot 0 stays unused to let x be read by species number.
    for (int i = 0; i < kSpecies; ++i) x[static_cast<std::size_t>(i + 1)] = std::max(F[static_cast<std::size_t>(i)], 0.0) / total;
    double L = 0, S1 = 0, S2 = 0, S3 = 0, g4 = 0, g5 = 0, g6 = 0;
    for (int i = 2; i <= 7; ++i) L += x[static_cast<std::size_t>(i)];
    for (const Species& s : n.species) {
      const double xi = x[static_cast<std::size_t>(s.number)], w = p(27 + s.group);
      if (s.lumpClass == 1) S1 += xi, g4 += w * xi;
      // Both rings of a group count in S2, but the second one is left out of the weighted pool g5.
      if (s.lumpClass == 2) S2 += xi, g5 += s.secondOfClass2 ? 0 : w * xi;
      if (s.lumpClass == 3) S3 += xi, g6 += w * xi;
    }
    // Activity starts at p(25) + p(26) and, for a positive p(27), decays towards p(25) with time
    // on stream.
    const double g1 = p(25) + p(26) * std::exp(-c.timeOnStream * p(27));
    const double g2 = 1 / (p(2) * L + std::pow(x[1], p(1)) + p(3) * S1 + p(4) * S2 + p(5) * S3 * x[1]);
    const double g3 = 1 / (1 + p(6) * S1 + p(7) * S2 + p(8) * S3);
    const double g8 = x[1] / (S1 + S2 + S3);
    // A reference value of 0 or less switches the scaling off and passes u through.
    const auto q = [](double u, double d) { return d > 0 ? u / d : u; };
    const double Pr = q(P, p(14));
    dF.assign(kSpecies, 0);
    double heat = 0;
    for (const Reaction& r : n.reactions) {
      const double k = rateCoefficient(c, r.index, T);
      const double K = r.reversible ? std::exp(lnEquilibriumConstant(c, r, T)) : 1;
      double Pi = 1;
      for (std::size_t j = 0; j < r.products.size(); ++j) Pi *= std::pow(x[static_cast<std::size_t>(r.products[j])], r.productExponents[j]);
      const double a = r.reactants.empty() ? 0 : x[static_cast<std::size_t>(r.reactants[0])];
      double v = 0;
      switch (r.type) {
        case 1: v = g1 * g2 * std::pow(Pr, p(9)) * std::pow(P, p(15)) * (k * a - k / K * Pi); break;
        // Forward and reverse terms carry their own powers of P because the moles change. The rate
        // is 0 when Pi / a * P^(p(17) - p(16)) equals K, so that difference must match the change
        // in moles.
        case 2: v = g1 * g2 * std::pow(Pr, p(10)) * (k * a * std::pow(P, p(16)) - k / K * std::pow(P, p(17)) * Pi); break;
        case 3: v = g1 * g2 * std::pow(Pr, p(10)) * std::pow(P, p(18)) * (k * a - k / K * Pi); break;
        case 4: v = g1 * g3 * std::pow(Pr, p(13)) * (k * a * std::pow(P, p(19)) - k / K * std::pow(P, p(20)) * Pi); break;
        case 5: {
          double product = 1;
          // Cracking multiplies the fractions of all its reactants; the other types use the first
          // one only.
          for (int s : r.reactants) product *= x[static_cast<std::size_t>(s)];
          v = g1 * g3 * std::pow(Pr, p(12)) * std::pow(P, p(21)) * k * product;
          break;
        }
        case 6: v = g1 * g2 * std::pow(Pr, p(11)) * std::pow(P, p(22)) * k * a; break;
        case 7: v = g1 * g2 * std::pow(Pr, p(10)) * std::pow(P, p(23)) * k * a; break;
        default: {
          // Types 8, 9 and 10 draw on the weighted paraffin, ring and aromatic pools. Neither the
          // activity g1 nor the denominators g2 and g3 apply to them.
          const double pool = r.type == 8 ? g4 : r.type == 9 ? g5 : g6;
          v = k * pool * std::pow(q(P, p(40)), p(38)) * std::pow(q(g8, p(37)), p(39)) * std::pow(P, p(24));
        }
      }
      rate[static_cast<std::size_t>(r.index - 1)] = v;
      const auto nu = stoichiometry(r, splits[static_cast<std::size_t>(r.index - 1)]);
      for (const Term& t : nu) dF[static_cast<std::size_t>(t.species - 1)] += t.nu * v;
      // Uses the same split shares and coke term as the flows above, so the heat matches the
      // material that reacts.
      heat += v * reactionEnthalpy(c, nu, r.coke, T);
    }
    // The bed is adiabatic: heat taken up by endothermic reactions lowers the temperature of the
    // stream.
    dT = -heat / heatCapacityFlow(F, T);
  }
};

double sumOf(const Flows& F, int first, int last) {
  double s = 0;
  for (int i = first; i <= last; ++i) s += F[static_cast<std::size_t>(i - 1)];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Case c = argc > 1 ? loadCase(argv[1]) : builtinCase();
  const Model m(c);
  const Network& n = network();
  Flows feed(kSpecies), recycle(kSpecies, 0);
  for (int i = 0; i < kSpecies; ++i) feed[static_cast<std::size_t>(i)] = c.feedRate * c.feed[static_cast<std::size_t>(i)];
  // The first guess for the recycle is pure hydrogen; later passes replace it with a share of the
  // separator gas.
  recycle[0] = c.h2HcRatio * c.feedRate;
  double feedMass = 0;
  for (int i = 0; i < kSpecies; ++i) feedMass += feed[static_cast<std::size_t>(i)] * n.species[static_cast<std::size_t>(i)].molarMass;

  Flows F, gas(kSpecies), liquid(kSpecies);
  double mixT = 0, Tin[3], Tout[3], duty[3], vapour = 0, fraction = 0;
  std::vector<double> rate(kReactions);
  // Substitution runs a fixed 16 passes, and the figures printed below come from the last one.
  for (int loop = 0; loop < 16; ++loop) {
    F.assign(kSpecies, 0);
    for (int i = 0; i < kSpecies; ++i) F[static_cast<std::size_t>(i)] = feed[static_cast<std::size_t>(i)] + recycle[static_cast<std::size_t>(i)];
    const double H = m.enthalpyFlow(feed, c.feedTemperature) + m.enthalpyFlow(recycle, c.separatorTemperature);
    mixT = 500;
    // Newton's method finds the temperature at which the mixed stream carries the enthalpy of the
    // feed and the recycle, each taken at its own temperature.
    for (int it = 0; it < 50; ++it) mixT -= (m.enthalpyFlow(F, mixT) - H) / m.heatCapacityFlow(F, mixT);
    double T = mixT, P = c.inletPressure;
    for (int b = 0; b < 3; ++b) {
      // Has to come before T is overwritten, since it needs the temperature leaving the mixer or
      // the bed before. Flows in kmol/h times J/mol give kJ/h, and 3.6e6 kJ/h is 1 MW.
      duty[b] = (m.enthalpyFlow(F, c.inletTemperature[static_cast<std::size_t>(b)]) - m.enthalpyFlow(F, T)) / 3.6e6;
      T = Tin[b] = c.inletTemperature[static_cast<std::size_t>(b)];
      const int steps = 800;
      const double h = c.catalyst * c.catalystSplit[static_cast<std::size_t>(b)] / steps;
      for (int s = 0; s < steps; ++s) {
        Flows d1, d2, F2(kSpecies);
        double t1, t2;
        m.derivatives(F, T, P, d1, t1, rate);
        for (int i = 0; i < kSpecies; ++i) F2[static_cast<std::size_t>(i)] = F[static_cast<std::size_t>(i)] + h * d1[static_cast<std::size_t>(i)];
        // Heun's second slope is taken at the end of a full Euler step. F and T must keep their
        // starting values until both slopes are known: slopes of -0.02 and -0.01 then advance T by
        // -0.015 h.
        m.derivatives(F2, T + h * t1, P, d2, t2, rate);
        for (int i = 0; i < kSpecies; ++i) F[static_cast<std::size_t>(i)] += h / 2 * (d1[static_cast<std::size_t>(i)] + d2[static_cast<std::size_t>(i)]);
        T += h / 2 * (t1 + t2);
      }
      Tout[b] = T;
      // Pressure is constant within a bed and drops only between beds.
      P -= c.pressureDrop[static_cast<std::size_t>(b)];
    }
    // Flash: Wilson K-values, Rachford-Rice by bisection.
    const double total = sumOf(F, 1, kSpecies);
    std::vector<double> K(kSpecies);
    for (int i = 0; i < kSpecies; ++i) {
      const SpeciesThermo& d = c.thermo[static_cast<std::size_t>(i)];
      K[static_cast<std::size_t>(i)] = d.pc / c.separatorPressure * std::exp(5.373 * (1 + d.omega) * (1 - d.tc / c.separatorTemperature));
    }
    double lo = 0, hi = 1;
    for (int it = 0; it < 100; ++it) {
      const double V = (lo + hi) / 2;
      double s = 0;
      for (int i = 0; i < kSpecies; ++i) {
        const double Ki = K[static_cast<std::size_t>(i)];
        s += F[static_cast<std::size_t>(i)] / total * (Ki - 1) / (1 + V * (Ki - 1));
      }
      (s > 0 ? lo : hi) = V;
    }
    vapour = (lo + hi) / 2;
    for (int i = 0; i < kSpecies; ++i) {
      const auto k = static_cast<std::size_t>(i);
      liquid[k] = F[k] / (1 + vapour * (K[k] - 1)) * (1 - vapour);
      // Taking the gas as the difference keeps the balance of each species closed.
      gas[k] = F[k] - liquid[k];
    }
    // H2 per kmol of lumps at R1's inlet fixes the recycled share of the gas.
    fraction = c.h2HcRatio * sumOf(feed, 8, kSpecies) / (gas[0] - c.h2HcRatio * sumOf(gas, 8, kSpecies));
    // The fraction solves fraction * gas H2 = ratio * (feed lumps + fraction * gas lumps), since
    // the recycle brings lumps back too. With a ratio of 5, 100 feed lumps, 1000 H2 and 10 lumps
    // in the gas, it is 500 / 950, about 0.526.
    for (int i = 0; i < kSpecies; ++i) recycle[static_cast<std::size_t>(i)] = fraction * gas[static_cast<std::size_t>(i)];
  }

  Flows product(kSpecies);
  // What leaves the plant is the separator liquid plus the gas that is not recycled.
  for (int i = 0; i < kSpecies; ++i) product[static_cast<std::size_t>(i)] = liquid[static_cast<std::size_t>(i)] + (1 - fraction) * gas[static_cast<std::size_t>(i)];
  std::printf("mixer %.1f K; vapour fraction at the separator %.3f; recycled share of the gas %.3f; recycle H2 %.1f mol %%\n",
              mixT, vapour, fraction, 100 * gas[0] / sumOf(gas, 1, kSpecies));
  for (int b = 0; b < 3; ++b)
    std::printf("R%d  in %.1f K  out %.1f K  dT %.1f K  heater before it %.2f MW\n", b + 1, Tin[b], Tout[b], Tout[b] - Tin[b], duty[b]);
  const double netH2 = product[0] - feed[0];
  std::printf("net H2 %.1f kmol/h (%.2f wt %% of feed)\n", netH2, 100 * netH2 * n.species[0].molarMass / feedMass);
  double c5 = 0;
  for (int i = 6; i <= kSpecies; ++i) c5 += product[static_cast<std::size_t>(i - 1)] * n.speciesNumber(i).molarMass;
  // Volume blending over NETCALC's components 10..61 with ISOMCALC's 500 C shares.
  double isom[35] = {};
  isom[17] = 36.8, isom[18] = 64.5, isom[19] = 83.7, isom[20] = 48.9, isom[34] = 49.6;
  double volume = 0, ron = 0, mon = 0, aromatics = 0;
  for (const Component& k : netcalcComponents()) {
    if (k.number < 10 || k.number > 61) continue;
    for (const ComponentSource& s : k.sources) {
      // Moles times molecular weight over density give a volume, which then weights the octane
      // numbers; they are divided by the total volume when printed.
      const double v = product[static_cast<std::size_t>(s.species - 1)] * shareValue(s.share, isom) * k.molecularWeight / (k.gravity * c.waterDensity);
      volume += v;
      ron += v * c.ron[static_cast<std::size_t>(k.number - 1)];
      mon += v * c.mon[static_cast<std::size_t>(k.number - 1)];
      if (n.speciesNumber(s.species).kind == Kind::Aromatic) aromatics += v;
    }
  }
  std::printf("C5+ %.1f wt %%, %.1f LV %%; RON %.1f MON %.1f (linear by volume); aromatics %.1f vol %%\n", 100 * c5 / feedMass,
              100 * volume / feedLiquidVolume(c), ron / volume, mon / volume, 100 * aromatics / volume);
  double inA = 0, outA = 0, inN = 0, outN = 0;
  for (const Species& s : n.species) {
    const auto i = static_cast<std::size_t>(s.number - 1);
    if (s.kind == Kind::Aromatic) inA += feed[i], outA += product[i];
    if (s.kind == Kind::FiveRing || s.kind == Kind::SixRing) inN += feed[i], outN += product[i];
  }
  std::printf("aromatics %.1f -> %.1f kmol/h, naphthenes %.1f -> %.1f kmol/h\n", inA, outA, inN, outN);
  // Indices 68 to 70 are reactions 69 to 71. Each call of derivatives overwrites the rates, so
  // these belong to the second slope of the last step in the third bed.
  std::printf("coke rates at R3's outlet (types 8, 9, 10): %.3g %.3g %.3g kmol/(h kg)\n", rate[68], rate[69], rate[70]);
}
