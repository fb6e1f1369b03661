/*
 * Turns the parsed desktop requests into a plan for a launcher that is the first to run. One pass
 * over the requests collects files, flags and log lines. The decision to start is made after it,
 * so the order of the requests does not change it, and "-noauto" is inserted last.
 */
#include "desktop/first_start.h"

namespace zevo {

FirstStart FirstStart::plan(const DesktopArguments& desktop, const OpenedFileCheck& check) {
  FirstStart s;
  s.launcherArguments = desktop.launcherArguments;
  s.logLines = desktop.problems;
  bool manual = false, usable = false, exit = false;
  for (const DesktopRequest& r : desktop.requests) {
    if (r.kind == DesktopRequest::Kind::kOpenFile) {
      if (std::optional<std::string> refusal = check(r.path)) {
        s.logLines.push_back(*refusal);
        continue;
      }
      s.filesToOpen.push_back(r.path);
      manual = usable = true;
      continue;
    }
    switch (r.action) {
      case DesktopAction::kOpenZevo:
      case DesktopAction::kRestartZevo:
        manual = usable = true;
        break;
      case DesktopAction::kShowLog:
        s.showLog = usable = true;
        break;
      case DesktopAction::kExit:
        exit = true;
        break;
    }
  }
  // The program path alone counts as no launcher options; an option such as "-nonag" still starts
  // the launcher when every file was refused.
  const bool desktopFormsOnly = s.launcherArguments.size() <= 1;
  const bool askedSomething = !desktop.requests.empty() || !desktop.problems.empty();
  if (exit) {
    s.start = false;
    s.reason = "ZEVOLauncher is not running: nothing to exit.";
  } else if (askedSomething && !usable && desktopFormsOnly) {
    s.start = false;
    s.reason = "ZEVOLauncher: nothing the desktop asked for can be done; see the log.";
  }
  // The log lines are kept, so refusals are still reported.
  if (!s.start) {
    s.filesToOpen.clear();
    s.showLog = false;
    return s;
  }
  // Right after the program path, where no "-zbl" or "-restore" can take it as
  // its value.
  auto& args = s.launcherArguments;
  if (manual && !args.empty()) args.insert(args.begin() + 1, "-noauto");
  return s;
}

}  // namespace zevo
