/*
 * Turns a launch request into the client's arguments, plus debug lines for the caller to log. A
 * file to open settles the matter early; otherwise options and server come first, then the place
 * to enter, taken from the saved restore state or from the request, and the hide switch last.
 */
#include "launcher/client/client_command_line.h"

#include "launcher/client/restore_state.h"
#include "launcher/text/text_format.h"

namespace zevo {

namespace {

// Splits at every single space: two spaces in a row give an empty piece.
std::vector<std::string> splitAtSpaces(const std::string& text) {
  // "a  b" gives "a", "" and "b". Empty text gives one empty piece, which is why the caller skips
  // empty options.
  std::vector<std::string> pieces;
  size_t from = 0;
  for (;;) {
    size_t space = text.find(' ', from);
    pieces.push_back(text.substr(from, space == std::string::npos ? std::string::npos : space - from));
    if (space == std::string::npos) break;
    from = space + 1;
  }
  return pieces;
}

}  // namespace

ClientCommandLine buildClientCommandLine(const ClientLaunchRequest& r) {
  ClientCommandLine line;
  std::vector<std::string>& args = line.arguments;
  args.push_back("-start");
  // A file wins over everything else in the request, including restore and hide.
  if (r.zblFile && !r.zblFile->empty()) {
    args.push_back("-zblFile");
    args.push_back(*r.zblFile);
    return line;
  }

  if (!r.options.empty())
    for (std::string& piece : splitAtSpaces(r.options)) args.push_back(std::move(piece));
  if (!r.server.empty()) {
    args.push_back("server");
    args.push_back(r.server);
  }

  bool hide = r.hide;
  if (r.restore) {
    std::vector<std::string> fields = splitRestoreState(r.restoreState);
    if (fields.empty()) {
      line.debugLines.push_back(formatText("Error restoring after update: %@", {r.restoreState}));
    } else {
      // This line begins with a backslash and a hyphen.
      line.debugLines.push_back(formatText("\\- Restoring after update: %@", {r.restoreState}));
      // "stopped" with "auto" adds just "-hide". Any other first field, with "hidden", "Acme" and
      // "Lobby" after it, adds organization Acme, zevroom Lobby and "-hide". A state without
      // fields leaves the request's own hide value in force.
      std::string state = lowercased(fields[0]);
      std::string second = fields.size() > 1 ? lowercased(fields[1]) : std::string();
      if (state == "stopped") {
        hide = second == "auto";
      } else {
        hide = second == "hidden";
        if (fields.size() > 2) {
          args.push_back("organization");
          args.push_back(fields[2]);
        }
        if (fields.size() > 3) {
          args.push_back("zevroom");
          args.push_back(fields[3]);
        }
      }
    }
  } else {
    if (!r.organization.empty()) {
      args.push_back("organization");
      args.push_back(r.organization);
    }
    if (!r.zevroom.empty()) {
      args.push_back("zevroom");
      args.push_back(r.zevroom);
    }
  }
  if (hide) args.push_back("-hide");
  return line;
}

}  // namespace zevo
