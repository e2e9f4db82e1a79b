// How what a library file exports compares with the twelve routines a host
// expects, read from the file before it is loaded.
#pragma once

#include <set>
#include <string>

namespace reformer::check {

// "" when the file at `path` can be mapped and exports exactly the twelve
// routines; otherwise one line naming the file and what is wrong with it.
std::string exportProblem(const std::string& path);

// "" when `exports` are exactly the twelve routines; otherwise a one-line
// message naming the missing and the unexpected ones.
std::string exportMismatch(const std::string& path, const std::set<std::string>& exports);

}  // namespace reformer::check
