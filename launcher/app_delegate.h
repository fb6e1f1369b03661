#pragma once
// AppDelegate: what the front end tells the launcher about the application's life:
// launching finished, a file opened by the user, termination.

#include <string>

namespace zevo {

class ZEVOLauncher;

class AppDelegate {
 public:
  explicit AppDelegate(ZEVOLauncher& launcher) : launcher(launcher) {}

  void applicationDidFinishLaunching();
  // A zbl file opened by the user (also one handed over by a second launcher).
  // Always accepted; may arrive before the start sequence has run.
  bool applicationOpenFile(const std::string& path);
  void applicationWillTerminate();

  ZEVOLauncher& launcher;
};

}  // namespace zevo
