/*
 * Keeps a bundle's login switch in its desktop entry, with the file as the sole state: each query
 * and each change reads or writes it anew. Enabling composes a complete entry when the bundle's
 * program is found, and otherwise edits the entry already there; disabling does nothing but edit.
 * Both edits run the old lines through one filter that drops earlier switches and puts in a single
 * new Hidden line. Whatever is written goes through the same atomic step.
 */
#include "zevolib/login_item.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "zevolib/atomic_file.h"
#include "zevolib/bundle.h"

namespace zevolib {
namespace {

// With HOME unset or empty the result is "//.config", directly under the root directory.
std::string configHome() {
  const char* x = getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') return x;  // relative values are invalid and ignored
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.config";
}

std::string autostartDir() { return configHome() + "/autostart"; }

// A file that cannot be opened gives nothing, while an empty file gives an empty list. Callers
// depend on the difference: the first has no entry to edit, the second has one.
std::optional<std::vector<std::string>> readLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The directory comes first because the temporary file is created in it, and a new account may
// have no autostart directory yet.
bool writeAtomically(const std::string& path, const std::string& text) {
  return makeDirectories(directoryOf(path), 0700) && writeFileAtomically(path, text, 0644);
}

// A program path as one quoted argument of a desktop entry's Exec key.
std::string execArgument(const std::string& program) {
  // The two passes must stay in this order. A "$" becomes \$ here and \\$ after the second pass; a
  // backslash in the path ends up as four.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;  // then escaped as a string value, and "%" doubled
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Matches whatever the value is, so Hidden=false goes as well and cannot contradict the line put
// in its place.
bool isDisablingLine(const std::string& line) {
  return line.rfind("Hidden=", 0) == 0 || line.rfind("X-GNOME-Autostart-enabled=", 0) == 0;
}

// The entry with its switches removed from [Desktop Entry] and `hidden` put in.
std::string rewritten(const std::vector<std::string>& lines, const char* hidden) {
  std::ostringstream out;
  bool inEntry = false, placed = false;
  for (const std::string& line : lines) {
    // Any line starting with "[" opens a new group, so switches in other groups are copied
    // unchanged.
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    if (inEntry && isDisablingLine(line)) continue;
    out << line << '\n';
    if (inEntry && !placed && line == "[Desktop Entry]") {
      out << hidden << '\n';
      placed = true;
    }
  }
  // Without the group, as in an empty file, the switch needs a header of its own, since a query
  // looks nowhere else.
  if (!placed) out << "[Desktop Entry]\n" << hidden << '\n';
  return out.str();
}

}  // namespace

std::string loginItemFile(const std::string& bundleId) {
  return autostartDir() + "/" + bundleId + ".desktop";
}

bool loginItemEnabled(const std::string& bundleId) {
  std::optional<std::vector<std::string>> lines = readLines(loginItemFile(bundleId));
  if (!lines) return false;
  bool inEntry = false;
  for (const std::string& line : *lines) {
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    if (!inEntry) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

bool enableLoginItem(const std::string& bundleId, const std::string& bundlePath) {
  // The identifier becomes a file name; a slash in it would lead to another directory.
  if (bundleId.empty() || bundleId.find('/') != std::string::npos) return false;
  const std::string file = loginItemFile(bundleId);
  if (std::optional<std::string> program = bundleExecutablePath(bundlePath)) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    std::string name = bundlePath.substr(bundlePath.rfind('/') + 1);
    // "ZEVOLauncher.app" becomes "ZEVOLauncher"; a name that is just ".app" stays, as cutting it
    // would leave nothing.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + execArgument(*program) +
                       "\nTerminal=false\nHidden=false\nX-GNOME-Autostart-enabled=true\n";
    return writeAtomically(file, text);
  }
  std::optional<std::vector<std::string>> lines = readLines(file);
  if (!lines) return false;
  return writeAtomically(file, rewritten(*lines, "Hidden=false"));
}

bool disableLoginItem(const std::string& bundleId) {
  if (bundleId.empty() || bundleId.find('/') != std::string::npos) return false;
  const std::string file = loginItemFile(bundleId);
  std::optional<std::vector<std::string>> lines = readLines(file);
  // An entry that is present but cannot be opened still passes the existence check, so this
  // reports failure.
  if (!lines) return access(file.c_str(), F_OK) != 0;  // none: already off
  return writeAtomically(file, rewritten(*lines, "Hidden=true"));
}

bool setLoginItemEnabled(const std::string& bundleId, bool enabled, const std::string& bundlePath) {
  return enabled ? enableLoginItem(bundleId, bundlePath) : disableLoginItem(bundleId);
}

}  // namespace zevolib
