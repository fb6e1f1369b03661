#include "launcher/config/zevo_config.h"

#include <cerrno>
#include <cstring>

#include "launcher/platform/client_processes.h"
#include "launcher/platform/file_system.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"
#include "launcher/text/utf8.h"
#include "zevolib/zevolib.h"  // the profile-file functions

namespace zevo {
namespace {

constexpr int kValueBufferSize = 80;

bool isTrimmed(unsigned char c) {
  // White space and line-break characters of ASCII; the ones a configuration
  // file can reasonably hold around a value.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

sZEVOConfig::sZEVOConfig(Log& log, FileSystem& files, ClientProcesses& processes)
    : log_(log), files_(files), processes_(processes) {}

bool sZEVOConfig::ensure() {
  std::optional<std::string> app = processes_.clientBundlePath();
  std::string bundle = app.value_or("");
  if (!bundle.empty() && bundle.back() != '/') bundle += '/';
  confPath = bundle + "Contents/Resources/ZEVO.conf";
  // Without a bundle the path is the relative "Contents/Resources/ZEVO.conf", so `app` is tested
  // too: a file of that name under the working directory must not count.
  if (app && files_.exists(confPath)) return true;
  log_.DebugLog("Failed to find ZEVO configuration file %@", {confPath});
  return false;
}

// `nonEmpty` is only ever cleared here, so one flag handed through a run of calls stays true only
// if each read returned some bytes.
std::string sZEVOConfig::readValue(const char* section, const char* key, bool* nonEmpty) const {
  char buffer[kValueBufferSize] = {0};
  int n = GetPrivateProfileString(section, key, "", buffer, kValueBufferSize, confPath.c_str());
  *nonEmpty = *nonEmpty && n > 0;
  std::string_view raw(buffer, n > 0 ? size_t(n) : 0);
  if (!isValidUtf8(raw)) return {};
  return stringByTrimmingWhitespace(raw);
}

bool sZEVOConfig::refresh() {
  server.clear();
  organization.clear();
  zevroom.clear();
  options.clear();
  debug = false;
  read_ = true;
  if (!ensure()) return false;

  bool all = true;
  server = readValue("Launch", "server", &all);
  organization = readValue("Launch", "organization", &all);
  zevroom = readValue("Launch", "zevroom", &all);
  std::erase(zevroom, '"');
  options = readValue("Launch", "options", &all);
  debug = readBoolean(readValue("Launcher", "debug", &all));
  showAllUsers = readBoolean(readValue("Launcher", "showAllUsers", &all));
  return all;
}

bool sZEVOConfig::save() {
  if (!ensure()) {
    log_.log("Cannot save the ZEVO settings to %@: %@", {confPath, std::strerror(ENOENT)});
    return false;
  }
  const char* path = confPath.c_str();
  std::string room = zevroom;
  std::erase(room, '"');
  int firstError = 0;
  auto write = [&](const char* section, const char* key, const char* value) {
    // Some failures may set no errno; zeroing it keeps an older error from being reported, and EIO
    // stands in.
    errno = 0;
    if (WritePrivateProfileString(section, key, value, path) != 0) return true;
    if (!firstError) firstError = errno ? errno : EIO;
    return false;
  };
  bool ok = true;
  // `&=` does not short-circuit, so the remaining keys are still written after one fails.
  ok &= write("Launch", "server", server.c_str());
  ok &= write("Launch", "organization", organization.c_str());
  ok &= write("Launch", "zevroom", room.c_str());
  ok &= write("Launch", "options", options.c_str());
  ok &= write("Launcher", "debug", debug ? "True" : "False");
  ok &= write("Launcher", "showAllUsers", showAllUsers ? "True" : "False");
  if (!ok) log_.log("Cannot save the ZEVO settings to %@: %@", {confPath, std::strerror(firstError)});
  return ok;
}

bool sZEVOConfig::certified() const { return zevroom != "ZEVO Orientation"; }

// "  +007" skips two spaces, the sign and two zeros, then stops at 7: true. "000" runs out of
// characters: false.
bool sZEVOConfig::readBoolean(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r')) ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  while (i < v.size() && v[i] == '0') ++i;
  if (i >= v.size()) return false;
  char c = v[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string sZEVOConfig::stringByTrimmingWhitespace(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && isTrimmed(static_cast<unsigned char>(v[b]))) ++b;
  while (e > b && isTrimmed(static_cast<unsigned char>(v[e - 1]))) --e;
  return std::string(v.substr(b, e - b));
}

}  // namespace zevo
