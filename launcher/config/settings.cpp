#include "launcher/config/settings.h"

#include <cstdlib>
#include <string_view>

#include "launcher/text/text_format.h"
#include "zevolib/zevo_ids.h"

namespace zevo {
namespace {

const char* env(const char* name) {
  // A variable that is set but empty counts as unset, so it cannot blank out a built-in value.
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

bool parsePort(std::string_view text, std::uint16_t* port) {
  // Five digits at most keep the sum within 99999, so it cannot overflow; the range check below
  // then refuses values such as 70000.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = std::uint16_t(value);
  return true;
}

// A whole number of seconds from 1 to a day.
bool parseSeconds(std::string_view text, std::chrono::seconds* seconds) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 86400) return false;
  *seconds = std::chrono::seconds(value);
  return true;
}

void addWarning(std::string* warning, const std::string& line) {
  if (!warning) return;
  if (!warning->empty()) *warning += "; ";
  *warning += line;
}

}  // namespace

Settings Settings::defaults() {
  Settings s;
  s.clientBundleId = ZEVO_CLIENT_BUNDLE_ID;
  s.launcherBundleId = ZEVO_LAUNCHER_BUNDLE_ID;
  s.linkPort = 55555;
  s.webHost = "www.zevo.example";
  s.helpHost = "help.zevo.example";
  s.supportEmail = "support@zevo.example";
  s.postUpdateFile = "/var/tmp/postUpdateArg.txt";
  s.greeting = "ZEVO-CLIENT-HELLO";
  s.greetingAnswer = "ZEVO-LAUNCHER";
  return s;
}

Settings Settings::fromEnvironment(std::string* warning) {
  Settings s = defaults();
  if (const char* port = env("ZEVO_LINK_PORT")) {
    if (!parsePort(port, &s.linkPort))
      addWarning(warning, formatText("Ignoring ZEVO_LINK_PORT %@: not a port number", {port}));
  }
  if (const char* deadline = env("ZEVO_DOWNLOAD_DEADLINE_SECONDS")) {
    if (!parseSeconds(deadline, &s.foregroundDownloadDeadline))
      addWarning(warning, formatText("Ignoring ZEVO_DOWNLOAD_DEADLINE_SECONDS %@: not a number of seconds from 1 to "
                                     "86400",
                                     {deadline}));
  }
  if (const char* v = env("ZEVO_WEB_HOST")) s.webHost = v;
  if (const char* v = env("ZEVO_HELP_HOST")) s.helpHost = v;
  if (const char* v = env("ZEVO_POST_UPDATE_FILE")) s.postUpdateFile = v;
  return s;
}

}  // namespace zevo
