#include "model_library.hpp"

#include "services.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace reformer::host {

namespace {

// An installed program loads the library installed beside it (the build
// tree's path is compiled in, and that tree may be gone); a program in the
// build tree has none there and loads the one its build made.
std::string defaultLibraryPath() {
#if defined(REFORMER_INSTALLED_LIBRARY) && defined(__linux__)
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path installed = program.parent_path() / REFORMER_INSTALLED_LIBRARY;
    if (fs::is_regular_file(installed, error)) return installed.lexically_normal().string();
  }
#endif
  return support::builtLibraryPath();
}

}  // namespace

const support::Library& modelLibrary(const std::string& path) {
  // Touching the run context links the services' shared object into every
  // program of this host, so the library finds HOST_* when it loads.
  (void)RunContext::instance();
  static std::unique_ptr<support::Library> library;
  const std::string wanted = path.empty() ? defaultLibraryPath() : path;
  if (!library) library = std::make_unique<support::Library>(wanted);
  else if (library->path() != wanted)
    throw std::runtime_error("the model library is already loaded from " + library->path());
  return *library;
}

}  // namespace reformer::host
