#pragma once
// The message a second launcher sends the running one over the single-instance
// socket, then closes its end:
//
//   "zevo-handover 2\n" followed by one record per request, in order; a record is
//   two fields, each ended by a NUL byte: its kind and its value,
//       "open-file" NUL <absolute path> NUL
//       "action"    NUL <open-zevo|show-log|restart-zevo|exit> NUL
//   No record at all: a plain second start.
//
// Paths may hold any byte but NUL (which no command-line argument holds), so a
// path with a newline or "|" travels unchanged. The older format is still read:
// "S" (a plain second start) or "Z" followed by the bytes of a zbl path (read as an
// opened file). Anything else is malformed and refused as a whole.

#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_request.h"

namespace zevo {

// The bytes of the message that carries `requests` (paths must be absolute).
std::string encodeHandOver(const std::vector<DesktopRequest>& requests);

struct DecodedHandOver {
  bool ok = false;
  std::vector<DesktopRequest> requests;  // when ok
  std::string error;                     // why not, when not ok
};
DecodedHandOver decodeHandOver(std::string_view bytes);

}  // namespace zevo
