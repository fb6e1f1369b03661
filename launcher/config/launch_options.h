#pragma once
// LaunchOptions: what the launcher's command line asks for. Options are matched
// exactly (case-sensitive) against each argument in turn; the value after "-zbl"
// or "-restore" is consumed and never itself read as an option; anything else,
// the program path at index 0 included, is ignored.
//
// "-zbl" or "-restore" as the last argument, with no value after it, is ignored
// (and reported in `problems`), so a cut-off command line never clears a value.

#include <optional>
#include <string>
#include <vector>

namespace zevo {

struct LaunchOptions {
  bool noAuto = false;                       // "-noauto"
  bool noNag = false;                        // "-nonag"
  std::optional<std::string> zblPath;        // "-zbl <file>", the last one wins
  std::optional<std::string> restoreState;   // "-restore <state>", the last one wins
  // One debug line per argument and option, in order, as the start sequence logs them.
  std::vector<std::string> debugLines;
  // Normal log lines about arguments that could not be used.
  std::vector<std::string> problems;

  static LaunchOptions parse(const std::vector<std::string>& arguments);
};

}  // namespace zevo
