#pragma once
// SimConfig: the stand-in client's settings and its answers to the launcher's
// requests. Settings come, lowest first, from the built-in defaults, the file
// "client-sim.conf" beside the executable, the environment, and the client
// arguments the launcher passes ("-hide", "organization" <name>, "zevroom" <name>;
// every other argument is ignored). See client_sim.cpp for the list of settings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zevo::sim {

struct SimConfig {
  std::uint16_t port = 55555;
  std::string host = "127.0.0.1";
  std::string greeting = "ZEVO-CLIENT-HELLO";
  std::string receivedLog;             // file every received line is appended to; empty: none
  std::string argsFile;                // file the command line is written to at start; empty: none
  std::optional<int> quitDelayMs = 200;  // nothing: never exit on "#ZEVO|quit"
  int connectTimeoutMs = 30000;        // how long to keep trying to connect
  int retryIntervalMs = 100;
  bool reconnect = false;              // connect again when the connection ends
  bool hidden = false;
  std::string version = "1.0.0";
  std::string organization = "Demo Org";
  std::string zevroom = "Lobby";
  std::string orgs = "Demo Org#Active|Acme|Initech";
  std::string zevrooms = "Lobby#Active-1|Design Review *|Standup#Recent|Cafe";
  std::string users = "Ada#Available|Bob#Away|Cy#In the Lobby|Dee#Busy, Idle";
  // "#INFO" lines from the info file, by message name ("version", "currentLoc" ...).
  std::map<std::string, std::vector<std::string>> infoLines;
  std::vector<std::string> problems;  // settings that could not be used

  // Applies one setting by its name (the environment variable's name).
  void set(const std::string& name, const std::string& value);
  // Reads "NAME=value" lines ('#' starts a comment line); a missing file is fine.
  void loadFile(const std::string& path);
  void loadEnvironment();
  void applyArguments(const std::vector<std::string>& args);
  // Reads an info file: lines "#INFO|<message>|fields...".
  void loadInfoFile(const std::string& path);

  // The "#INFO" lines that answer a "#REQ|<what>" line, or empty when the request
  // is not one the client answers.
  std::vector<std::string> answer(const std::string& request) const;
};

}  // namespace zevo::sim
