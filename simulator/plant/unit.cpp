/*
 * Adds a tank's equations to the model and wraps them as a start-up unit whose seed copies the
 * inlet's values to the outlet.
 */
#include "unit.hpp"

namespace reformer::host {

void copyStream(Model& model, const Stream& from, const Stream& to) {
  for (int i = 0; i < kSpecies; ++i) model[to.flow(i)] = model[from.flow(i)];
  model[to.total] = model[from.total];
  model[to.temperature] = model[from.temperature];
  model[to.pressure] = model[from.pressure];
}

Unit tankUnit(Model& model, const support::Library& library, const Network& network,
              const std::string& name, const Stream& in, double catalyst,
              const TankShared& shared, Tank& tank) {
  Unit unit;
  unit.name = name;
  unit.blocks = blocksAddedBy(model, [&] {
    tank = addTank(model, library, network, name, in, catalyst, shared);
  });
  const Stream out = tank.out;
  // The streams are captured by value, so the seed can run after `in` and `tank` are gone.
  unit.seed = [in, out](Model& m) { copyStream(m, in, out); };
  return unit;
}

}  // namespace reformer::host
