/*
 * Tests the hand-over across real Unix sockets in a temporary directory, with the run loop on a
 * virtual clock so that the time-out is stepped through without waiting. One fixture supplies the
 * directory, the socket path and a recording log; a second adds a first instance that already
 * serves, to which raw sockets write chosen bytes. A connection waits in the listen queue until it
 * is accepted, so senders can run on the test's own thread before the loop is served. The
 * remaining cases cover where the socket lives and what acquire() accepts there.
 */
#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "launcher/platform/posix_run_loop.h"
#include "launcher/ui/testing/recording_log.h"
#include "testing/temp_dir.h"
#include "zevolib/zevo_ids.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // acquire() refuses a directory that others can enter, so the temporary one is first narrowed to
  // its owner.
  void SetUp() override { fs::permissions(dir, fs::perms::owner_all); }
  testing::TempDir temp{"zevo-single"};
  // The members build on each other in this order: the directory comes from `temp` and the socket
  // path from the directory.
  fs::path dir = temp.path();
  std::string socketPath = (dir / "launcher.sock").string();
  testing::RecordingLog log;
};

TEST_F(SingleInstanceTest, SecondInstancesHandTheirRequestsToTheFirst) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  SingleInstance first(socketPath);
  std::string error;
  ASSERT_EQ(first.acquire({}, &error), SingleInstance::Outcome::kFirst) << error;
  std::vector<std::vector<DesktopRequest>> received;
  first.serve(loop, log, [&](const std::vector<DesktopRequest>& r) { received.push_back(r); });

  // The path holds a bar and a newline to show that neither is taken for a separator in the
  // message.
  const std::vector<DesktopRequest> requests = {DesktopRequest::openFile("/tmp/odd name|with\nnewline.zbl"),
                                                DesktopRequest::run(DesktopAction::kShowLog)};
  SingleInstance second(socketPath);
  // Returns before the first instance has read anything: the message waits in the socket until the
  // loop runs below.
  EXPECT_EQ(second.acquire(requests, &error), SingleInstance::Outcome::kHandedOver);
  SingleInstance third(socketPath);
  EXPECT_EQ(third.acquire({}, &error), SingleInstance::Outcome::kHandedOver);

  ASSERT_TRUE(loop.runUntil([&] { return received.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(received[0], requests);
  EXPECT_TRUE(received[1].empty()) << "a plain second start";
  EXPECT_TRUE(log.contains("Another launcher handed over /tmp/odd name|with\nnewline.zbl"));
  EXPECT_TRUE(log.contains("Another launcher handed over the action show-log"));
}

// Raw peers on the real socket: what an older launcher sends, what is refused, and
// a peer that never finishes (timed on the virtual clock).
class HandOverPeers : public SingleInstanceTest {
 protected:
  // The base set-up has to come first, because acquire() checks the directory's permissions.
  void SetUp() override {
    SingleInstanceTest::SetUp();
    std::string error;
    ASSERT_EQ(first.acquire({}, &error), SingleInstance::Outcome::kFirst) << error;
    first.serve(loop, log, [&](const std::vector<DesktopRequest>& r) { received.push_back(r); });
  }
  // A connected peer that has sent `bytes` (and closed its end when `close`).
  int peer(const std::string& bytes, bool close = true) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
    if (close) ::close(fd);
    // After a close the number is no longer a usable descriptor; only callers that passed `close`
    // as false may go on with it.
    return fd;
  }
  // Serves the loop (no virtual time passes) until `done`.
  bool serveUntil(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(10)); }
  // Counts log lines by their first word, each comparison adding 0 or 1. The tests wait for this
  // number to rise, since a refusal never reaches `received`.
  size_t refusals() const {
    size_t n = 0;
    for (const auto& l : log.lines) n += l.text.starts_with("Refusing") || l.text.starts_with("Dropping");
    return n;
  }

  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  // Declared after `loop` so that it is destroyed before it: its destructor still removes watches
  // and timers from the loop.
  SingleInstance first{socketPath};
  std::vector<std::vector<DesktopRequest>> received;
};

TEST_F(HandOverPeers, OlderFormatIsServedAndMalformedOnesAreRefusedWithALogLine) {
  // In the older format "Z" followed by a path opens that file, while "S" alone is a plain second
  // start without requests.
  peer("Z/tmp/old.zbl");
  peer("S");
  ASSERT_TRUE(serveUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received[0], std::vector<DesktopRequest>{DesktopRequest::openFile("/tmp/old.zbl")});
  EXPECT_TRUE(received[1].empty());

  // The `s` suffix keeps the zero bytes inside the message; converted from a plain literal, the
  // string would end at the first of them.
  peer("zevo-handover 2\naction\0reboot\0"s);
  ASSERT_TRUE(serveUntil([&] { return refusals() == 1; }));
  EXPECT_TRUE(log.contains("Refusing a malformed launcher hand-over: the unknown action \"reboot\""));
  // Connecting and closing without a byte counts as malformed, not as a plain second start.
  peer("");
  ASSERT_TRUE(serveUntil([&] { return refusals() == 2; }));
  // One byte over the limit, 65537 in all, so the refusal comes from the size check and not from
  // the decoder.
  peer(std::string(64 * 1024 + 1, 'S'));
  ASSERT_TRUE(serveUntil([&] { return refusals() == 3; }));
  EXPECT_TRUE(log.contains("Refusing a launcher hand-over of more than 65536 bytes"));
  EXPECT_EQ(received.size(), 2u) << "nothing refused reaches the launcher";

  // Still serving afterwards.
  SingleInstance later(socketPath);
  std::string error;
  EXPECT_EQ(later.acquire({DesktopRequest::run(DesktopAction::kExit)}, &error), SingleInstance::Outcome::kHandedOver);
  ASSERT_TRUE(serveUntil([&] { return received.size() == 3; }));
}

TEST_F(HandOverPeers, AHandOverNotCompleteInTimeIsDroppedAndOthersGoOn) {
  // The action's name is missing and the connection stays open, so the first instance keeps
  // waiting for the rest.
  int stalled = peer("zevo-handover 2\naction\0"s, /*close=*/false);
  // acceptOne() schedules the time-out, so a timer that is due shows from outside that the
  // connection was accepted.
  ASSERT_TRUE(serveUntil([&] { return loop.nextTimerDue().has_value(); })) << "accepted, time-out running";
  // Stops at 4999 ms, when nothing may be dropped yet; the single millisecond further down reaches
  // the full 5 seconds.
  loop.advanceBy(SingleInstance::kHandOverTimeout - std::chrono::milliseconds(1));
  EXPECT_EQ(refusals(), 0u);
  peer("zevo-handover 2\naction\0show-log\0"s);  // another launcher is not held up
  ASSERT_TRUE(serveUntil([&] { return received.size() == 1; }));

  loop.advanceBy(std::chrono::milliseconds(1));
  EXPECT_TRUE(log.contains("Dropping a launcher hand-over that was not complete within 5 seconds"));
  char c;
  // recv() gives 0 after an orderly close and -1 after a reset; either shows that the other end is
  // gone.
  EXPECT_LE(::recv(stalled, &c, 1, 0), 0) << "its connection was closed";
  ::close(stalled);
  loop.runUntilIdle();
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(HandOverPeers, StoppingDropsHandOversStillArriving) {
  int stalled = peer("zevo-handover 2\n", /*close=*/false);
  ASSERT_TRUE(serveUntil([&] { return loop.nextTimerDue().has_value(); }));
  // Runs every waiting peer through finish() without a message, which cancels its timer and closes
  // its connection.
  first.stopServing();
  EXPECT_FALSE(loop.nextTimerDue().has_value()) << "its time-out went with it";
  char c;
  EXPECT_LE(::recv(stalled, &c, 1, 0), 0) << "closed";
  ::close(stalled);
}

TEST_F(SingleInstanceTest, SocketLeftByADeadLauncherIsTakenOver) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);  // bound, never listened: what a crashed launcher leaves behind
  // Connecting to a bound socket that nobody listens on is refused, upon which acquire() removes
  // the file and binds its own.
  SingleInstance instance(socketPath);
  std::string error;
  EXPECT_EQ(instance.acquire({}, &error), SingleInstance::Outcome::kFirst) << error;
}

TEST_F(SingleInstanceTest, DirectoryOpenToOthersIsRefused) {
  fs::permissions(dir, fs::perms::all);
  SingleInstance instance(socketPath);
  std::string error;
  // The directory is checked before any socket is made, so the launcher neither connects nor
  // listens there.
  EXPECT_EQ(instance.acquire({}, &error), SingleInstance::Outcome::kFailed);
  EXPECT_NE(error.find("unsafe"), std::string::npos) << error;
}

// Without a runtime directory the socket is in the user's cache directory, not
// under the shared temporary directory, where another user could make
// "zevo-launcher-<uid>" first and so stop this user's launchers finding each other.
TEST_F(SingleInstanceTest, WithoutARuntimeDirectoryTheSocketIsInTheUsersCache) {
  struct Env {
    const char* name;
    // Empty optional means the variable was not set, which the restoring loop at the end keeps
    // apart from one set to an empty string.
    std::optional<std::string> saved;
  } saved[] = {{"XDG_RUNTIME_DIR", {}}, {"XDG_CACHE_HOME", {}}, {"HOME", {}}, {"TMPDIR", {}}};
  for (Env& e : saved)
    if (const char* v = std::getenv(e.name)) e.saved = v;
  // A directory under TMPDIR named after the user's id and open to everybody: a launcher that
  // chose it would be refused by acquire() and fail the case.
  const fs::path squatted = dir / "tmp" / ("zevo-launcher-" + std::to_string(::geteuid()));
  fs::create_directories(squatted);
  fs::permissions(squatted, fs::perms::all);  // as another user's would be: not ours to trust
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  const std::string name = ZEVO_LAUNCHER_BUNDLE_ID ".sock";

  struct Case {
    const char* name;
    std::optional<std::string> cacheHome;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_CACHE_HOME", (dir / "cache").string(), dir / "cache/zevo-launcher" / name},
      {"~/.cache", std::nullopt, dir / "home/.cache/zevo-launcher" / name},
      {"a relative XDG_CACHE_HOME is not used", "relative", dir / "home/.cache/zevo-launcher" / name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cacheHome)
      ::setenv("XDG_CACHE_HOME", c.cacheHome->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    const std::string path = SingleInstance::defaultSocketPath();
    EXPECT_EQ(path, c.expected.string());
    // Neither the cache nor the home directory exists at first, so acquire() has to create the
    // parents too. The last two cases share one path; that works because `first` removes its
    // socket file at the end of each round.
    SingleInstance first(path);
    std::string error;
    ASSERT_EQ(first.acquire({}, &error), SingleInstance::Outcome::kFirst) << error;
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions(), fs::perms::owner_all);
    SingleInstance second(path);
    EXPECT_EQ(second.acquire({}, &error), SingleInstance::Outcome::kHandedOver) << error;
  }
  for (const Env& e : saved)
    if (e.saved)
      ::setenv(e.name, e.saved->c_str(), 1);
    else
      ::unsetenv(e.name);
}

}  // namespace
}  // namespace zevo
