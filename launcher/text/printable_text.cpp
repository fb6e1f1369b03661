/*
 * Escapes byte by byte, so a two-byte UTF-8 character becomes two escapes.
 */
#include "launcher/text/printable_text.h"

#include <cstdio>

namespace zevo {

std::string printableName(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Backslash, x, two digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zevo
