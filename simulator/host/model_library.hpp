// The model library as this host loads it.
#pragma once

#include <support/library.hpp>

#include <string>

namespace reformer::host {

// The library installed beside this program, else the one this build made,
// or the one at `path`, loaded once per process
// with immediate binding; the host services are in this process by then.
const support::Library& modelLibrary(const std::string& path = "");

}  // namespace reformer::host
