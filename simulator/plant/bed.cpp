#include "bed.hpp"

#include "collocation.hpp"

namespace reformer::host {

namespace {

// One element of `h` kg: its points' variables first (each point's
// equations read the others' flows), then their blocks. Point k:
// sum_j d_kj (F_j - F_in) = h R_k, the same as F_k = F_in + h sum_j a_kj R_j
// but with only the point's own rates in its rows; the enthalpy flows H
// likewise, sum_j d_kj (H_j - H_in) = -h C_k with C_k the enthalpy its coke
// takes away. The last point is the element's outlet.
Unit elementUnit(Model& model, const support::Library& library, const Network& network, const std::string& name,
                 const Stream& in, double h, const Radau& radau, const TankShared& shared,
                 std::vector<Tank>& points) {
  const int K = radau.points();
  const std::size_t first = points.size();
  Unit unit;
  unit.name = name;
  unit.blocks = blocksAddedBy(model, [&] {
    for (int k = 0; k < K; ++k) {
      Tank p = addTankVariables(model, network, name + ".point" + std::to_string(k + 1), in,
                                h * radau.a[static_cast<std::size_t>(K - 1)][static_cast<std::size_t>(k)]);
      p.span = h * (radau.c[static_cast<std::size_t>(k)] - (k == 0 ? 0.0 : radau.c[static_cast<std::size_t>(k) - 1]));
      points.push_back(std::move(p));
    }
    for (int k = 0; k < K; ++k) {
      const std::vector<double>& d = radau.d[static_cast<std::size_t>(k)];
      const std::vector<double>& a = radau.a[static_cast<std::size_t>(k)];
      Tank& p = points[first + static_cast<std::size_t>(k)];
      // The point's own flows first, the others', then the inlet's.
      std::vector<FlowTerm> flows{{p.out, d[static_cast<std::size_t>(k)]}};
      std::vector<RateTerm> laid;  // the same, as F_k = F_in + h sum_j a_kj R_j
      double sum = 0;
      for (int j = 0; j < K; ++j) {
        const Tank& at = points[first + static_cast<std::size_t>(j)];
        if (j != k) flows.push_back({at.out, d[static_cast<std::size_t>(j)]});
        sum += d[static_cast<std::size_t>(j)];
        laid.push_back({at.rates, at.out.temperature, h * a[static_cast<std::size_t>(j)]});
      }
      flows.push_back({in, -sum});
      p.in = in;
      p.weight = h;
      p.laid = laid;
      const int64_t pressure = k == 0 ? in.pressure : points[first + static_cast<std::size_t>(k) - 1].out.pressure;
      addTankBlocks(model, library, network, p, pressure, flows, h, shared);
    }
  });
  std::vector<Stream> outs;
  for (std::size_t k = first; k < points.size(); ++k) outs.push_back(points[k].out);
  unit.seed = [in, outs](Model& m) {
    for (const Stream& out : outs) copyStream(m, in, out);
  };
  return unit;
}

}  // namespace

std::vector<Tank> addBed(Model& model, const support::Library& library, const Network& network,
                         const std::string& reactor, const Stream& inlet, double catalyst, const data::Bed& bed,
                         const TankShared& shared, std::vector<Unit>& units) {
  std::vector<Tank> points;
  Stream previous = inlet;
  if (bed.kind == data::Bed::Kind::Tanks) {
    points.resize(static_cast<std::size_t>(bed.tanks));
    for (int t = 0; t < bed.tanks; ++t) {
      Tank& tank = points[static_cast<std::size_t>(t)];
      units.push_back(tankUnit(model, library, network, reactor + ".tank" + std::to_string(t + 1), previous,
                               catalyst / bed.tanks, shared, tank));
      tank.span = tank.catalyst;
      previous = tank.out;
    }
    return points;
  }
  const Radau& table = radau(bed.points);
  const std::vector<double> sizes = elementSizes(catalyst, bed.elements, bed.grading);
  for (int e = 0; e < bed.elements; ++e) {
    const double h = sizes[static_cast<std::size_t>(e)];
    units.push_back(elementUnit(model, library, network, reactor + ".element" + std::to_string(e + 1), previous, h,
                                table, shared, points));
    previous = points.back().out;
  }
  return points;
}

}  // namespace reformer::host
