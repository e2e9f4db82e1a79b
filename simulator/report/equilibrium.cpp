/*
 * Walks the reactors in the sheet's order and reads the model's variables into one record for each
 * inlet and tank outlet. bedPoints forms Q and K as logarithms for the reversible reactions of a
 * point, then hands them to byFamily for the averages. The running catalyst sum carries over from
 * reactor to reactor, so the points have to be taken in this order.
 */
#include "equilibrium.hpp"

#include <reformer_host_data/case.hpp>

#include <cmath>
#include <limits>

namespace reformer::host {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln Q of reversible reaction r at mole fractions y (by species number from 1) and pressure P.
template <class Y>
double lnQuotient(const data::Reaction& r, const Y& y, double P) {
  // A zero mole fraction makes this infinite or NaN; byFamily leaves such a reaction out of its
  // mean.
  double lnQ = r.deltaMoles * std::log(P) - std::log(y(r.reactants.at(0)));
  for (std::size_t k = 0; k < r.products.size(); ++k) lnQ += r.productExponents[k] * std::log(y(r.products[k]));
  return lnQ;
}

std::vector<FamilyApproach> byFamily(const std::vector<Approach>& reversible, const std::vector<double>& flows) {
  const data::Network& net = data::network();
  std::vector<FamilyApproach> out;
  for (data::Family f : kReversibleFamilies) {
    double weighted = 0, weights = 0, rate = 0;
    for (const Approach& a : reversible) {
      const data::Reaction& r = net.reactions[static_cast<std::size_t>(a.reaction)];
      if (r.family != f) continue;
      // Added before the skip below, so a reaction without a usable ratio still counts in the net
      // rate.
      rate += a.rate;
      const double F = flows[static_cast<std::size_t>(r.reactants.at(0) - 1)];
      const double lnRatio = std::log(a.ratio);
      if (!std::isfinite(lnRatio) || F <= 0) continue;
      // Ratios 0.1 and 10 with flows 3 and 1 give exp((3 ln 0.1 + ln 10) / 4), about 0.32.
      weighted += F * lnRatio;
      weights += F;
    }
    out.push_back({f, weights > 0 ? std::exp(weighted / weights) : kNaN, rate});
  }
  return out;
}

}  // namespace

std::vector<BedPoint> bedPoints(const Flowsheet& sheet) {
  const Model& m = sheet.model();
  const data::Case& c = sheet.caseData();
  const data::Network& net = data::network();
  double all = 0;
  for (const Reactor& r : sheet.reactors) all += r.catalyst;
  std::vector<BedPoint> points;
  double cumulative = 0;
  // `tank` is null at a reactor's inlet.
  auto add = [&](const Reactor& reactor, int point, const Stream& st, const Tank* tank) {
    BedPoint p;
    p.reactor = reactor.name;
    p.point = point;
    p.catalyst = cumulative;
    p.catalystFraction = cumulative / all;
    p.T = m[st.temperature];
    p.P = m[st.pressure];
    p.total = m[st.total];
    for (int i = 0; i < kSpecies; ++i) p.flows.push_back(m[st.flow(i)]);
    // Species are numbered from 1, the flows indexed from 0.
    auto y = [&](int species) { return p.flows[static_cast<std::size_t>(species - 1)] / p.total; };
    for (std::size_t j = 0; j < net.reactions.size(); ++j) {
      const data::Reaction& r = net.reactions[j];
      if (!r.reversible) continue;
      const double lnQ = lnQuotient(r, y, p.P);
      const double lnK = tank ? std::log(m[tank->equilibrium[j]]) : data::lnEquilibriumConstant(c, r, p.T);
      p.reversible.push_back({static_cast<int>(j), std::exp(lnQ), std::exp(lnK), std::exp(lnQ - lnK),
                              tank ? m[tank->rates + static_cast<int64_t>(j)] : kNaN});
    }
    p.families = byFamily(p.reversible, p.flows);
    points.push_back(std::move(p));
  };
  for (const Reactor& r : sheet.reactors) {
    // The sum is not reset here: spans 1 and 1 in one reactor and 2 in the next read 0, 1, 2, 2,
    // 4.
    add(r, 0, r.inlet, nullptr);
    for (std::size_t t = 0; t < r.tanks.size(); ++t) {
      // The catalyst from the point before: a tank's own, a collocation point's share of its element.
      cumulative += r.tanks[t].span;
      add(r, static_cast<int>(t + 1), r.tanks[t].out, &r.tanks[t]);
    }
  }
  return points;
}

}  // namespace reformer::host
