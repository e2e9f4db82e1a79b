// REACT_BC. (Residual step not yet built: the frame runs, nothing is written.)
#include "calculators/frame.hpp"

namespace {

using reformer::calculators::Residuals;
using reformer::calculators::Vars;

void residualStep(Vars, Residuals) {}

}  // namespace

REFORMER_DEFINE_CALCULATOR(REACT_BC, residualStep)
