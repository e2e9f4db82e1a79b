// A unit of the flowsheet as the start-up sees it: the blocks it owns, and
// how its outlet takes its first values from its inlet.
#pragma once

#include "equations/block.hpp"
#include "tank.hpp"

#include <functional>
#include <string>
#include <vector>

namespace reformer::host {

struct Unit {
  std::string name;
  std::vector<Block*> blocks;
  std::function<void(Model&)> seed;  // first values from upstream; may be empty
  // A better estimate that only a start built along the flow can make (its
  // upstream units solved); may be empty.
  std::function<void(Model&)> estimate;
};

// Collects the blocks that `add` appends to the model.
template <class F>
std::vector<Block*> blocksAddedBy(Model& model, F&& add) {
  const std::size_t before = model.blocks().size();
  add();
  std::vector<Block*> added;
  for (std::size_t b = before; b < model.blocks().size(); ++b) added.push_back(model.blocks()[b].get());
  return added;
}

// Copies flows, total, temperature and pressure of `from` into `to`.
void copyStream(Model& model, const Stream& from, const Stream& to);

// A tank as a unit: seeded by copying its inlet's state.
Unit tankUnit(Model& model, const support::Library& library, const Network& network,
              const std::string& name, const Stream& in, double catalyst,
              const TankShared& shared, Tank& tank);

}  // namespace reformer::host
