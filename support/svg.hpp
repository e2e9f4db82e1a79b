// What SVG pictures share: text made safe to stand in an element or an
// attribute value.
#pragma once

#include <string>

namespace reformer::support {

inline std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else if (ch == '"') out += "&quot;";
    else out += ch;
  }
  return out;
}

}  // namespace reformer::support
