#include "launcher/platform/key_file_user_defaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "launcher/platform/file_system.h"
#include "zevolib/zevo_ids.h"

namespace zevo {

namespace {

// These characters would break the line format: parse() ends an entry at a line feed and splits it
// at the first "=", so the key "a=b" would come back as "a".
bool validKey(const std::string& key) {
  return !key.empty() && key.find_first_of("=\r\n") == std::string::npos;
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Parses the file; nothing when any line is not "key=true" or "key=false".
std::optional<std::map<std::string, bool>> parse(const std::string& text) {
  std::map<std::string, bool> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then becomes size + 1, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (!validKey(key) || key.find('\0') != std::string::npos) return std::nullopt;
    if (value == "true") {
      // A key that occurs twice keeps its later value.
      values[key] = true;
    } else if (value == "false") {
      values[key] = false;
    } else {
      return std::nullopt;
    }
  }
  return values;
}

}  // namespace

KeyFileUserDefaults::KeyFileUserDefaults(FileSystem& files, std::string path, SystemLog* log)
    : files_(files), path_(std::move(path)), log_(log) {}

std::string KeyFileUserDefaults::defaultPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = homeDirectory() + "/.config";
  }
  return base + "/" ZEVO_LAUNCHER_BUNDLE_ID "/defaults";
}

void KeyFileUserDefaults::report(const std::string& line) const {
  if (log_) log_->write(line);
}

std::map<std::string, bool> KeyFileUserDefaults::load() const {
  // readFile() returns at most one byte more than the limit, and that extra byte is how the size
  // check below recognises a file that is too large.
  const auto text = files_.readFile(path_, kMaxFileBytes);
  // A missing or unreadable file is the normal first-run state: empty, with nothing logged.
  if (!text) return {};
  if (text->size() <= kMaxFileBytes) {
    if (auto values = parse(*text)) {
      // A good read arms the report again, so a file that turns bad later is logged once more.
      reportedMalformed_ = false;
      return *values;
    }
  }
  if (!reportedMalformed_) {
    reportedMalformed_ = true;
    report("User defaults file " + path_ + " is malformed; its values are ignored");
  }
  return {};
}

std::optional<bool> KeyFileUserDefaults::boolForKey(const std::string& key) const {
  const auto values = load();
  const auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool KeyFileUserDefaults::setBool(const std::string& key, bool value) {
  if (!validKey(key)) {
    report("User defaults: refusing the key \"" + key + "\"");
    return false;
  }
  auto values = load();
  values[key] = value;
  return store(values);
}

bool KeyFileUserDefaults::store(const std::map<std::string, bool>& values) {
  std::string error;
  if (!files_.makeDirectories(parentOf(path_), 0700, &error)) {
    report("User defaults: " + error);
    return false;
  }
  std::string text;
  // The map iterates in key order, so the file's content depends on the values and not on the
  // order of the writes.
  for (const auto& [key, value] : values) text += key + (value ? "=true\n" : "=false\n");
  if (!files_.writeFileAtomically(path_, text, 0600, &error)) {
    report("User defaults: " + error);
    return false;
  }
  reportedMalformed_ = false;
  return true;
}

}  // namespace zevo
