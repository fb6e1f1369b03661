// Real launcher processes (headless) in a client bundle of this test's own, with
// the stand-in client as the bundle's program (see desktop/testing/
// launcher_processes.h): files opened through the desktop and the desktop's
// actions, given to a first launcher and handed over by a second one.
#include "desktop/testing/launcher_processes.h"

namespace zevo::testing {
namespace {

// The first launcher opens the file through application:openFile: (the client
// gets "-zblFile" and the path only) and makes no opening of its own: one client,
// no "something went wrong" box. Second launchers
// hand over their files, relative paths made absolute, and the running client
// is sent "#ZEVO|load"; one that cannot be opened is logged and loads nothing.
TEST_F(LauncherProcesses, OpenedFilesStartTheClientOrAreLoadedIntoIt) {
  pid_t first = spawn({"--open-file", zbl.string()}, firstErr());
  EXPECT_EQ(clientArgs(), (Args{"-start", "-zblFile", zbl.string()}));
  ASSERT_TRUE(clientReceived("#REQ|version")) << readFile(firstErr());
  EXPECT_EQ(readFile(firstErr()).find("Oh dear"), std::string::npos) << readFile(firstErr());
  EXPECT_EQ(count(readFile(firstErr()), "zevolib_launch_zevo_app: "), 1u) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "\\- Starting with -noauto"));
  fs::remove(argsFile());

  writeFile(root / "second.zbl", "another link\n");
  EXPECT_EQ(run({"--open-file", "second.zbl"}, root / "second.err"), 0);
  EXPECT_NE(readFile(root / "second.err").find("already running"), std::string::npos);
  EXPECT_TRUE(clientReceived("#ZEVO|load|" + (root / "second.zbl").string()));
  EXPECT_EQ(run({"-zbl", zbl.string()}, root / "third.err"), 0) << "the launcher's own -zbl is handed over too";
  EXPECT_TRUE(clientReceived("#ZEVO|load|" + zbl.string()));

  EXPECT_EQ(run({"--open-file", (root / "missing.zbl").string()}, root / "fourth.err"), 0);
  EXPECT_TRUE(said(firstErr(), "Not opening " + (root / "missing.zbl").string() +
                                   ": it is not a readable regular file (No such file or directory)"));
  EXPECT_EQ(run({"--open-file", root.str()}, root / "fifth.err"), 0);
  EXPECT_TRUE(said(firstErr(), "Not opening " + root.str() + ": it is not a readable regular file (a directory)"));
  EXPECT_EQ(count(receivedText(), "#ZEVO|load|"), 2u);
  EXPECT_FALSE(fs::exists(argsFile())) << "no client was started";

  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_FALSE(fs::exists(socket()));
}

// Each desktop action runs its status-menu entry in the running launcher.
TEST_F(LauncherProcesses, ActionsRunTheStatusMenusEntriesInTheRunningLauncher) {
  pid_t first = firstLauncherWithLinkedClient({"-nonag"});
  ASSERT_EQ(clients().size(), 1u);

  EXPECT_EQ(run({"--action", "show-log"}, root / "show.err"), 0);
  EXPECT_TRUE(said(firstErr(), "[log window]"));
  EXPECT_TRUE(said(firstErr(), "Desktop action show-log"));

  EXPECT_EQ(run({"--action", "open-zevo"}, root / "open.err"), 0);
  EXPECT_TRUE(clientReceived("#ZEVO|restore")) << "the open entry restores a running client";

  const pid_t before = clients().front();
  EXPECT_EQ(run({"--action", "restart-zevo"}, root / "restart.err"), 0);
  EXPECT_TRUE(clientReceived("#ZEVO|quit"));
  Args restarted = clientArgs();
  ASSERT_FALSE(restarted.empty());
  EXPECT_EQ(restarted.front(), "-start");
  EXPECT_EQ(restarted.back(), "-hide") << "restored as it was: hidden";
  ASSERT_TRUE(waitReal([&] { return clients().size() == 1 && clients().front() != before; }));
  ASSERT_TRUE(clientReceived("#REQ|version", 2)) << "the new client linked";

  EXPECT_EQ(run({"--action", "exit"}, root / "exit.err"), 0);
  int status = 0;
  ASSERT_TRUE(ended(first, &status)) << "exit ends the launcher";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(clientReceived("#ZEVO|quit", 2));
  EXPECT_TRUE(waitReal([&] { return clients().empty(); })) << "and its client";
  EXPECT_EQ(readFile(firstErr()).find("Sure you want to exit"), std::string::npos) << "not asked again";
  EXPECT_FALSE(fs::exists(socket()));
}

// With no launcher running: exit ends at once and starts nothing; a file that
// cannot be opened is logged and starts nothing; open-zevo starts the launcher
// and a visible client; show-log starts it as usual and shows the log.
TEST_F(LauncherProcesses, WithNoLauncherRunning) {
  EXPECT_EQ(run({"--action", "exit"}, root / "exit.err"), 0);
  EXPECT_NE(readFile(root / "exit.err").find("not running: nothing to exit"), std::string::npos);

  EXPECT_EQ(run({"--open-file", (root / "missing.zbl").string()}, root / "missing.err"), 0);
  const std::string refusal = "Not opening " + (root / "missing.zbl").string();
  EXPECT_NE(readFile(root / "missing.err").find(refusal), std::string::npos);
  EXPECT_NE(readFile(logFile()).find(refusal), std::string::npos) << "in the launcher's log";
  EXPECT_FALSE(fs::exists(argsFile())) << "nothing started a client";
  EXPECT_FALSE(fs::exists(socket()));

  pid_t first = spawn({"--action", "open-zevo"}, firstErr());
  EXPECT_EQ(clientArgs(), (Args{"-start", "organization", "Org", "zevroom", "Room"})) << "visible: no -hide";
  ASSERT_TRUE(clientReceived("#REQ|version"));
  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
  killClients();
  fs::remove(argsFile());

  spawn({"--action", "show-log"}, root / "log.err");
  EXPECT_TRUE(said(root / "log.err", "[log window]"));
  EXPECT_EQ(clientArgs().back(), "-hide") << "a normal start: the client starts hidden";
}

// Without a runtime directory the single-instance socket lives in the user's
// cache directory. When that directory cannot be used (here: open to others, as
// one made by someone else would be) the refusal is in the launcher's log, and a
// second launcher, unable to reach the first, does not start beside it.
TEST_F(LauncherProcesses, AnUnusableSingleInstanceDirectoryNeverLetsTwoLaunchersRun) {
  std::erase_if(env, [](const std::string& e) { return e.starts_with("XDG_RUNTIME_DIR="); });
  const fs::path cache = root / "cache";
  env.push_back("XDG_CACHE_HOME=" + cache.string());
  fs::create_directories(cache / "zevo-launcher");
  fs::permissions(cache / "zevo-launcher", fs::perms::all);

  pid_t first = firstLauncherWithLinkedClient({"-nonag"});
  const std::string refusal = "Refusing unsafe directory " + (cache / "zevo-launcher").string();
  EXPECT_NE(readFile(logFile()).find(refusal), std::string::npos) << readFile(logFile());

  EXPECT_EQ(run({"-nonag"}, root / "second.err"), 1) << readFile(root / "second.err");
  EXPECT_NE(readFile(root / "second.err").find("Not starting: the launcher with pid " + std::to_string(first) +
                                               " already runs and listens on 127.0.0.1:"),
            std::string::npos)
      << readFile(root / "second.err");
  EXPECT_EQ(pidsRunning(launcher).size(), 1u);
  EXPECT_FALSE(fs::exists(argsFile())) << "no second client either";

  // Once the directory is the user's own again, the next start finds its place there.
  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
  fs::permissions(cache / "zevo-launcher", fs::perms::owner_all);
  killClients();
  pid_t again = firstLauncherWithLinkedClient({"-nonag"});
  EXPECT_TRUE(waitReal([&] { return fs::exists(cache / "zevo-launcher" / ZEVO_LAUNCHER_BUNDLE_ID ".sock"); }));
  EXPECT_EQ(run({"--action", "show-log"}, root / "third.err"), 0);
  EXPECT_NE(readFile(root / "third.err").find("already running"), std::string::npos);
  kill(again, SIGTERM);
  ASSERT_TRUE(ended(again, &status));
}

}  // namespace
}  // namespace zevo::testing
