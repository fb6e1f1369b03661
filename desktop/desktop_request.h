#pragma once
// What the desktop asks of the launcher through its desktop entries, and how the
// front end reads it from the command line:
//
//   --open-file <path>   a file opened through the desktop (the zbl files'
//                        application entry runs "ZEVOLauncher --open-file %f"):
//                        handed to application:openFile:, never read as "-zbl"
//   --action <name>      a status-menu entry: open-zevo, show-log, restart-zevo, exit
//
// These are the desktop's forms, not launcher options: the front end takes them
// (and their values) out of the argument list before the launcher's own option
// parsing sees it, so a value is never itself read as an option. A trailing
// "--open-file" with nothing after it (what "%f" gives when no file is opened) is
// dropped without a word; a trailing "--action", an empty path or an unknown action
// is dropped and reported in `problems`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

enum class DesktopAction { kOpenZevo, kShowLog, kRestartZevo, kExit };

// "open-zevo", "show-log", "restart-zevo", "exit".
std::string_view desktopActionName(DesktopAction action);
std::optional<DesktopAction> desktopActionNamed(std::string_view name);

struct DesktopRequest {
  enum class Kind { kOpenFile, kAction };
  Kind kind = Kind::kOpenFile;
  std::string path;                                   // kOpenFile
  DesktopAction action = DesktopAction::kOpenZevo;    // kAction

  static DesktopRequest openFile(std::string path) { return {Kind::kOpenFile, std::move(path), {}}; }
  static DesktopRequest run(DesktopAction action) { return {Kind::kAction, {}, action}; }
  bool operator==(const DesktopRequest&) const = default;
};

struct DesktopArguments {
  // The command line without the desktop's forms, the program path first: what the
  // launcher's option parsing is given.
  std::vector<std::string> launcherArguments;
  // The desktop's requests in command-line order; paths made absolute against
  // `workingDirectory` (a running launcher that is handed them has its own).
  std::vector<DesktopRequest> requests;
  // One line per dropped desktop form, for the log.
  std::vector<std::string> problems;

  static DesktopArguments parse(const std::vector<std::string>& arguments, const std::string& workingDirectory);
};

// `path` made absolute against `workingDirectory` (kept as it is when it already is).
std::string absolutePath(const std::string& path, const std::string& workingDirectory);

}  // namespace zevo
