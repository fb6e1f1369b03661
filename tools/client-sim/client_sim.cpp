// client-sim: a stand-in for the ZEVO client on the launcher's local link.
//
// It connects to the launcher on the loopback interface (retrying while the
// launcher is not listening yet), sends the greeting, answers the launcher's
// requests with "#INFO" lines, appends every line it receives to a file, exits a
// set time after "#ZEVO|quit" (or never) and reconnects when asked. It is also the
// demo bundle's client executable: the launcher starts it with client arguments
// ("-start", "-hide", "server" <host>, "organization" <name>, "zevroom" <name>,
// "-zblFile" <path>, configured options). Of these it uses "-hide", "organization"
// and "zevroom" for its reported location; every other argument is ignored.
//
// Settings, each from (lowest first) the built-in default, the file
// "client-sim.conf" beside the executable (lines NAME=value, '#' comments), the
// environment, and for the first three also the options --port=N, --log=FILE,
// --config=FILE (another settings file, read after the one beside the executable):
//   ZEVO_LINK_PORT               launcher port (55555)
//   ZEVO_SIM_LOG                 file every received line is appended to (none)
//   ZEVO_SIM_ARGS_FILE           file the client arguments are written to at start, each
//                                followed by a NUL byte; replaced whole, never seen half written (none)
//   ZEVO_SIM_QUIT_DELAY_MS       exit this long after "#ZEVO|quit"; "never" ignores it (200)
//   ZEVO_SIM_CONNECT_TIMEOUT_MS  keep trying to connect this long, every 100 ms (30000)
//   ZEVO_SIM_RECONNECT           1: connect again whenever the connection ends (0)
//   ZEVO_SIM_HOST                address to connect to (127.0.0.1)
//   ZEVO_SIM_GREETING            the greeting line (ZEVO-CLIENT-HELLO)
//   ZEVO_SIM_VERSION             version in "#INFO|version|ZEVO <version> (client-sim)" (1.0.0)
//   ZEVO_SIM_HIDDEN              1: report itself hidden (also set by "-hide")
//   ZEVO_SIM_ORG, ZEVO_SIM_ZEVROOM  location in "#INFO|currentLoc|..." (Demo Org, Lobby)
//   ZEVO_SIM_ORGS, ZEVO_SIM_ZEVROOMS, ZEVO_SIM_USERS
//                                the fields of "#INFO|orgs", "#INFO|zevrooms", "#INFO|users",
//                                joined by "|" (a small demo set)
//   ZEVO_SIM_INFO_FILE           a file of "#INFO|<message>|..." lines; a message found there
//                                is answered with its lines instead of the settings above
// Signals: SIGUSR1 drops the connection and connects again; SIGTERM ends it.
// Exit status: 0 after "#ZEVO|quit" or when the connection ends (without
// reconnect), 1 when no connection could be made in time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_config.h"

namespace {

using Clock = std::chrono::steady_clock;
volatile std::sig_atomic_t gReconnectAsked = 0;

void onUsr1(int) { gReconnectAsked = 1; }

int connectOnce(const zevo::sim::SimConfig& cfg) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(cfg.port);
  if (inet_pton(AF_INET, cfg.host.c_str(), &addr.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

int connectWithRetry(const zevo::sim::SimConfig& cfg) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(cfg.connectTimeoutMs);
  for (;;) {
    int fd = connectOnce(cfg);
    if (fd >= 0) return fd;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(cfg.retryIntervalMs));
  }
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += std::size_t(n);
  }
  return true;
}

void note(const std::string& text) { std::fprintf(stderr, "client-sim: %s\n", text.c_str()); }

// Writes the arguments, each followed by NUL, to `path` through a temporary file
// beside it, so a reader sees either no file or the whole list.
void writeArguments(const std::string& path, const std::vector<std::string>& args) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& a : args) out << a << '\0';
    if (!out) {
      note("cannot write the arguments to " + temp);
      return;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) note("cannot rename " + temp + " to " + path);
}

std::string besideExecutable(const char* name) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  zevo::sim::SimConfig cfg;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::string beside = besideExecutable("client-sim.conf"); !beside.empty()) cfg.loadFile(beside);
  for (const std::string& a : args)
    if (a.rfind("--config=", 0) == 0) cfg.loadFile(a.substr(9));
  cfg.loadEnvironment();
  for (const std::string& a : args) {
    if (a.rfind("--port=", 0) == 0) cfg.set("ZEVO_LINK_PORT", a.substr(7));
    if (a.rfind("--log=", 0) == 0) cfg.set("ZEVO_SIM_LOG", a.substr(6));
  }
  cfg.applyArguments(args);
  for (const std::string& p : cfg.problems) note(p);
  if (!cfg.argsFile.empty()) writeArguments(cfg.argsFile, args);

  struct sigaction sa {};
  sa.sa_handler = onUsr1;
  sigaction(SIGUSR1, &sa, nullptr);

  std::ofstream received;
  if (!cfg.receivedLog.empty()) received.open(cfg.receivedLog, std::ios::app);

  std::optional<Clock::time_point> quitAt;
  for (;;) {
    int fd = connectWithRetry(cfg);
    if (fd < 0) {
      note("no launcher on port " + std::to_string(cfg.port));
      return 1;
    }
    note("connected to port " + std::to_string(cfg.port));
    bool open = sendAll(fd, cfg.greeting + "\r");
    std::string pending;
    char buf[4096];
    while (open) {
      if (quitAt && Clock::now() >= *quitAt) {
        close(fd);
        note("quitting");
        return 0;
      }
      if (gReconnectAsked) {
        gReconnectAsked = 0;
        note("dropping the connection to reconnect");
        break;
      }
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, 20);
      if (ready <= 0) continue;  // timeout or EINTR
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        open = false;
        break;
      }
      pending.append(buf, std::size_t(n));
      std::size_t cr;
      while ((cr = pending.find('\r')) != std::string::npos) {
        std::string line = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        if (!line.empty() && line[0] == '\n') line.erase(0, 1);  // the LF of a CR LF
        if (received) received << line << '\n' << std::flush;
        if (line == "#ZEVO|quit") {
          if (cfg.quitDelayMs && !quitAt) quitAt = Clock::now() + std::chrono::milliseconds(*cfg.quitDelayMs);
          continue;
        }
        for (const std::string& reply : cfg.answer(line))
          if (!sendAll(fd, reply + "\r")) open = false;
      }
    }
    close(fd);
    if (!open && !cfg.reconnect) {
      note("the launcher closed the connection");
      if (!quitAt) return 0;
      std::this_thread::sleep_until(*quitAt);
      return 0;
    }
  }
}
