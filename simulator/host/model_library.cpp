#include "model_library.hpp"

#include "services.hpp"

#include <memory>
#include <stdexcept>

namespace reformer::host {

const support::Library& modelLibrary(const std::string& path) {
  // Touching the run context links the services' shared object into every
  // program of this host, so the library finds HOST_* when it loads.
  (void)RunContext::instance();
  static std::unique_ptr<support::Library> library;
  const std::string wanted = path.empty() ? support::builtLibraryPath() : path;
  if (!library) library = std::make_unique<support::Library>(wanted);
  else if (library->path() != wanted)
    throw std::runtime_error("the model library is already loaded from " + library->path());
  return *library;
}

}  // namespace reformer::host
