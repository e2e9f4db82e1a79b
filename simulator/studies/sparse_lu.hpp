// SparseLu: the name the dynamics code knows KLU on a fixed pattern by.
#pragma once

#include "sparse/klu.hpp"
#include "system.hpp"

namespace reformer::studies {

using SparseLu = sparse::Klu;

}  // namespace reformer::studies
