/*
 * Moves a front end's two callbacks into zevolib's hooks on construction and replaces them with
 * empty ones on destruction.
 */
#include "desktop/launcher_window_hooks.h"

#include "zevolib/app_hooks.h"

namespace zevo {

LauncherWindowHooks::LauncherWindowHooks(std::function<bool()> hide, std::function<bool()> show) {
  zevolib::AppWindowHooks hooks;
  hooks.hideApp = std::move(hide);
  hooks.showApp = std::move(show);
  zevolib::setAppWindowHooks(std::move(hooks));
}

// Clears the hooks without checking whose they are, so an overlapping instance would lose its own.
LauncherWindowHooks::~LauncherWindowHooks() { zevolib::setAppWindowHooks({}); }

}  // namespace zevo
