// A partial case: the case file names its base, the built-in case or
// another case file, and holds only what differs from it. Internal to the
// case reader (README.md, "Partial cases").
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace reformer::host::data {

extern const std::string_view kBuiltinCaseJson;

// Bases under bases, at most.
inline constexpr int kMaxBaseDepth = 4;

// The text of the case file at `path`: refused before it is read unless it
// is a regular file of at most kMaxCaseFileBytes.
std::string readCaseFile(const std::string& path);

// The case file at `path` ("" for none: an empty case) merged over its
// base. `base` ("builtin" or a path) stands in place of the file's own
// "base"; "" keeps it. A relative path is read from the folder of the file
// that names it (the current folder for `base`).
nlohmann::ordered_json resolvedCase(const std::string& path, const std::string& base);
// The same for the text of a case, its bases read from the current folder.
nlohmann::ordered_json resolvedCaseText(const std::string& text);

// `over` merged into `under` (README.md gives the rules).
void mergeCase(nlohmann::ordered_json& under, const nlohmann::ordered_json& over, const std::string& path = "");

}  // namespace reformer::host::data
