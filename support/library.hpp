// Loading the model library as a host does: by path, with immediate binding,
// into a process that provides the host services.
#pragma once

#include <reformer/reformer.h>

#include <array>
#include <string>
#include <string_view>

namespace reformer::support {

// The twelve routines a model library exports, in the order of the header.
inline constexpr std::array<std::string_view, 12> kEntryPoints = {
    "QX_KIRNOX_UKINRATE", "QX_KIRNOX_UKINGEQN", "QX_KIRNOX_UKINCEQN", "QX_KIRNOX_UKINREQN",
    "LTENDC",             "NETCALC",            "ISOMCALC",           "OCTCALC",
    "REACT_AC",           "REACT_BC",           "REACT_CC",           "TST"};

inline constexpr std::array<std::string_view, 8> kCalculators = {
    "LTENDC", "NETCALC", "ISOMCALC", "OCTCALC", "REACT_AC", "REACT_BC", "REACT_CC", "TST"};

// The library this build made (set by the build), or "" if unknown.
std::string builtLibraryPath();

class Library {
 public:
  // Loads `path` with immediate binding. With `freshCopy`, loads a private
  // copy of the file, so the library's module state starts as at load.
  // Throws std::runtime_error with a one-line message naming what failed or
  // which entry point is missing.
  explicit Library(const std::string& path, bool freshCopy = false);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // A fresh copy of the library this build made.
  static Library fresh();
  // The library this build made, loaded once per process.
  static Library& shared();

  reformer_ukinrate_fn* ukinrate = nullptr;
  reformer_ukingeqn_fn* ukingeqn = nullptr;
  reformer_ukinceqn_fn* ukinceqn = nullptr;
  reformer_ukinreqn_fn* ukinreqn = nullptr;
  // A calculator routine by name; throws for an unknown name.
  reformer_calculator_fn* calculator(std::string_view name) const;

  const std::string& path() const { return path_; }
  void* handle() const { return handle_; }

 private:
  void* symbol(std::string_view name) const;
  std::string path_;
  std::string copy_;
  void* handle_ = nullptr;
  std::array<reformer_calculator_fn*, 8> calculators_{};
};

}  // namespace reformer::support
