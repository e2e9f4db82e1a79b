// The sparsity pattern of each kinetics entry point as an SVG picture:
// equations (for the rate routine, the sample reactions) against variable
// positions, with the descriptor's blocks shaded.
#pragma once

#include "support/library.hpp"
#include "tools/case_file.hpp"

#include <string>
#include <vector>

namespace reformer::check {

// Writes DIR/<entry point>.svg for the four kinetics entry points; returns
// the files written, or throws std::runtime_error naming what failed.
std::vector<std::string> writeSpyPictures(const support::Library& library, const Case& c, const std::string& dir);

}  // namespace reformer::check
