/*
 * Loads the kinetics library at run time and hands out its entry points as typed function
 * pointers. Construction makes the path absolute, checks the file's exports where the platform is
 * not Windows, optionally copies it, opens it, and resolves the symbols. A failure at any of these
 * stages throws, so a constructed object has its entry points resolved. The pointers lead into the
 * mapped library, so they must not be used after the object that owns the handle is destroyed.
 */
#include "support/library.hpp"

#include "support/elf_exports.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace reformer::support {

namespace {

// The operating system's loading of dynamic libraries, with immediate binding.
#ifdef _WIN32
void* openLibrary(const std::string& path) { return ::LoadLibraryA(path.c_str()); }
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }
std::string lastLoadError() { return "error " + std::to_string(::GetLastError()); }
int processId() { return ::_getpid(); }
constexpr const char* kLibrarySuffix = ".dll";
#else
// RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
// one copy's symbols from satisfying references in libraries loaded later.
void* openLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(void* handle, const char* name) { return ::dlsym(handle, name); }
void closeLibrary(void* handle) { ::dlclose(handle); }
std::string lastLoadError() {
  // dlerror clears the error as it returns it, so it is called once and its result kept.
  const char* why = ::dlerror();
  return why ? why : "unknown error";
}
int processId() { return ::getpid(); }
constexpr const char* kLibrarySuffix = ".so";

// The reason of a "PATH: reason" message about `path`.
std::string whyOnly(const std::string& message, const std::string& path) {
  // With path "/a/b.so", "/a/b.so: too short" becomes "too short"; a message without that prefix
  // comes back whole.
  const std::string prefix = path + ": ";
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}
#endif

}  // namespace

std::string builtLibraryPath() {
#ifdef REFORMER_LIBRARY_PATH
  return REFORMER_LIBRARY_PATH;
#else
  return {};
#endif
}

Library::Library(const std::string& path, bool freshCopy) : path_(path) {
  namespace fs = std::filesystem;
  // A bare name is a file in the working directory, never one searched for
  // on the library path.
  std::error_code absoluteError;
  const fs::path absolute = fs::absolute(path, absoluteError);
  std::string load = absoluteError ? path : absolute.string();
#ifndef _WIN32
  // The file is read and checked before the loader maps it: a cut or corrupt
  // file gives one line here instead of a signal inside the loader.
  std::set<std::string> exported;
  try {
    exported = definedNames(dynamicSymbolsOfFile(load));
  } catch (const std::exception& e) {
    // The check saw the absolute path, so its prefix is swapped for the path the caller gave.
    throw std::runtime_error("cannot load " + path + ": " + whyOnly(e.what(), load));
  }
  for (std::string_view name : kEntryPoints)
    if (!exported.count(std::string(name)))
      throw std::runtime_error(path + ": missing entry point " + std::string(name));
#endif
  if (freshCopy) {
    // The loader hands back the existing handle for a file already open, so separate static state
    // needs a separate file. Process id and serial keep names distinct: process 1234 first makes
    // reformer-1234-0.so.
    static std::atomic<int> serial{0};
    const fs::path copy = fs::temp_directory_path() /
                          ("reformer-" + std::to_string(processId()) + "-" +
                           std::to_string(serial++) + kLibrarySuffix);
    std::error_code ec;
    fs::copy_file(load, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + path + ": " + ec.message());
    copy_ = load = copy.string();
  }
  handle_ = openLibrary(load);
  if (handle_ == nullptr) {
    // Read before the removal below, which could overwrite the system's last error.
    const std::string why = lastLoadError();
    if (!copy_.empty()) std::remove(copy_.c_str());
    throw std::runtime_error("cannot load " + path + ": " + why);
  }
  try {
    ukinrate = reinterpret_cast<reformer_ukinrate_fn*>(symbol("QX_KIRNOX_UKINRATE"));
    ukingeqn = reinterpret_cast<reformer_ukingeqn_fn*>(symbol("QX_KIRNOX_UKINGEQN"));
    ukinceqn = reinterpret_cast<reformer_ukinceqn_fn*>(symbol("QX_KIRNOX_UKINCEQN"));
    ukinreqn = reinterpret_cast<reformer_ukinreqn_fn*>(symbol("QX_KIRNOX_UKINREQN"));
    for (std::size_t i = 0; i < kCalculators.size(); ++i)
      calculators_[i] = reinterpret_cast<reformer_calculator_fn*>(symbol(kCalculators[i]));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle and the copy are
    // released here.
    closeLibrary(handle_);
    if (!copy_.empty()) std::remove(copy_.c_str());
    throw;
  }
}

Library::~Library() {
  // Closed before the copy is deleted, since Windows refuses to delete a mapped library.
  if (handle_ != nullptr) closeLibrary(handle_);
  if (!copy_.empty()) std::remove(copy_.c_str());
}

Library Library::fresh() { return Library(builtLibraryPath(), true); }

Library& Library::shared() {
  // Built on the first call; if that throws, the next call tries again.
  static Library library(builtLibraryPath());
  return library;
}

void* Library::symbol(std::string_view name) const {
  void* address = findSymbol(handle_, std::string(name).c_str());
  if (address == nullptr)
    throw std::runtime_error(path_ + ": missing entry point " + std::string(name));
  return address;
}

reformer_calculator_fn* Library::calculator(std::string_view name) const {
  // Names and pointers pair by index, as the constructor filled them.
  for (std::size_t i = 0; i < kCalculators.size(); ++i)
    if (kCalculators[i] == name) return calculators_[i];
  throw std::runtime_error("no calculator named " + std::string(name));
}

}  // namespace reformer::support
