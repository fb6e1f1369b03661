#pragma once
// LauncherWindowHooks: while it lives, a front end's hide and show are what the
// launcher's built-in zevolib_hideApp and zevolib_showApp do; on destruction the
// hooks are unset again (the C functions then report on the console that the
// front end could not do it).
//
// Requires: one instance at a time, on the main thread; the functions stay
// callable for its life.

#include <functional>

namespace zevo {

class LauncherWindowHooks {
 public:
  LauncherWindowHooks(std::function<bool()> hide, std::function<bool()> show);
  ~LauncherWindowHooks();
  LauncherWindowHooks(const LauncherWindowHooks&) = delete;
  LauncherWindowHooks& operator=(const LauncherWindowHooks&) = delete;
};

}  // namespace zevo
