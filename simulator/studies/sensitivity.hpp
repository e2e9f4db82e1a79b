// Sensitivities of the solved flowsheet's summary quantities to data of its
// model (a heater's outlet temperature, the feed's flows, ...), by the
// implicit function theorem: at F(x, p) = 0, dx/dp = -J⁻¹ ∂F/∂p, with J the
// Jacobian at the solution factorised once and one solve per quantity, and
// dy/dp = ∂y/∂x · dx/dp + ∂y/∂p. ∂F/∂p is a central difference of the
// residuals in p; the summary's quantities are ratios of linear forms of
// the model's variables, differenced along (dx/dp, 1). No solve is repeated.
#pragma once

#include <plant/flowsheet.hpp>

#include <string>
#include <vector>

namespace reformer::studies {

struct Sensitivities {
  std::vector<std::string> outputs, units;  // the summary's quantities, by name
  std::vector<double> values;               // at the solution (NaN where not available)
  std::vector<std::string> wrt;             // the quantities moved, as named
  std::vector<std::vector<double>> derivative;  // [output][wrt]: per unit of the moved quantity
};

// `sheet` solved; each of `wrt` names data variables as parameterVariables
// does ('*' for any characters), moved together by one added amount.
// Throws std::invalid_argument for a name that matches no data variable and
// std::runtime_error when the Jacobian at the solution is singular. The
// model is left at its solution. With no `wrt`, the outputs' values alone.
Sensitivities sensitivities(host::Flowsheet& sheet, const std::vector<std::string>& wrt);

}  // namespace reformer::studies
