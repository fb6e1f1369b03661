/*
 * Starts real server processes for tests and ends them with the object that owns them. Each
 * constructor spawns its program through `start`, then waits until the server proves ready: the
 * bus by its socket file appearing, the X server by writing its display number to a pipe. Only
 * then is the address or display string filled, so an empty one means the server did not come up.
 */
#include "desktop/testing/private_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "testing/files.h"
#include "testing/real_wait.h"

extern char** environ;

namespace zevo::testing {
namespace {

// Starts `args` (a program found on PATH) with standard input and output on
// /dev/null, standard error to `errFile`, and `keepFd` as its descriptor 3.
pid_t start(std::vector<std::string> args, const std::string& errFile, int keepFd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&fa, keepFd, 3);
  std::vector<char*> argv;
  // The pointers lead into `args`, which is this function's own copy and stays unchanged until the
  // spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void stop(pid_t pid) {
  // Needed because `kill` gives such values another meaning: -1 would signal every process the
  // user may signal, and 0 the caller's own group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Reaps the child, so no zombie is left and the server has ended before its owner's members are
  // destroyed.
  waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const std::filesystem::path socket = dir_ / "bus";
  writeFile(dir_ / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                socket.string() +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  // With `--nofork` the daemon remains the process `pid_` names, which `stop` relies on.
  pid_ = start({"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()},
               (dir_ / "dbus-daemon.err").string());
  if (pid_ < 0) return;
  if (waitReal([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10)))
    address_ = "unix:path=" + socket.string();
}

PrivateSessionBus::~PrivateSessionBus() { stop(pid_); }

PrivateXServer::PrivateXServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
               "/dev/null", fds[1]);
  // The server now holds the only write end, so if it exits without writing, `read` sees end of
  // file at once.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads byte by byte up to the newline, waiting at most 10 s for each: "99\n" gives ":99".
  while (pid_ > 0 && poll(&p, 1, 10000) == 1) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { stop(pid_); }

}  // namespace zevo::testing
