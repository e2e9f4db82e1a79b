// What a library file exports: the defined symbols of its dynamic symbol
// table, read from the ELF file itself, and how they compare with the twelve
// routines a host expects.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace reformer::check {

// The defined, default-visible dynamic symbols of an ELF shared object, or
// nothing if the file cannot be read as one (loading it will say why).
std::optional<std::set<std::string>> dynamicExports(const std::string& path);

// "" when the library exports exactly the twelve routines; otherwise a
// one-line message naming the missing and the unexpected ones.
std::string exportMismatch(const std::string& path, const std::set<std::string>& exports);

}  // namespace reformer::check
