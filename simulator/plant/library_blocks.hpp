// The model library's equations of one tank, each added to the model as a
// block: the ratio equations (the mole fractions), the copy equation (the
// pressure), the reactor-wide equations and the rates. Their structure is
// the library's "S", their values its "J" and their start values its "I".
#pragma once

#include "chemistry.hpp"
#include "equations/block.hpp"
#include "tank.hpp"

#include <support/library.hpp>

#include <string>

namespace reformer::host {

// c_i F_total = F_i for every species of the tank's outlet.
void addFractionBlock(Model& model, const std::string& name, const support::Library& library,
                      const Network& network, const Tank& tank);
// The variable `copy` equal to `source`.
void addPressureBlock(Model& model, const std::string& name, const support::Library& library,
                      int64_t source, int64_t copy);
// The eight reactor-wide equations g(1) .. g(8) of the tank.
void addReactorWideBlock(Model& model, const std::string& name, const support::Library& library,
                         const Tank& tank, int64_t parameters);
// r_j - rate_j(x) = 0 for every reaction, at the pressure `pressure`.
void addRateBlock(Model& model, const std::string& name, const support::Library& library,
                  const Network& network, const Tank& tank, int64_t pressure, int64_t parameters);

}  // namespace reformer::host
