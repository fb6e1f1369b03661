/*
 * Redirects zevolib's console lines into the given log while the object lives; the callback holds
 * log by reference.
 */
#include "launcher/platform/client_control_console.h"

#include "launcher/platform/system_log.h"
#include "zevolib/console.h"

namespace zevo {

ClientControlConsole::ClientControlConsole(SystemLog& log) {
  zevolib::setSystemConsole([&log](const std::string& line) { log.write(line); });
}

ClientControlConsole::~ClientControlConsole() { zevolib::setSystemConsole(nullptr); }

}  // namespace zevo
