/*
 * Carries out parsed desktop requests in order by passing them to the launcher's own menu handlers
 * and application delegate. Files go through the supplied check first, and a refused one is logged
 * instead of opened.
 */
#include "desktop/desktop_request_handler.h"

#include "launcher/app_delegate.h"
#include "launcher/ui/log.h"
#include "launcher/zevo_launcher.h"

namespace zevo {

// The launcher, delegate and log are held by reference and must outlive the handler.
DesktopRequestHandler::DesktopRequestHandler(ZEVOLauncher& launcher, AppDelegate& delegate, Log& log,
                                             OpenedFileCheck check)
    : launcher_(launcher), delegate_(delegate), log_(log), check_(std::move(check)) {}

void DesktopRequestHandler::handle(const std::vector<DesktopRequest>& requests) {
  for (const DesktopRequest& r : requests) {
    if (r.kind == DesktopRequest::Kind::kOpenFile) {
      openFile(r.path);
    } else {
      run(r.action);
      // Requests after an exit are dropped: for exit followed by a file, the file is never opened.
      if (r.action == DesktopAction::kExit) return;  // the launcher is ending
    }
  }
}

void DesktopRequestHandler::openFile(const std::string& path) {
  if (std::optional<std::string> refusal = check_(path)) {
    // The refusal is passed as a value, not as the format, so a percent sign in it is not read as
    // a placeholder.
    log_.log("%@", {*refusal});
    return;
  }
  delegate_.applicationOpenFile(path);
}

void DesktopRequestHandler::run(DesktopAction action) {
  log_.log("Desktop action %@", {desktopActionName(action)});
  switch (action) {
    case DesktopAction::kOpenZevo:
      launcher_.client().mnuOpenZEVO_Click();
      break;
    case DesktopAction::kShowLog:
      launcher_.menus().mnuShowLog_Click();
      break;
    case DesktopAction::kRestartZevo:
      launcher_.client().mnuRestartZEVO_Click();
      break;
    case DesktopAction::kExit:
      launcher_.quitClientAndExit();
      break;
  }
}

}  // namespace zevo
