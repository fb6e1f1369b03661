/*
 * Splits a command line into the desktop's requests and the arguments left for the launcher, in
 * one pass that keeps the order of both. Action names go through a single table, searched by value
 * or by name, and file paths are made absolute on the way.
 */
#include "desktop/desktop_request.h"

#include <array>
#include <utility>

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

// Both lookups below search this table, so a new action needs an entry here and a larger array
// size.
constexpr std::array<std::pair<DesktopAction, std::string_view>, 4> kActionNames = {{
    {DesktopAction::kOpenZevo, "open-zevo"},
    {DesktopAction::kShowLog, "show-log"},
    {DesktopAction::kRestartZevo, "restart-zevo"},
    {DesktopAction::kExit, "exit"},
}};

}  // namespace

std::string_view desktopActionName(DesktopAction action) {
  for (const auto& [a, name] : kActionNames)
    if (a == action) return name;
  return "?";
}

std::optional<DesktopAction> desktopActionNamed(std::string_view name) {
  for (const auto& [a, n] : kActionNames)
    if (n == name) return a;
  return std::nullopt;
}

std::string absolutePath(const std::string& path, const std::string& workingDirectory) {
  if (path.empty() || path[0] == '/') return path;
  // "/home" and "a.zbl" give "/home/a.zbl", "/" gives "/a.zbl"; an empty working directory leaves
  // the path relative.
  if (workingDirectory.empty() || workingDirectory.back() == '/') return workingDirectory + path;
  return workingDirectory + "/" + path;
}

DesktopArguments DesktopArguments::parse(const std::vector<std::string>& args, const std::string& workingDirectory) {
  DesktopArguments d;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The first argument is the program path and is passed on whatever it says.
    const bool isForm = i > 0 && (a == "--open-file" || a == "--action");
    if (!isForm) {
      d.launcherArguments.push_back(a);
      continue;
    }
    if (i + 1 == args.size()) {
      if (a == "--action") d.problems.push_back("Ignoring --action without an action");
      continue;  // "--open-file" alone: the desktop opened no file
    }
    // The next argument is taken as the value even if it looks like a form: "--open-file --action
    // exit" opens a file named "--action" and leaves "exit" to the launcher.
    const std::string& value = args[++i];
    if (a == "--open-file") {
      if (value.empty()) {
        d.problems.push_back("Ignoring --open-file with an empty path");
      } else {
        d.requests.push_back(DesktopRequest::openFile(absolutePath(value, workingDirectory)));
      }
    } else if (std::optional<DesktopAction> action = desktopActionNamed(value)) {
      d.requests.push_back(DesktopRequest::run(*action));
    } else {
      d.problems.push_back(formatText("Ignoring the unknown desktop action \"%@\"", {value}));
    }
  }
  return d;
}

}  // namespace zevo
