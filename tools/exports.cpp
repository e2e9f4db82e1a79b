/*
 * Compares the names a library file exports with support::kEntryPoints in both directions and
 * words the difference as one line. exportProblem reads the names from the file and turns a
 * standard exception into such a line too, while exportMismatch needs only a set of names. An
 * empty string means they match.
 */
#include "tools/exports.hpp"

#include "support/elf_exports.hpp"
#include "support/library.hpp"
#include "tools/one_line.hpp"

namespace reformer::check {

std::string exportProblem(const std::string& path) {
  std::set<std::string> exports;
  try {
    exports = support::definedNames(support::dynamicSymbolsOfFile(path));
  } catch (const std::exception& e) {
    return oneLine(std::string("cannot load ") + e.what());
  }
  return oneLine(exportMismatch(path, exports));
}

std::string exportMismatch(const std::string& path, const std::set<std::string>& exports) {
  std::string missing, extra;
  for (std::string_view name : support::kEntryPoints)
    if (!exports.count(std::string(name))) missing += (missing.empty() ? "" : ", ") + std::string(name);
  for (const std::string& name : exports) {
    bool expected = false;
    for (std::string_view e : support::kEntryPoints) expected = expected || name == e;
    if (!expected) extra += (extra.empty() ? "" : ", ") + name;
  }
  if (missing.empty() && extra.empty()) return {};
  std::string message = path + ":";
  // Names are joined with commas, so finding one means at least two names and selects the plural.
  if (!missing.empty()) message += " missing entry point" + std::string(missing.find(',') != std::string::npos ? "s " : " ") + missing;
  if (!missing.empty() && !extra.empty()) message += ";";
  if (!extra.empty()) message += " unexpected export" + std::string(extra.find(',') != std::string::npos ? "s " : " ") + extra;
  return message;
}

}  // namespace reformer::check
