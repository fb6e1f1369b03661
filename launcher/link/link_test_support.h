#pragma once
// Test support for the client link: a launcher stand-in that records what the link
// hands it, a real log writing to a recorded system log, a virtual-clock loop, and a
// loopback client socket that the test drives byte by byte.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/link/zevo_link.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_file_system.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/zn_log.h"
#include "testing/loopback_socket.h"

namespace zevo::testing {

struct LinesLog : SystemLog {
  void write(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

struct RecordingHost : ZEVOLinkHost {
  struct Call {
    std::string handler;
    Fields fields;
    bool operator==(const Call&) const = default;
  };
  void ZNCommandHandler_INFO_version(const Fields& f) override { calls.push_back({"version", f}); }
  void ZNCommandHandler_INFO_currentLoc(const Fields& f) override { calls.push_back({"currentLoc", f}); }
  void ZNCommandHandler_INFO_orgs(const Fields& f) override { calls.push_back({"orgs", f}); }
  void ZNCommandHandler_INFO_zevrooms(const Fields& f) override { calls.push_back({"zevrooms", f}); }
  void ZNCommandHandler_INFO_users(const Fields& f) override { calls.push_back({"users", f}); }
  sZEVO& clientState() override { return state; }
  void ZEVODiedStateChanged(bool died) override { diedChanges.push_back(died); }

  std::vector<Call> calls;
  std::vector<bool> diedChanges;
  sZEVO state;
};

inline void PrintTo(const RecordingHost::Call& c, std::ostream* os) {
  *os << c.handler << "(";
  for (const auto& f : c.fields) *os << '"' << f << "\" ";
  *os << ")";
}

// A client end of a loopback connection, non-blocking; reads and writes pump the
// launcher's loop while they wait (real time is bounded, virtual time stays put).
class TestClient {
 public:
  TestClient(PosixRunLoop& loop, std::uint16_t port) : loop_(loop) {
    fd_ = connectToLoopback(port);
    connected_ = fd_ >= 0;
    if (connected_) ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    loop_.runUntilIdle();
  }
  ~TestClient() { close(); }
  bool connected() const { return connected_; }

  void send(const std::string& bytes) {
    std::size_t off = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (off < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n > 0) off += std::size_t(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      loop_.runUntilIdle();
    }
    pump();
  }
  // Lets the launcher serve everything that is in flight.
  void pump() {
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  // Reads until `n` bytes have arrived (or the end, or the real-time limit).
  std::string read(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    loop_.runUntil(
        [&] {
          char buf[65536];
          for (;;) {
            ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
            if (r > 0) got.append(buf, std::size_t(r));
            if (r == 0) eof_ = true;
            if (r <= 0) break;
          }
          return got.size() >= n || eof_;
        },
        limit);
    return got;
  }
  // Everything that arrives within a short real time.
  std::string readAvailable() { return read(SIZE_MAX, std::chrono::milliseconds(50)); }
  // Whether the launcher closed this connection (waiting a little for it).
  bool closedByPeer() {
    read(SIZE_MAX, std::chrono::seconds(5));
    return eof_;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  PosixRunLoop& loop_;
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
};

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : settings_(testSettings()) {
    log_ = std::make_unique<ZNLog>(ui_, syslog_, clock_, files_, "/zevo.log", ZNLog::Hooks{[] { return true; }});
    link_ = std::make_unique<ZEVOLink>(loop_, host_, settings_, *log_);
  }
  ~LinkTest() override {
    link_.reset();
    log_.reset();
  }
  static Settings testSettings() {
    Settings s = Settings::defaults();
    s.linkPort = 0;  // an ephemeral port
    return s;
  }
  std::uint16_t listen() {
    link_->startSocket();
    return link_->boundPort();
  }
  // A client that has passed the handshake (its answer and the two requests read).
  std::unique_ptr<TestClient> establishedClient() {
    auto c = std::make_unique<TestClient>(loop_, link_->boundPort());
    c->send("ZEVO-CLIENT-HELLO\r");
    std::string expected = "ZEVO-LAUNCHER\r#REQ|version\r\n#REQ|location\r\n";
    EXPECT_EQ(c->read(expected.size()), expected);
    return c;
  }
  // System-log lines whose message (after the time stamp, if any) ends with `text`.
  int logged(const std::string& text) const {
    int n = 0;
    for (const auto& line : syslog_.lines)
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++n;
    return n;
  }

  PosixRunLoop loop_{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui_;
  FixedClock clock_;
  MemoryFileSystem files_;
  LinesLog syslog_;
  std::unique_ptr<ZNLog> log_;
  RecordingHost host_;
  Settings settings_;
  std::unique_ptr<ZEVOLink> link_;
};

}  // namespace zevo::testing
