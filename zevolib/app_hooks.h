#pragma once
// Hooks through which the launcher's front end carries out what the launcher's
// built-in client-control functions ask of the launcher itself: hide it
// (zevolib_hideApp), bring it to the front over other applications
// (zevolib_showApp), update its windows (zevolib_activateApp), and drop the
// minimise and zoom buttons of its main window (zevolib_hide_window_buttons).
// Each hook returns whether it worked; an unset hook counts as "did not work".
// The C functions report a failure on the system console (console.h).
// Register the hooks on the main thread before the logic runs.

#include <functional>

namespace zevolib {

struct AppWindowHooks {
  std::function<bool()> hideApp;
  std::function<bool()> showApp;
  std::function<bool()> updateWindows;
  std::function<bool()> hideWindowButtons;
};

void setAppWindowHooks(AppWindowHooks hooks);

// The C functions' work with its outcome, for callers that want it.
bool hideApp();
bool showApp();
bool activateApp();
bool hideWindowButtons();

}  // namespace zevolib
