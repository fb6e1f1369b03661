/*
 * Passes lines to a replaceable writer, or to syslog, under one mutex held for the whole call, so
 * that lines from several threads come one at a time.
 */
#include "zevolib/console.h"

#include <syslog.h>

#include <mutex>

namespace zevolib {
namespace {

std::mutex& consoleMutex() {
  static std::mutex m;
  return m;
}

ConsoleWriter& consoleWriter() {
  static ConsoleWriter w;
  return w;
}

}  // namespace

void setSystemConsole(ConsoleWriter writer) {
  std::lock_guard<std::mutex> lock(consoleMutex());
  consoleWriter() = std::move(writer);
}

void writeConsole(const std::string& line) {
  std::lock_guard<std::mutex> lock(consoleMutex());
  if (consoleWriter()) {
    consoleWriter()(line);
  } else {
    syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
  }
}

std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Inserted text is not scanned again, and "%@ %@" with the one argument "a" gives "a %@".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

}  // namespace zevolib
