// What a library file exports, read from the ELF file itself before anything
// loads it: the file is first checked to be one that a loader can map (header,
// program headers, segments and dynamic table inside the file), then its
// dynamic symbol table is read. Every offset and size is checked against the
// file, so any file gives either the symbols or a one-line reason.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace reformer::support {

struct DynamicSymbol {
  std::string name;
  bool defined = false;  // false: the library needs it from elsewhere
  bool weak = false;
};

// The global and weak, default- or protected-visibility dynamic symbols of a
// 64-bit little-endian ELF shared object held in `image`; nothing, with the
// reason in `why` (no file name), when the image cannot be mapped or its
// dynamic symbol table cannot be read.
std::optional<std::vector<DynamicSymbol>> dynamicSymbols(std::span<const unsigned char> image, std::string& why);

// The same for a file, which must be a regular file of a library's size.
// Throws std::runtime_error with one line "PATH: what is wrong".
std::vector<DynamicSymbol> dynamicSymbolsOfFile(const std::string& path);

// The names of the defined symbols.
std::set<std::string> definedNames(const std::vector<DynamicSymbol>& symbols);

}  // namespace reformer::support
