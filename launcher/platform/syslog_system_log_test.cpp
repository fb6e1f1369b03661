/*
 * Runs the log against a real descriptor, reads the echo back from a temporary file and compares
 * it with what many threads wrote. A second case checks the options that forLauncher() picks.
 */
#include "launcher/platform/syslog_system_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zevo {
namespace {

// An unlinked temporary file to echo into, and its content.
struct EchoFile {
  int fd = -1;
  EchoFile() {
    char tmpl[] = "/tmp/zevo-echo-XXXXXX";
    // mkstemp() fills in the name in place, so the template is a writable array. After the unlink
    // the file lives on through `fd` alone.
    fd = ::mkstemp(tmpl);
    ::unlink(tmpl);
  }
  ~EchoFile() { ::close(fd); }
  std::string content() const {
    std::string out;
    char buf[4096];
    off_t off = 0;
    // pread() takes its own offset, so reading from 0 does not move the position the log writes
    // at.
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, off)) > 0; off += n) out.append(buf, n);
    return out;
  }
};

TEST(SyslogSystemLog, EchoesEachLineWholeAndLiterallyEvenFromManyThreads) {
  EchoFile echo;
  ASSERT_GE(echo.fd, 0);
  {
    SyslogSystemLog log({.toSyslog = true, .echoFd = echo.fd});
    log.write("%s %d %n are data, not a format");
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i)
          log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " é");
      });
    }
    // The threads use `log` by reference, so they must end before it leaves this scope.
    for (auto& th : threads) th.join();
  }
  std::istringstream in(echo.content());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "%s %d %n are data, not a format");
  // Threads interleave their lines in any order, hence a set. All 8 x 200 = 1600 texts differ, so
  // a lost line leaves fewer.
  std::set<std::string> seen;
  while (std::getline(in, line)) seen.insert(line);
  EXPECT_EQ(seen.size(), 8u * 200u);
  EXPECT_EQ(seen.count("thread 7 line 199 é"), 1u);
}

TEST(SyslogSystemLog, TheLauncherEchoesToStandardErrorWhenHeadlessOrOnATerminal) {
  EXPECT_EQ(SyslogSystemLog::forLauncher(true).echoFd, STDERR_FILENO);
  EXPECT_EQ(SyslogSystemLog::forLauncher(false).echoFd,
            ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1);
  EXPECT_TRUE(SyslogSystemLog::forLauncher(false).toSyslog);
}

}  // namespace
}  // namespace zevo
