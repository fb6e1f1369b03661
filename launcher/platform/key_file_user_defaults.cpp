#include "launcher/platform/key_file_user_defaults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "zevolib/zevo_ids.h"

namespace zevo {

namespace {

bool validKey(const std::string& key) {
  return !key.empty() && key.find_first_of("=\r\n") == std::string::npos;
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p, the last level with `mode`.
bool makeDirectories(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = parentOf(dir);
  if (parent != dir && !makeDirectories(parent, 0700)) return false;
  return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads at most `limit` + 1 bytes; nothing when the file cannot be opened.
std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[4096];
  while (data.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// Parses the file; nothing when any line is not "key=true" or "key=false".
std::optional<std::map<std::string, bool>> parse(const std::string& text) {
  std::map<std::string, bool> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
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

KeyFileUserDefaults::KeyFileUserDefaults(std::string path, SystemLog* log)
    : path_(std::move(path)), log_(log) {}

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
  const auto text = readFile(path_, kMaxFileBytes);
  if (!text) return {};
  if (text->size() <= kMaxFileBytes) {
    if (auto values = parse(*text)) {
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
  const std::string dir = parentOf(path_);
  if (!makeDirectories(dir, 0700)) {
    report("User defaults: cannot create " + dir + ": " + std::strerror(errno));
    return false;
  }
  std::string text;
  for (const auto& [key, value] : values) text += key + (value ? "=true\n" : "=false\n");

  std::string tmp = path_ + ".XXXXXX";
  std::vector<char> tmpl(tmp.begin(), tmp.end());
  tmpl.push_back('\0');
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) {
    report("User defaults: cannot write " + path_ + ": " + std::strerror(errno));
    return false;
  }
  tmp = tmpl.data();
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    const int err = written ? errno : savedErrno;
    ::unlink(tmp.c_str());
    report("User defaults: cannot write " + path_ + ": " + std::strerror(err));
    return false;
  }
  // Make the rename itself durable.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  reportedMalformed_ = false;
  return true;
}

}  // namespace zevo
