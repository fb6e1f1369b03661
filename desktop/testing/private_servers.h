#pragma once
// Private servers for the tray tests, each a real process ended with the object:
// PrivateSessionBus, a D-Bus session bus (dbus-daemon with a configuration of its
// own, listening on a socket in a private directory), and PrivateXServer, an X
// server (Xvfb on a display it picks itself). `address()` / `display()` are empty
// when the program is not installed or does not come up; tests then skip.

#include <sys/types.h>

#include <string>

#include "testing/temp_dir.h"

namespace zevo::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // "unix:path=...", or empty.
  const std::string& address() const { return address_; }

 private:
  TempDir dir_{"zevo-bus"};
  pid_t pid_ = -1;
  std::string address_;
};

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", or empty.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace zevo::testing
