// The client launcher's rules on fake client processes: what the client is started
// with in each situation, a running client being restored instead, the restore
// state, the restart and quit outcomes, the orientation buttons and the versions.
// Commands to the client are read from a link with no socket behind it.
#include "launcher/client/client_launcher.h"

#include <gtest/gtest.h>

#include "launcher/client/client_quit.h"
#include "launcher/client/versions.h"
#include "launcher/config/zevo_config.h"
#include "launcher/config/zevo_state.h"
#include "launcher/link/link_test_support.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/ui/testing/recording_log.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace {

using Args = std::vector<std::string>;

// Each test drives a real ClientLauncher, ClientQuit and ZEVOLink over fake processes, UI and log,
// so a result is read from processes.launches, ui.messageBoxes, the log or the link's output
// queue. Members are initialised in the order declared, so whatever a constructor takes by
// reference stands above it and client comes last.
class ClientLauncherTest : public ::testing::Test {
 protected:
  ClientLauncherTest() {
    processes.clientBundle = app.string();
    writeConfig("ZEVO Room");
    config.refresh();
  }

  // Replaces the whole conf file but leaves config as it was; the new values count only after a
  // refresh, by the test or by the code under test.
  void writeConfig(const std::string& zevroom, const std::string& options = "-a -b") {
    writeFile(app / "Contents/Resources/ZEVO.conf", "[Launch]\nserver=srv.example\norganization=Conf Org\nzevroom=" +
                                                        zevroom + "\noptions=" + options + "\n\n[Launcher]\ndebug=True\n");
  }
  // A client past its handshake, as far as the link can tell.
  void linkClient() {
    link.ZEVODiedStateChange(true);
    link.openStreamsWithoutSocketForTesting();
    link.received("ZEVO-CLIENT-HELLO\r");
    // A failed ASSERT leaves only this helper, not the calling test, and sentBefore would then
    // keep its old value.
    ASSERT_FALSE(link.ZEVODied());
    // Marks the end of what the handshake queued. The tests never empty the queue, so sent() keeps
    // growing and later expectations repeat the earlier lines.
    sentBefore = link.queuedOutputForTesting().size();
  }
  // The lines sent to the client since it linked.
  std::string sent() const { return link.queuedOutputForTesting().substr(sentBefore); }
  bool logged(const std::string& text) const { return log.contains(text); }

  TempDir root{"zevo-client"};
  std::filesystem::path app = root / "ZEVO.app";
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  RecordingLog log;
  PosixFileSystem files;
  FakeClientProcesses processes;
  RecordingHost host;
  Settings settings = Settings::defaults();
  ZEVOLink link{loop, host, settings, log};
  sZEVOConfig config{log, files, processes};
  sZEVO state;
  ClientQuit quit{loop, link, processes, ui};
  int orientationPrompts = 0;
  int launcherExits = 0;
  std::vector<bool> restoreCalls;  // restoreLaunch of each call of the launcher's restoreZEVOAutoLaunch
  std::size_t sentBefore = 0;
  // The first hook names client inside client's own initialiser, which works because the body runs
  // only once an entry is used. Tests that call openOrRestore directly bypass it and add nothing
  // to restoreCalls.
  ClientLauncher client{processes, link, quit, config, state, ui, log,
                        ClientLauncher::Hooks{
                            [this](bool a, bool r, bool o, const std::optional<std::string>& z) {
                              restoreCalls.push_back(r);
                              client.openOrRestore(a, r, o, z);  // no update check here
                            },
                            [this] { ++orientationPrompts; }, [this] { ++launcherExits; }}};
};

// ---- what the client is started with

struct StartCase {
  const char* name;
  const char* zevroom;  // configured zevroom ("ZEVO Orientation": not certified)
  std::optional<std::string> postUpdateArg;
  bool autoLaunch, restore, goOrientation;
  std::optional<std::string> zbl;
  std::optional<Args> expected;  // nothing: the client is not started
};

TEST_F(ClientLauncherTest, WhatTheClientIsStartedWithBySituation) {
  // This local hides the fixture's config, hence this->config further down. It is the full line of
  // a normal visible start: options, then server, organisation and zevroom from the conf file.
  const Args config = {"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom", "ZEVO Room"};
  auto plus = [](Args a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  // The base for restores that launch without a link file: organisation and zevroom are taken from
  // the restore state, not from the conf file, so Conf Org is absent. Running|Hidden|Acme Inc adds
  // organisation Acme Inc and -hide; a state of two fields names neither.
  const Args optionsAndServer = {"-start", "-a", "-b", "server", "srv.example"};
  // The rows also pin which rule wins. The zbl row sets autoLaunch and restore yet gets no -hide,
  // since the file is looked at first. The uncertified row with running|visible|Acme|Room 7 still
  // starts, because only a state beginning with stopped leads a restore to the prompt.
  const std::vector<StartCase> cases = {
      {"automatic start-up: hidden", "ZEVO Room", std::nullopt, true, false, false, std::nullopt, plus(config, {"-hide"})},
      {"start-up with -noauto, or the open entry: visible", "ZEVO Room", std::nullopt, false, false, false, std::nullopt, config},
      {"not certified: orientation prompt", "ZEVO Orientation", std::nullopt, true, false, false, std::nullopt, std::nullopt},
      {"not certified but sent on by the prompt", "ZEVO Orientation", std::nullopt, false, false, true, std::nullopt,
       Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom", "ZEVO Orientation"}},
      {"zbl file: nothing else", "ZEVO Room", std::nullopt, true, true, false, "/tmp/meet me.zbl",
       Args{"-start", "-zblFile", "/tmp/meet me.zbl"}},
      {"after an update, stopped|auto: hidden", "ZEVO Room", "stopped|auto", false, true, false, std::nullopt,
       plus(optionsAndServer, {"-hide"})},
      {"after an update, STOPPED|NOAUTO: visible", "ZEVO Room", "STOPPED|NOAUTO", false, true, false, std::nullopt,
       optionsAndServer},
      {"after an update, stopped and not certified: orientation prompt", "ZEVO Orientation", "stopped|auto", false, true,
       false, std::nullopt, std::nullopt},
      {"restore of three fields", "ZEVO Room", "Running|Hidden|Acme Inc", false, true, false, std::nullopt,
       plus(optionsAndServer, {"organization", "Acme Inc", "-hide"})},
      {"restore of four fields, uncertified", "ZEVO Orientation", "running|visible|Acme|Room 7", false, true, false,
       std::nullopt, plus(optionsAndServer, {"organization", "Acme", "zevroom", "Room 7"})},
      {"restore without a state", "ZEVO Room", std::nullopt, false, true, false, std::nullopt, optionsAndServer},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Certification follows the configured zevroom, so each row writes its own file and rereads
    // it; otherwise a restore could be judged by the row before.
    writeConfig(c.zevroom);
    this->config.refresh();  // as a new launcher's start leaves it
    processes.running = false;
    // One fixture serves all rows, so a launch or log line left over from one could satisfy the
    // checks of the next.
    processes.launches.clear();
    log.lines.clear();
    orientationPrompts = 0;
    client.setPostUpdateArg(c.postUpdateArg);
    client.openOrRestore(c.autoLaunch, c.restore, c.goOrientation, c.zbl);
    if (c.expected) {
      ASSERT_EQ(processes.launches.size(), 1u);
      EXPECT_EQ(processes.launches[0], *c.expected);
      EXPECT_TRUE(logged("zevolib_launch_zevo_app: (\"-start\""));
    } else {
      EXPECT_TRUE(processes.launches.empty());
      EXPECT_EQ(orientationPrompts, 1);
      EXPECT_TRUE(logged("Showing Orientation splash"));
    }
    if (!c.restore && !c.zbl) {  // a normal open says what it read
      EXPECT_TRUE(logged(std::string("self.ZEVOConfig.zevroom: ") + c.zevroom));
      // The std::string makes this a comparison of text; two const char pointers would be compared
      // by address.
      EXPECT_TRUE(logged(std::string("Certification: ") + (c.zevroom == std::string("ZEVO Orientation") ? "No" : "Yes")));
    }
    EXPECT_TRUE(ui.messageBoxes.empty());
  }
}

// Options are split at each single space: "-x  -y" gives -x, an empty argument and -y, and the
// empty one is passed on. No refresh follows writeConfig, so this also shows that opening rereads
// the file.
TEST_F(ClientLauncherTest, TwoSpacesInTheOptionsGiveAnEmptyArgument) {
  writeConfig("ZEVO Room", "-x  -y");
  client.mnuOpenZEVO_Click();
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (Args{"-start", "-x", "", "-y", "server", "srv.example", "organization",
                                         "Conf Org", "zevroom", "ZEVO Room"}));
  EXPECT_EQ(restoreCalls, std::vector<bool>{false}) << "the open entry goes through the update check";
}

// ---- a running client

TEST_F(ClientLauncherTest, ARunningClientIsRestoredOrLoadedInsteadOfStarted) {
  // Running and linked are separate facts: processes decides between starting and commanding,
  // while the link must be up for a command to get through.
  processes.running = true;
  linkClient();

  client.mnuOpenZEVO_Click();
  EXPECT_EQ(sent(), "#ZEVO|restore\r\n");
  EXPECT_TRUE(logged("Restoring ZEVO normally"));
  client.openOrRestore(false, false, false, std::string("/tmp/a.zbl"));
  EXPECT_EQ(sent(), "#ZEVO|restore\r\n#ZEVO|load|/tmp/a.zbl\r\n");
  EXPECT_TRUE(ui.messageBoxes.empty());

  // An automatic start that finds a client already running shows the message, yet still sends the
  // restore, as the third command in the last list confirms.
  client.openOrRestore(true, false, false, std::nullopt);
  EXPECT_EQ(ui.messageBoxes, Args{"Oh dear - looks like something went wrong with ZEVO. You might have to reboot to get "
                                  "it running again. Sorry!"});
  EXPECT_TRUE(logged("Restoring ZEVO abnormally :)"));

  client.setPostUpdateArg("running|visible");
  client.openOrRestore(false, true, false, std::nullopt);
  EXPECT_EQ(sent(), "#ZEVO|restore\r\n#ZEVO|load|/tmp/a.zbl\r\n#ZEVO|restore\r\n#ZEVO|restore\r\n");
  EXPECT_TRUE(processes.launches.empty()) << "a running client must not be started again";
}

// A client that runs but has not linked yet (just started): what the openings
// send it waits for its link. An automatic start that finds a client the launcher
// has started itself leaves it as it is (no box, nothing sent); one that finds
// somebody else's client shows the box. Starting a new client drops what was kept
// for the one before.
TEST_F(ClientLauncherTest, OpeningsOfAClientNotLinkedYetWaitForItsLink) {
  link.ZEVODiedStateChange(true);  // as after the start: no link yet
  client.openOrRestore(false, false, false, std::string("/tmp/a.zbl"));
  ASSERT_EQ(processes.launches.size(), 1u);
  client.openOrRestore(true, false, false, std::nullopt);
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(logged("ZEVO has been started by the launcher already"));
  EXPECT_EQ(link.commandsKeptForLink(), 0u);
  client.mnuOpenZEVO_Click();
  client.openOrRestore(false, false, false, std::string("/tmp/b.zbl"));
  EXPECT_EQ(processes.launches.size(), 1u);
  link.openStreamsWithoutSocketForTesting();
  link.received("ZEVO-CLIENT-HELLO\r");
  EXPECT_EQ(link.queuedOutputForTesting(),
            "ZEVO-LAUNCHER\r#REQ|version\r\n#REQ|location\r\n#ZEVO|restore\r\n#ZEVO|load|/tmp/b.zbl\r\n");

  link.closeStreams();
  processes.running = true;
  processes.launched = false;  // a client the launcher did not start
  client.openOrRestore(true, false, false, std::nullopt);
  EXPECT_EQ(ui.messageBoxes, Args{"Oh dear - looks like something went wrong with ZEVO. You might have to reboot to get "
                                  "it running again. Sorry!"});
  EXPECT_EQ(link.commandsKeptForLink(), 1u);
  processes.running = false;
  client.mnuOpenZEVO_Click();
  ASSERT_EQ(processes.launches.size(), 2u);
  EXPECT_EQ(link.commandsKeptForLink(), 0u) << "the new client has its command line";
}

// auto or noauto appears only while the client is stopped; once it runs, the state comes from the
// reported fields instead.
TEST_F(ClientLauncherTest, RestoreStateFollowsTheClientAndItsReport) {
  client.setAutoLaunch(true);
  EXPECT_EQ(client.genRestoreState(), "stopped|auto");
  client.setAutoLaunch(false);
  EXPECT_EQ(client.genRestoreState(), "stopped|noauto");

  processes.running = true;
  state.Hidden = true;
  state.ActiveOrg = "Acme";
  // Lobby is the one zevroom name left out, so the state ends after the organisation.
  state.ActiveZevroom = "Lobby";
  EXPECT_EQ(client.genRestoreState(), "running|hidden|Acme");
  state.ActiveZevroom = "Room 7";
  EXPECT_EQ(client.genRestoreState(), "running|hidden|Acme|Room 7");
  // The link gone: the record holds no location any more.
  state.ActiveOrg.reset();
  state.ActiveZevroom.reset();
  state.Hidden = false;
  EXPECT_EQ(client.genRestoreState(), "running|visible");
}

// ---- restart and quit

TEST_F(ClientLauncherTest, RestartWhoseQuitIsRefusedShowsWhyAndEndsTheLauncher) {
  // The fake client keeps running and refuses the forced quit, so the quit fails whether or not
  // the client was asked first. The launcher then ends without a restore: neither the hook nor a
  // launch may happen.
  processes.running = true;
  processes.forceQuitAccepted = false;
  client.mnuRestartZEVO_Click();
  EXPECT_EQ(ui.messageBoxes, Args{"Sorry, it wasn't possible to restart ZEVO. You may have to reboot your computer to get "
                                  "ZEVO running again. Sorry for the inconvenience :("});
  EXPECT_TRUE(logged("  Failed to restart ZEVO - exiting Launcher"));
  EXPECT_EQ(launcherExits, 1);
  EXPECT_TRUE(processes.launches.empty());
  EXPECT_TRUE(restoreCalls.empty());
}

// The state taken before the quit is running|visible|Acme, which is why the new command line names
// Acme instead of Conf Org and has no zevroom.
TEST_F(ClientLauncherTest, RestartOfALinkedClientAsksItToQuitThenRestores) {
  processes.running = true;
  linkClient();
  state.ActiveOrg = "Acme";
  client.mnuRestartZEVO_Click();  // the fake never quits by itself: forced after ten polls
  EXPECT_EQ(sent(), "#ZEVO|quit\r\n");
  EXPECT_EQ(processes.forceQuits, 1);
  EXPECT_EQ(restoreCalls, std::vector<bool>{true});
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Acme"}));
}

// Both calls fail; the single box at the end shows that the first one, without a message, stayed
// silent.
TEST_F(ClientLauncherTest, ARefusedForcedQuitShowsTheMessageOnlyWhenGiven) {
  processes.running = true;
  processes.forceQuitAccepted = false;
  EXPECT_FALSE(quit.ZEVOAppExit(std::nullopt));
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_FALSE(quit.ZEVOAppExit(std::string("could not quit")));
  EXPECT_EQ(ui.messageBoxes, Args{"could not quit"});
}

// ---- the orientation prompt's buttons

TEST_F(ClientLauncherTest, OrientationButtonsTeleportOrRestoreVisible) {
  // Only the link is set up and processes.running stays false. The teleport needs just the link,
  // while takeTheRisk finds no process and so starts the client.
  linkClient();
  client.gotoOrientation();
  EXPECT_EQ(sent(), "#ZEVO|teleport|<vsx version=\"1.0\"><payload><![CDATA[<vrl><forum>ZEVO_Orientation</forum></vrl>]]>"
                    "</payload></vsx>\r\n");
  client.takeTheRisk();
  EXPECT_EQ(client.postUpdateArg(), "running|visible");
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (Args{"-start", "-a", "-b", "server", "srv.example"}));
}

// ---- versions

TEST_F(ClientLauncherTest, VersionsComeFromTheBundlesInfoStrings) {
  Versions versions(processes, log);
  // The number parts are read as integers, so 02 comes out as 2.
  processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.02.3.image";
  processes.infoStrings[{*processes.launcherBundle, "CFBundleVersion"}] = "2.5.1";
  processes.infoStrings[{*processes.launcherBundle, "CFBundleShortVersionString"}] = "2.5";
  EXPECT_EQ(versions.ZEVOImageVersion(), "1.2.3");
  EXPECT_EQ(versions.launcherVersion(), "2.5.1");
  EXPECT_EQ(versions.launcherShortVersion(), "2.5");
  // Drops the strings but keeps the bundle paths, so the missing value itself is tested; the log
  // writes it as (null).
  processes.infoStrings.clear();
  EXPECT_EQ(versions.ZEVOImageVersion(), "");
  EXPECT_TRUE(logged("No ZEVO version in the image name (null)"));
  EXPECT_EQ(versions.launcherVersion(), "");
  EXPECT_EQ(versions.launcherShortVersion(), "");
}

}  // namespace
}  // namespace zevo::testing
