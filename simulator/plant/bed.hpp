// A reactor's bed along its catalyst: stirred tanks in series, or plug flow
// by Radau collocation on finite elements. Either way a list of points, each
// a tank-like set of variables (outlet stream, fractions, reactor-wide
// quantities, rates) with its catalyst weight for quadrature.
#pragma once

#include "tank.hpp"
#include "unit.hpp"

#include <reformer_host_data/case.hpp>

#include <string>
#include <vector>

namespace reformer::host {

// The points of the bed of `reactor` (a name, "R1") fed by `inlet` with
// `catalyst` kg: tanks "R1.tank3", or points "R1.element3.point2". Each tank,
// or each element with its points, is a unit appended to `units`, in flow
// order.
std::vector<Tank> addBed(Model& model, const support::Library& library, const Network& network,
                         const std::string& reactor, const Stream& inlet, double catalyst, const data::Bed& bed,
                         const TankShared& shared, std::vector<Unit>& units);

}  // namespace reformer::host
