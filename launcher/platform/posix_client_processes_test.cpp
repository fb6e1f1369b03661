// PosixClientProcesses' own work (the client-control functions it calls have
// their tests in zevolib/): starting a stand-alone program detached.
#include "launcher/platform/posix_client_processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"
#include "zevolib/bundle_ids.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

TEST(PosixClientProcesses, StartsAStandAloneProgramDetachedWithItsArguments) {
  testing::TempDir temp("zevo-detached");
  const fs::path dir = temp.path();
  const fs::path out = dir / "out";
  PosixClientProcesses processes("test.zevo.detached.launcher");
  // The shell takes the argument after the script as $0, here the output path, and the rest as $@.
  // So printf writes "two words||": a bar after each argument shows that the space did not split
  // the first and that the empty second one arrived. The script fills a .tmp file and renames it
  // last, so the output path appears only with its content complete.
  ASSERT_TRUE(processes.startDetached(
      "/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0.tmp\" && ps -o sid= -p $$ >> \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                  out.string(), "two words", ""},
      -1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // startDetached gives back no handle to wait on, so the test polls for the file. Past the
  // deadline the read below yields no text and the assertion fails.
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  const std::string got = text.str();
  ASSERT_TRUE(got.starts_with("two words||")) << got;
  // Its own session: the session id is not ours.
  EXPECT_NE(std::stol(got.substr(std::string("two words||").size())), long(getsid(0))) << got;

  EXPECT_FALSE(processes.startDetached((dir / "missing").string(), {}, -1));
}

TEST(PosixClientProcesses, NoClientRunningGivesNoPid) {
  // The process id in the name keeps test runs side by side from sharing a client id.
  zevolib::setBundleIdsForTesting("test.zevo.nobody." + std::to_string(getpid()), "test.zevo.nobody.launcher");
  PosixClientProcesses processes("test.zevo.nobody.launcher");
  EXPECT_FALSE(processes.clientRunning());
  EXPECT_EQ(processes.runningClientPid(), 0);
  zevolib::setBundleIdsForTesting("", "");
}

}  // namespace
}  // namespace zevo
