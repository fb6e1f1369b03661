#pragma once
// ClientQuit: quitting the client (ZEVOAppExit). A linked client is asked with
// "#ZEVO|quit" and given up to ten one-second polls on the run loop's clock (the
// loop is blocked meanwhile: nothing else runs); then it is forced, and after an
// accepted forced quit the process is waited for (up to ten 100 ms polls) so that
// it no longer counts as running.
// Requires: main thread only; everything it is given outlives it.

#include <optional>
#include <string>

namespace zevo {

class ClientProcesses;
class RunLoop;
class Ui;
class ZEVOLink;

class ClientQuit {
 public:
  ClientQuit(RunLoop& loop, ZEVOLink& link, ClientProcesses& processes, Ui& ui);

  // True when the client is gone or its forced quit was accepted; when the forced
  // quit is refused and `message` is given, shows it and returns false.
  bool ZEVOAppExit(const std::optional<std::string>& message);

 private:
  RunLoop& loop_;
  ZEVOLink& link_;
  ClientProcesses& processes_;
  Ui& ui_;
};

}  // namespace zevo
