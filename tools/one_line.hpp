// Messages are one line of text whatever the file held: control characters
// and bytes that are not UTF-8 are shown escaped, as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace reformer::check {

inline std::string oneLine(std::string_view text) {
  std::string out;
  const auto escape = [&](unsigned char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Length of the UTF-8 sequence that starts here (1 for ASCII), 0 if none.
    const std::size_t length = byte < 0x80 ? 1 : (byte & 0xe0) == 0xc0 && byte >= 0xc2 ? 2
                               : (byte & 0xf0) == 0xe0                  ? 3
                               : (byte & 0xf8) == 0xf0 && byte <= 0xf4  ? 4
                                                                        : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (!valid || byte < 32 || byte == 127) {
      escape(byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace reformer::check
