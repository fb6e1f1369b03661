/*
 * Turns named text settings into typed fields and answers the launcher's requests from them.
 * Settings files and the environment both go through set(), while applyArguments() writes its
 * fields directly. No precedence is stored: a later write to a plain field replaces the earlier
 * one, so the caller's order of calls decides which source wins. A malformed or out-of-range
 * number leaves its field as it was and adds an entry to problems.
 */
#include "sim_config.h"

#include <cstdlib>
#include <fstream>

namespace zevo::sim {
namespace {

// The names loadEnvironment() looks up. A setting added to set() must be added here too, or the
// environment cannot supply it.
const char* const kNames[] = {
    "ZEVO_LINK_PORT",         "ZEVO_SIM_HOST",         "ZEVO_SIM_GREETING", "ZEVO_SIM_LOG",
    "ZEVO_SIM_QUIT_DELAY_MS", "ZEVO_SIM_CONNECT_TIMEOUT_MS", "ZEVO_SIM_RECONNECT",
    "ZEVO_SIM_VERSION",       "ZEVO_SIM_ORG",          "ZEVO_SIM_ZEVROOM",  "ZEVO_SIM_ORGS",
    "ZEVO_SIM_ZEVROOMS",      "ZEVO_SIM_USERS",        "ZEVO_SIM_INFO_FILE", "ZEVO_SIM_HIDDEN",
    "ZEVO_SIM_ARGS_FILE",
};

// Accepts decimal digits only, so a sign, a space or a suffix as in "20ms" is refused. The
// nine-character cap keeps n at 999999999 or below, which fits even a 32-bit long, before the
// range is checked.
std::optional<long> parseInt(const std::string& v, long lo, long hi) {
  if (v.empty() || v.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// Exact, lower-case matches: any other value, "TRUE" included, means off and is not reported as a
// problem.
bool truthy(const std::string& v) { return v == "1" || v == "yes" || v == "true" || v == "on"; }

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

void SimConfig::set(const std::string& name, const std::string& value) {
  auto bad = [&] { problems.push_back(name + ": cannot use \"" + value + "\""); };
  if (name == "ZEVO_LINK_PORT") {
    if (auto n = parseInt(value, 1, 65535)) port = std::uint16_t(*n); else bad();
  } else if (name == "ZEVO_SIM_HOST") {
    host = value;
  } else if (name == "ZEVO_SIM_GREETING") {
    greeting = value;
  } else if (name == "ZEVO_SIM_LOG") {
    receivedLog = value;
  } else if (name == "ZEVO_SIM_ARGS_FILE") {
    argsFile = value;
  } else if (name == "ZEVO_SIM_QUIT_DELAY_MS") {
    // An empty optional means "do not quit", which is why "never" needs its own case: 0 is a valid
    // delay.
    if (value == "never") quitDelayMs.reset();
    else if (auto n = parseInt(value, 0, 600000)) quitDelayMs = int(*n);
    else bad();
  } else if (name == "ZEVO_SIM_CONNECT_TIMEOUT_MS") {
    if (auto n = parseInt(value, 0, 3600000)) connectTimeoutMs = int(*n); else bad();
  } else if (name == "ZEVO_SIM_RECONNECT") {
    reconnect = truthy(value);
  } else if (name == "ZEVO_SIM_HIDDEN") {
    hidden = truthy(value);
  } else if (name == "ZEVO_SIM_VERSION") {
    version = value;
  } else if (name == "ZEVO_SIM_ORG") {
    organization = value;
  } else if (name == "ZEVO_SIM_ZEVROOM") {
    zevroom = value;
  } else if (name == "ZEVO_SIM_ORGS") {
    orgs = value;
  } else if (name == "ZEVO_SIM_ZEVROOMS") {
    zevrooms = value;
  } else if (name == "ZEVO_SIM_USERS") {
    users = value;
  } else if (name == "ZEVO_SIM_INFO_FILE") {
    loadInfoFile(value);
  } else {
    problems.push_back(name + ": unknown setting");
  }
}

void SimConfig::loadFile(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Trimming comes first so that an indented '#' still marks a comment and a CR before the
    // newline is dropped.
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so "NAME=a=b" gives NAME the value "a=b".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problems.push_back(path + ": no '=' in \"" + line + "\"");
      continue;
    }
    set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

void SimConfig::loadEnvironment() {
  // A variable that is set but empty is still applied, so it can clear a text field such as the
  // user list.
  for (const char* name : kNames)
    if (const char* v = std::getenv(name)) set(name, v);
}

// A word that takes a value consumes the next one, so an organization named "-hide" does not hide
// the client. At the end of the list, with no value after it, such a word is ignored.
void SimConfig::applyArguments(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-hide") {
      hidden = true;
    } else if ((a == "organization" || a == "zevroom") && i + 1 < args.size()) {
      (a == "organization" ? organization : zevroom) = args[++i];
    } else if ((a == "server" || a == "-zblFile") && i + 1 < args.size()) {
      ++i;  // understood by a real client; nothing to do here
    }
  }
}

void SimConfig::loadInfoFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    problems.push_back("ZEVO_SIM_INFO_FILE: cannot read " + path);
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#INFO|", 0) != 0) continue;
    std::size_t bar = line.find('|', 6);
    // The key is the text between the first two bars: in "#INFO|zevrooms|A *" the second bar is at
    // 14, so 8 characters from 6 give "zevrooms". Without a second bar the rest of the line is the
    // key. Repeated messages add up in file order.
    infoLines[line.substr(6, bar == std::string::npos ? std::string::npos : bar - 6)].push_back(line);
  }
}

std::vector<std::string> SimConfig::answer(const std::string& request) const {
  static const std::map<std::string, std::string> kMessageFor = {
      {"#REQ|version", "version"}, {"#REQ|location", "currentLoc"}, {"#REQ|organisations", "orgs"},
      {"#REQ|zevrooms", "zevrooms"}, {"#REQ|users", "users"}};
  // The whole line must match; a request with anything appended gets no answer.
  auto it = kMessageFor.find(request);
  if (it == kMessageFor.end()) return {};
  const std::string& message = it->second;
  // Lines from the info file replace the answer built from settings, and several lines become
  // several replies.
  if (auto lines = infoLines.find(message); lines != infoLines.end()) return lines->second;
  if (message == "version") return {"#INFO|version|ZEVO " + version + " (client-sim)"};
  if (message == "currentLoc")
    return {"#INFO|currentLoc|" + std::string(hidden ? "hidden" : "visible") + "|" + organization + "|" + zevroom};
  // With no organisations the bar is left out too, giving "#INFO|orgs" and not a message with one
  // empty field.
  if (message == "orgs") return {"#INFO|orgs" + (orgs.empty() ? "" : "|" + orgs)};
  if (message == "zevrooms") return {"#INFO|zevrooms" + (zevrooms.empty() ? "" : "|" + zevrooms)};
  return {"#INFO|users" + (users.empty() ? "" : "|" + users)};
}

}  // namespace zevo::sim
