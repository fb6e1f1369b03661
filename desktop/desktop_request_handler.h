#pragma once
// DesktopRequestHandler: what a running launcher does with the desktop's requests
// that a second launcher handed over. An opened file that is a readable regular
// file goes to application:openFile:; one that is not is logged and starts no
// client. An action runs the status menu's entry of that name:
//
//   open-zevo     mnuOpenZEVO_Click
//   show-log      mnuShowLog_Click
//   restart-zevo  mnuRestartZEVO_Click
//   exit          the exit entry's "Yes": the client is quit (ZEVOAppExit), then
//                 the launcher ends. The desktop's Exit is chosen on purpose from
//                 the launcher's own entry (and install.sh sends it to replace a
//                 running bundle), so it is not asked again: the headless front end
//                 answers every question "No" and would never end.
//
// Requires: main thread only; everything it is given outlives it.

#include <vector>

#include "desktop/desktop_request.h"
#include "desktop/opened_file.h"

namespace zevo {

class AppDelegate;
class Log;
class ZEVOLauncher;

class DesktopRequestHandler {
 public:
  DesktopRequestHandler(ZEVOLauncher& launcher, AppDelegate& delegate, Log& log,
                        OpenedFileCheck check = openedFileRefusal);

  // Handles the requests in order.
  void handle(const std::vector<DesktopRequest>& requests);

 private:
  void openFile(const std::string& path);
  void run(DesktopAction action);

  ZEVOLauncher& launcher_;
  AppDelegate& delegate_;
  Log& log_;
  OpenedFileCheck check_;
};

}  // namespace zevo
