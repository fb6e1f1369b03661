#pragma once
// FirstStart: what a launcher does with the desktop's requests when no launcher
// runs yet (it became the single instance), decided before the launcher is built:
//
//   --open-file F    F (when it is a readable regular file) goes to
//                    application:openFile: before the start sequence, as a file
//                    opened on a launch does; the start counts as a manual one
//                    (as with "-noauto"), so the start's own open does not take the
//                    client it has just started for an automatic start gone wrong.
//                    A file that cannot be opened is logged and starts no client.
//   open-zevo        a manual start ("-noauto"): its own open is what the entry does.
//   restart-zevo     the same: there is no launcher whose client to restart, so the
//                    client is opened (or a client running alone is restored).
//   show-log         a normal start, then the log window.
//   exit             nothing to exit: no launcher starts.
//
// A command line that held desktop forms only, none of which could be used (files
// that cannot be opened, unknown actions), starts no launcher either: its lines
// are logged and the program ends.

#include <string>
#include <vector>

#include "desktop/desktop_request.h"
#include "desktop/opened_file.h"

namespace zevo {

struct FirstStart {
  bool start = true;                           // false: end at once
  std::string reason;                          // why not, for standard error
  std::vector<std::string> launcherArguments;  // for the launcher, "-noauto" added for a manual start
  std::vector<std::string> filesToOpen;        // in order, before the start sequence
  bool showLog = false;                        // once the start sequence has run
  std::vector<std::string> logLines;           // the problems and the refused files

  static FirstStart plan(const DesktopArguments& desktop, const OpenedFileCheck& check);
};

}  // namespace zevo
