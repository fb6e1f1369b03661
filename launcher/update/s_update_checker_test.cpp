// The update check end to end over HTTP: the real libcurl client against the
// stand-in update server (or a bare HTTP server for replies it would never send)
// on 127.0.0.1, the real package directory, and the download queue on the fake
// downloader (nothing is fetched here).
#include "launcher/update/s_update_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/file_digest.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/update_public_key_setting.h"
#include "launcher/ui/testing/recording_log.h"
#include "launcher/update/testing/update_server_files.h"
#include "launcher/update/z_download.h"
#include "testing/loopback_socket.h"
#include "testing/test_http_server.h"
#include "tools/package-signer/signing_key.h"
#include "tools/update-server/loopback_http_server.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingLog;
using Entries = std::vector<ZDownload::Entry>;

// The contents stand for whole packages: the tests put the same text on the server and on disk,
// and take the expected digests from it.
const std::string kApp = "the client package";
const std::string kLauncher = "the launcher package";

// Holds all that one check needs and keeps it across several checks in a test. The log and the
// queue carry over from check to check, so a test with more than one case clears the lines and
// empties the queue itself; the checker and its two records are made anew each time.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // The server has both packages before any manifest names them; a manifest that names a package
  // it lacks gets no md5, as one of the cases below relies on.
  void SetUp() override {
    files.package("ZEVO-1.2.4.zip", kApp);
    files.package("ZEVOLauncher-1.1.0.zip", kLauncher);
  }

  // Runs one check against `server` and waits for its completion.
  void check(const std::string& server, const std::string& appVersion = "1.2.3",
             const std::string& launcherVersion = "1.0.0", sUpdateChecker::Options options = {}) {
    // The checker keeps a reference to the fixture's key, so a test picks the key by assigning to
    // it before the check.
    checker = std::make_unique<sUpdateChecker>(http, loop, log, packages, key, [server] { return server; }, options);
    checker->setDownload(&queue);
    completions = 0;
    checker->checkCurrentAppVersion(appVersion, launcherVersion, [this] { ++completions; });
    // An ASSERT here leaves only this helper; the calling test goes on with its own expectations.
    ASSERT_TRUE(loop.runUntil([&] { return completions > 0; }, 30s)) << "no answer";
    // Runs whatever is still posted, so that a completion called twice would show in the count
    // below.
    loop.runUntilIdle();
    EXPECT_EQ(completions, 1);
  }
  void checkStandIn(const std::string& manifest, tools::UpdateServerBehaviour behaviour = {}) {
    files.offer(manifest);
    // The server is started once per test and then given the behaviour of each later call, so its
    // address and its list of requests carry over from one manifest to the next.
    if (!files.server) files.start(behaviour);
    files.server->setBehaviour(behaviour);
    check(files.server->hostPort());
  }
  // Both accessors refer to the latest checker, so a reference kept from them is no longer valid
  // once check has made another.
  sUpdate& A() { return checker->ZEVOAppUpdate; }
  sUpdate& L() { return checker->ZEVOLauncherUpdate; }
  std::string local(const std::string& name) const { return (files.local() / name).string(); }
  bool logged(const std::string& text) const { return log.contains(text); }
  // The first line that reads exactly `text`, or nothing.
  const RecordingLog::Line* lineReading(const std::string& text) const {
    for (const auto& l : log.lines)
      if (l.text == text) return &l;
    return nullptr;
  }

  // The order of the members matters: the package directory needs files, the queue needs the
  // downloader, the window and the log, and the checker refers to nearly all of them. Members are
  // destroyed in reverse, so the checker goes first and the loop outlives the HTTP client.
  testing::UpdateServerFiles files;
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  CurlHttpClient http;
  RecordingLog log;
  PrivateTemporaryDirectory packages{files.local().string()};
  UpdatePublicKeySetting key;  // none unless a case sets one
  testing::FakeFileDownloader downloader;
  testing::RecordingProgressWindow window;
  ZDownload queue{downloader, window, log};
  std::unique_ptr<sUpdateChecker> checker;
  int completions = 0;
};

// One reply offers both products with different waits, which shows both base URLs and both install
// decisions in a single check. Neither package is on disk, so both end in the queue.
TEST_F(UpdateCheckTest, AnOfferedUpdateIsQueuedFromTheBaseUrlItsWaitCalls) {
  checkStandIn(
      "app          version=1.2.4 package=ZEVO-1.2.4.zip         installIn=600\n"
      "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n");
  const tools::UpdateServer& server = *files.server;
  EXPECT_EQ(A().type, "App");
  EXPECT_EQ(L().type, "Launcher");
  EXPECT_TRUE(A().available);
  // A wait of 600 seconds makes the update available without making it due; the launcher's wait of
  // 0 makes it due at once.
  EXPECT_FALSE(A().shouldInstall);
  EXPECT_FALSE(A().downloaded);
  EXPECT_EQ(A().installIn, 600);
  EXPECT_EQ(A().localPath, local("ZEVO-1.2.4.zip"));
  EXPECT_EQ(A().remoteMD5, md5Hex(kApp));
  EXPECT_FALSE(A().localMD5) << "no file yet";
  EXPECT_TRUE(L().available);
  EXPECT_TRUE(L().shouldInstall);
  // The client comes first because its record is judged first. Its wait of 600 picks the trickle
  // URL, and the launcher's wait of 0 picks the blast URL.
  EXPECT_EQ(queue.dlQueue(), (Entries{{server.trickleURL() + "/ZEVO-1.2.4.zip", local("ZEVO-1.2.4.zip")},
                                      {server.blastURL() + "/ZEVOLauncher-1.1.0.zip", local("ZEVOLauncher-1.1.0.zip")}}));
  EXPECT_EQ(fs::status(files.local()).permissions(), fs::perms::owner_all) << "the package directory is private";
  // Each line as written, and where it goes: the launcher log, or only while debug
  // logging is on.
  using Level = RecordingLog::Line::Level;
  const Level kLog = RecordingLog::Line::kLog, kDebug = RecordingLog::Line::kDebug;
  // Compared as whole lines, so the leading blanks and the backslash are part of what is checked.
  for (const auto& [text, level] : std::vector<std::pair<std::string, Level>>{
           {"Checking for App update ...", kDebug},
           {"\\- Current: 1.2.3", kDebug},
           {"\\- Update: 1.2.4", kDebug},
           {"\\- Available: True", kDebug},
           {"ZEVO App update available: 1.2.4", kLog},
           {"  Will install in 600 seconds", kDebug},
           {"  Not downloaded yet", kDebug},
           {"Checking for Launcher update ...", kDebug},
           {"\\- Current: 1.0.0", kDebug},
           {"\\- Update: 1.1.0", kDebug},
           {"ZEVO Launcher update available: 1.1.0", kLog},
           {"  Must install immediately", kDebug}}) {
    const RecordingLog::Line* found = lineReading(text);
    // Must stop the test here, since the next line reads through the pointer.
    ASSERT_NE(found, nullptr) << text;
    EXPECT_EQ(found->level, level) << text;
  }
  EXPECT_TRUE(logged("Remote: " + md5Hex(kApp)));
  EXPECT_TRUE(logged("Local: (null)"));
  // Goes over every digest line rather than the first found, as each product writes a pair of its
  // own.
  for (const auto& line : log.lines) {
    if (line.text.starts_with("Remote:") || line.text.starts_with("Local:")) {
      EXPECT_EQ(line.level, RecordingLog::Line::kConsole) << "the digests go to the system console only";
    }
  }
  // The count is asserted first so that the index below is valid; one request answers for both
  // products.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/ext/updates.php") << "no query: the installed versions are not sent";
}

// The edge cases of a reply, one manifest each.
TEST_F(UpdateCheckTest, RepliesAreReadAsTheRulesSay) {
  files.downloaded("ZEVO-1.2.4.zip", kApp);  // already there with the right digest
  struct Expect {
    bool available, shouldInstall, downloaded;
    std::int64_t installIn;
  };
  // One manifest with what it must lead to: the flags of the client's record, lines that must each
  // be logged word for word, and the number of packages left in the queue.
  struct Case {
    const char* name;
    std::string manifest;
    tools::DigestMode digest;
    Expect app;
    std::vector<std::string> lines;
    std::size_t queued;
  };
  // Offers the launcher at 1.0.0, the version check takes as installed, so it is never queued and
  // the queue length speaks for the client alone.
  const std::string launcherOnly = "launcher.OSX version=1.0.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n";
  // The client's package is on disk, so an available update normally counts as downloaded and
  // queues nothing. The waits show how installIn is read: "soon", an empty value and a missing one
  // all give 0 and so an immediate install, "  30" gives 30, and -5 stays -5 and still counts as a
  // wait. The wrong digest is the one case that queues the package, because the file on disk no
  // longer matches what the server announces.
  for (const Case& c : {
           Case{"no app element", launcherOnly, tools::DigestMode::kRight, {false, false, false, 0},
                {"No App updates found", "Launcher already at latest version - no updates available"}, 0},
           Case{"two app elements: the last counts",
                "app version=9.9.9 package=ZEVOLauncher-1.1.0.zip installIn=5\n"
                "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=60\n" + launcherOnly,
                tools::DigestMode::kRight, {true, false, true, 60}, {"  Already downloaded"}, 0},
           Case{"letters for installIn", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=soon\n",
                tools::DigestMode::kRight, {true, true, true, 0}, {"  Must install immediately"}, 0},
           Case{"empty installIn", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=\"\"\n",
                tools::DigestMode::kRight, {true, true, true, 0}, {}, 0},
           Case{"no installIn", "app version=1.2.4 package=ZEVO-1.2.4.zip\n", tools::DigestMode::kRight,
                {true, true, true, 0}, {}, 0},
           Case{"blanks before 30", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=\"  30\"\n",
                tools::DigestMode::kRight, {true, false, true, 30}, {"  Will install in 30 seconds"}, 0},
           Case{"minus 5", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=-5\n", tools::DigestMode::kRight,
                {true, false, true, -5}, {"  Will install in -5 seconds"}, 0},
           Case{"the same version", "app version=1.2.3 package=ZEVO-1.2.4.zip installIn=0\n",
                tools::DigestMode::kRight, {false, false, false, 0},
                {"App already at latest version - no updates available", "\\- Available: False"}, 0},
           Case{"1.10.0 is newer than 1.2.3", "app version=1.10.0 package=ZEVO-1.2.4.zip installIn=0\n",
                tools::DigestMode::kRight, {true, true, true, 0}, {"ZEVO App update available: 1.10.0"}, 0},
           Case{"an upper-case digest still matches", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n",
                tools::DigestMode::kUpperCase, {true, true, true, 0}, {"  Already downloaded"}, 0},
           Case{"a wrong digest is queued again", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n",
                tools::DigestMode::kWrong, {true, true, false, 0}, {"  Not downloaded yet"}, 1},
           Case{"no md5 (no such package on the server)", "app version=1.2.4 package=missing.zip installIn=0\n",
                tools::DigestMode::kRight, {false, false, false, 0}, {"No App updates found"}, 0},
       }) {
    SCOPED_TRACE(c.name);
    // Without this a line left by an earlier case could satisfy the search for this one.
    log.lines.clear();
    tools::UpdateServerBehaviour behaviour;
    behaviour.digest = c.digest;
    checkStandIn(c.manifest, behaviour);
    EXPECT_EQ(A().available, c.app.available);
    EXPECT_EQ(A().shouldInstall, c.app.shouldInstall);
    EXPECT_EQ(A().downloaded, c.app.downloaded);
    // The wait has a meaning only for an update that is on offer.
    if (c.app.available) {
      EXPECT_EQ(A().installIn, c.app.installIn);
    }
    // The indented lines and the "\\-" ones are debug lines; the others go to the
    // launcher log.
    for (const std::string& line : c.lines) {
      const RecordingLog::Line* found = lineReading(line);
      ASSERT_NE(found, nullptr) << line;
      const bool debug = line.starts_with("  ") || line.starts_with("\\-");
      EXPECT_EQ(found->level, debug ? RecordingLog::Line::kDebug : RecordingLog::Line::kLog) << line;
    }
    EXPECT_EQ(queue.dlQueue().size(), c.queued);
    queue.endDownload();  // empties the list for the next case
  }
  // A reply without the product clears what an earlier one left.
  checkStandIn(launcherOnly);
  EXPECT_FALSE(A().version);
  EXPECT_FALSE(A().package);
  EXPECT_FALSE(A().remoteMD5);
  EXPECT_FALSE(A().localPath);
}

// Replies the stand-in server would never send come from a bare HTTP server.
class BareServerCheckTest : public UpdateCheckTest {
 protected:
  // /ext/updates.php answers `next`, after `redirects` redirects (through
  // /redirect/N) when set; `toFile` redirects it to a file: URL instead.
  tools::HttpReply serve(const tools::HttpRequest& request) {
    tools::HttpReply reply;
    // Below zero the path is not part of a redirect chain; 0 is the end of one, and both get the
    // prepared reply.
    int left = -1;
    // The prefix "/redirect/" is 10 characters long, so "/redirect/4" leaves "4" as the number of
    // redirects still to come.
    if (request.path.rfind("/redirect/", 0) == 0) left = std::stoi(request.path.substr(10));
    if (request.path == "/ext/updates.php" && redirects > 0) left = redirects;
    if (request.path == "/ext/updates.php" && toFile) {
      reply.status = 302;
      reply.headers.emplace_back("Location", "file:///etc/passwd");
      return reply;
    }
    // With redirects at 2 the chain is /ext/updates.php, /redirect/1, /redirect/0: two redirects,
    // and then the prepared reply.
    if (left > 0) {
      reply.status = 302;
      reply.headers.emplace_back("Location", "/redirect/" + std::to_string(left - 1));
      return reply;
    }
    // Copies the reply under the lock, so that answerWith cannot replace it halfway through.
    std::lock_guard<std::mutex> lock(mutex);
    return next;
  }
  void answerWith(tools::HttpReply reply) {
    std::lock_guard<std::mutex> lock(mutex);
    next = std::move(reply);
  }
  // Builds a reply that passes the content type test, so that a case can spoil one thing at a
  // time.
  static tools::HttpReply xml(std::string body) {
    tools::HttpReply r;
    r.contentType = "text/xml";
    r.body = std::move(body);
    return r;
  }
  // Checks all that a failed check must leave: no flag set on either record, one debug line with
  // the address and the cause, and nothing queued. The queue must have been emptied before the
  // check.
  void expectFailed(const std::string& error) {
    EXPECT_FALSE(A().available || A().downloaded || A().shouldInstall);
    EXPECT_FALSE(L().available || L().downloaded || L().shouldInstall);
    const std::string failed = "ZEVO Version check failed http://" + bare.hostPort() + "/ext/updates.php " + error;
    // Only the start of the line is compared, so a case can name the part of the cause it cares
    // about, and an empty error accepts any cause.
    auto line = std::find_if(log.lines.begin(), log.lines.end(),
                             [&](const RecordingLog::Line& l) { return l.text.starts_with(failed); });
    // The message looks at the last line only when there is one, since back() on an empty list is
    // undefined.
    ASSERT_NE(line, log.lines.end()) << (log.lines.empty() ? "" : log.lines.back().text);
    EXPECT_EQ(line->level, RecordingLog::Line::kDebug) << "a failed check is a debug line";
    EXPECT_TRUE(queue.dlQueue().empty());
  }

  // A reply that makes the client's update available: 9.0.0 is above the installed 1.2.3, both
  // base URLs are there and no p.zip is on disk, so the package is queued. It has no launcher
  // element, so the launcher counts as not found.
  const std::string good =
      "<u URL-trickle=\"http://h/t\" URL-blast=\"http://h/b\"><app version=\"9.0.0\" package=\"p.zip\" "
      "md5=\"00000000000000000000000000000000\" installIn=\"0\"/></u>";
  std::mutex mutex;
  tools::HttpReply next;
  // Atomic because the server's handler reads them while the test body changes them between
  // checks.
  std::atomic<int> redirects{0};
  std::atomic<bool> toFile{false};
  // Declared last, so the members its handler reads are made before it and destroyed after it.
  tools::LoopbackHttpServer bare{[this](const tools::HttpRequest& r) { return serve(r); }};
};

// Each case starts from the good reply and spoils one property, so the failure can have no other
// cause. The cases follow the order in which a response is judged: first the transfer, then the
// content type, then the body.
TEST_F(BareServerCheckTest, AFailedCheckRunsTheCompletionOnceWithNothingAvailable) {
  struct Case {
    const char* name;
    tools::HttpReply reply;
    std::string error;
  };
  tools::HttpReply status500 = xml(good);
  // The body and the content type stay good, so the status alone must make the check fail.
  status500.status = 500;
  tools::HttpReply plain = xml(good);
  plain.contentType = "text/plain";
  // Pads the good reply with blanks to 1048577 bytes, one more than the default limit. Blanks
  // after the root element are still well-formed XML, so only the length is wrong.
  tools::HttpReply huge = xml(good + std::string((1u << 20) + 1 - good.size(), ' '));
  for (const Case& c : {Case{"status 500", status500, "HTTP status 500"},
                        Case{"wrong content type", plain, "the reply's content type \"text/plain\" is not XML"},
                        Case{"not XML", xml("<u><app>"), "not well-formed XML"},
                        Case{"two roots", xml("<a/><b/>"), "not well-formed XML: more than one root element"},
                        Case{"over 1 MiB", huge, "reply longer than 1048576 bytes"}}) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    answerWith(c.reply);
    // Every case makes a new checker, and as no case gets as far as queueing, the queue stays
    // empty for the next.
    check(bare.hostPort());
    expectFailed(c.error);
  }

  // No server at all.
  log.lines.clear();
  // Nothing listens on this port, so the connection itself fails. Only the fixed part of the line
  // is checked, since the rest is the HTTP client's own wording.
  check("127.0.0.1:" + std::to_string(testing::closedLoopbackPort()));
  EXPECT_TRUE(logged("ZEVO Version check failed"));
  EXPECT_FALSE(A().available);

  // Exactly 1 MiB is still a reply.
  answerWith(xml(good + std::string((1u << 20) - good.size(), ' ')));
  // The limit is inclusive: this body is padded to 1048576 bytes, the same as maxReplyBytes, and
  // is read as usual.
  check(bare.hostPort());
  EXPECT_TRUE(A().available);
  // The good reply has queued its package, which would otherwise stay in the list.
  queue.endDownload();
}

TEST_F(BareServerCheckTest, AServerThatSaysNothingTimesOut) {
  tools::HttpReply stall = xml(good);
  // The reply stalls before it is complete, so the check can end only through its timeout.
  stall.stallAfter = 10;
  answerWith(stall);
  // Shortens the timeout from 60 seconds to 300 ms, well within the 30 seconds check waits for a
  // completion. The reply limit keeps its default.
  check(bare.hostPort(), "1.2.3", "1.0.0", {.timeout = 300ms});
  ASSERT_FALSE(log.lines.empty());
  EXPECT_TRUE(log.lines.back().text.starts_with("ZEVO Version check failed")) << log.lines.back().text;
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(log.lines.back().text.find("imed out"), std::string::npos) << log.lines.back().text;
}

TEST_F(BareServerCheckTest, RedirectsAreFollowedUpToFiveAndOnlyOverHttp) {
  answerWith(xml(good));
  // Five redirects lead from /ext/updates.php through /redirect/4 down to /redirect/0, which gives
  // the good reply.
  redirects = 5;
  check(bare.hostPort());
  EXPECT_TRUE(A().available);
  queue.endDownload();

  // One redirect more than is followed, so the chain ends in a failure although a good reply waits
  // at its end.
  redirects = 6;
  log.lines.clear();
  check(bare.hostPort());
  expectFailed("");
  // Turned off again so that the next failure comes from the file: address alone.
  redirects = 0;

  // The redirect leads to a file: address, which must end the check as a failure rather than have
  // a local file read as the reply.
  toFile = true;
  log.lines.clear();
  check(bare.hostPort());
  expectFailed("");
}

// A package name from the server is one path component of the package directory:
// anything but a plain file name makes the product "not found", and nothing is
// written or read outside the directory.
TEST_F(BareServerCheckTest, APackageNameThatIsNotAPlainFileNameIsRefused) {
  using namespace std::string_literals;
  // Made beforehand because a refused name returns before the package directory is asked for, and
  // the check for emptiness at the end needs a directory that exists.
  fs::create_directories(files.local());
  fs::permissions(files.local(), fs::perms::owner_all);
  testing::writeFile(files.root / "tmp" / "outside.zip", "x");  // what ".." would reach
  struct Case {
    std::string attribute;  // as written in the XML
    std::string logged;     // the name as the log line shows it
  };
  // The name is judged after the XML is decoded: "&#x2F;tmp&#x2F;x" arrives as "/tmp/x" and is
  // refused for its slashes. An empty attribute is still a name that was sent, so it is refused
  // with a line of its own, unlike a missing one. The NUL character is logged as \x00.
  for (const Case& c : {Case{"", ""}, Case{"/", "/"}, Case{".", "."}, Case{"..", ".."}, Case{".hidden", ".hidden"},
                        Case{"a&#0;b", "a\\x00b"}, Case{"a/b", "a/b"}, Case{"../outside.zip", "../outside.zip"},
                        Case{"/etc/passwd", "/etc/passwd"}, Case{"&#x2F;tmp&#x2F;x", "/tmp/x"}}) {
    SCOPED_TRACE(c.attribute);
    log.lines.clear();
    // The digest is that of the text in outside.zip, so if "../outside.zip" were followed, the
    // file would match and count as downloaded.
    answerWith(xml("<u URL-trickle=\"http://h/t\" URL-blast=\"http://h/b\"><app version=\"9.0.0\" package=\"" +
                   c.attribute + "\" md5=\"" + md5Hex("x") + "\" installIn=\"0\"/></u>"));
    check(bare.hostPort());
    EXPECT_TRUE(logged("Refusing the App update package name \"" + c.logged + "\": it is not a plain file name"))
        << (log.lines.empty() ? "" : log.lines.front().text);
    // The refusal leaves localPath empty, and the second step then reports the product as not
    // found, so both lines appear.
    EXPECT_TRUE(logged("No App updates found"));
    EXPECT_FALSE(A().available);
    EXPECT_FALSE(A().localPath);
    EXPECT_TRUE(queue.dlQueue().empty());
  }
  // Neither a package nor a partial file was left in the directory, and the file next to it kept
  // its text.
  EXPECT_TRUE(fs::is_empty(files.local()));
  EXPECT_EQ(testing::readFile(files.root / "tmp" / "outside.zip"), "x");
}

// An answered check clears the partial downloads of packages no longer offered
// (and those of the earlier scheme), keeping the offered ones for their resume; a
// name with a space goes into the URL escaped and onto the disk as it stands.
TEST_F(UpdateCheckTest, ACheckClearsLeftoverDownloadsAndEscapesNamesInTheUrl) {
  files.package("ZEVO 1.2.4.zip", kApp);
  // Not a partial download by its name, so the removal must leave it alone.
  files.downloaded("keep.txt", "mine");
  // The first two belong to the package now offered, the next two to a version no longer offered.
  // The last carries the launcher's offered name but the ending of the earlier scheme, so it goes
  // as well.
  for (const char* name : {".ZEVO 1.2.4.zip.part", ".ZEVO 1.2.4.zip.part-id", ".ZEVO-1.2.3.zip.part",
                           ".ZEVO-1.2.3.zip.part-id", ".ZEVOLauncher-1.1.0.zip.part-x1Y2z3"})
    files.downloaded(name, "partial");
  // Both products wait 600 seconds, so both are queued from the trickle URL.
  checkStandIn("app version=1.2.4 package=\"ZEVO 1.2.4.zip\" installIn=600\n"
               "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=600\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(files.local())) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".ZEVO 1.2.4.zip.part", ".ZEVO 1.2.4.zip.part-id", "keep.txt"}));
  for (const char* name : {".ZEVO-1.2.3.zip.part", ".ZEVO-1.2.3.zip.part-id", ".ZEVOLauncher-1.1.0.zip.part-x1Y2z3"})
    EXPECT_TRUE(logged(std::string("Removed the unfinished download ") + name + ": its package is no longer offered"))
        << name;
  const tools::UpdateServer& server = *files.server;
  // The blank becomes %20 in the address only; the local path keeps it, or the finished file would
  // not be found under the name the next check looks for.
  EXPECT_EQ(queue.dlQueue(), (Entries{{server.trickleURL() + "/ZEVO%201.2.4.zip", local("ZEVO 1.2.4.zip")},
                                      {server.trickleURL() + "/ZEVOLauncher-1.1.0.zip", local("ZEVOLauncher-1.1.0.zip")}}));

  // A check that fails knows nothing of what is offered, and removes nothing.
  check("127.0.0.1:" + std::to_string(::zevo::testing::closedLoopbackPort()));
  // A failed answer returns before the records are filled and before the removal is reached, so
  // the partial file can still be resumed.
  EXPECT_TRUE(fs::exists(files.local() / ".ZEVO 1.2.4.zip.part"));
}

TEST_F(UpdateCheckTest, APackageDirectoryOthersCouldReachIsNotUsed) {
  fs::create_directories(files.local());
  // Gives the owner and all others full access and the group none, which is the mode 0707 in the
  // logged reason.
  fs::permissions(files.local(), fs::perms::owner_all | fs::perms::others_all);
  checkStandIn("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  // The first step logs the reason and leaves localPath empty; the second then reports no update,
  // though version, digest and base URLs were all in the reply.
  EXPECT_TRUE(logged("Refusing the directory for update packages: " + files.local().string() +
                     " is open to other users (mode 0707)"));
  EXPECT_TRUE(logged("No App updates found"));
  EXPECT_FALSE(A().available);
  EXPECT_TRUE(queue.dlQueue().empty());
}

// With an update public key a package that matches its digest must also match its
// signature; without one it is taken as the digest says.
TEST_F(UpdateCheckTest, SignaturesAreCheckedOnlyWithAKeyAndRefuseWhatDoesNotVerify) {
  std::string error;
  // Two genuine keys: the launcher is set up with the public half of signer, while stranger makes
  // well-formed signatures that this key must not accept.
  auto signer = std::make_shared<const tools::SigningKey>(*tools::SigningKey::generate(&error));
  auto stranger = std::make_shared<const tools::SigningKey>(*tools::SigningKey::generate(&error));
  // With the right file on disk the digests match, which is the point where the signature is
  // looked at.
  files.downloaded("ZEVO-1.2.4.zip", kApp);
  const UpdatePublicKeySetting none;
  const UpdatePublicKeySetting ours = parseUpdatePublicKeySetting("", signer->publicRawBase64().c_str());
  const UpdatePublicKeySetting broken = parseUpdatePublicKeySetting("", "not a key");
  // Make sure that the settings are what the cases take them for; a key that failed to parse would
  // turn the accepting case into a refusal for another reason.
  ASSERT_EQ(ours.state, UpdatePublicKeySetting::State::kKey);
  ASSERT_EQ(broken.state, UpdatePublicKeySetting::State::kInvalid);
  struct Case {
    const char* name;
    const UpdatePublicKeySetting& key;
    std::shared_ptr<const tools::SigningKey> signedBy;  // null: no signature sent
    bool downloaded;
    const char* line;
  };
  // Without a key a signature is ignored, even a stranger's. With a key, a missing signature and a
  // wrong one are both refused. A setting that is not valid refuses too, even for a signature by
  // signer, and so is not treated like having no key.
  for (const Case& c : {
           Case{"no key, no signature", none, nullptr, true, "  Already downloaded"},
           Case{"no key, a signature", none, stranger, true, "  Already downloaded"},
           Case{"key, its signature", ours, signer, true, "  Already downloaded"},
           Case{"key, no signature", ours, nullptr, false, "the server sent no signature for it"},
           Case{"key, another key's signature", ours, stranger, false, "its signature does not verify"},
           Case{"a key that is not valid", broken, signer, false, "the update public key is not valid"},
       }) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    // Assigned in place, as the checker made by the next check refers to this member.
    key = c.key;
    tools::UpdateServerBehaviour behaviour;
    behaviour.signingKey = c.signedBy;
    checkStandIn("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n", behaviour);
    EXPECT_EQ(A().downloaded, c.downloaded);
    EXPECT_EQ(A().available, c.downloaded) << "a refused package is not on offer";
    // The wait is 0, so shouldInstall was already set when the signature was judged; a refusal has
    // to take it back.
    EXPECT_EQ(A().shouldInstall, c.downloaded);
    EXPECT_TRUE(logged(c.line)) << c.line;
    if (!c.downloaded) {
      EXPECT_TRUE(logged("Refusing the App update package " + local("ZEVO-1.2.4.zip")));
    }
    EXPECT_TRUE(queue.dlQueue().empty()) << "nothing is fetched again";
  }

  // Not yet downloaded: fetched first, the signature is checked once it is there.
  key = ours;
  // With the file gone there is no local digest to match, so the package goes to the queue without
  // its signature being judged. The update stays available because 1.2.4 is above 1.2.3.
  fs::remove(files.local() / "ZEVO-1.2.4.zip");
  tools::UpdateServerBehaviour behaviour;
  behaviour.signingKey = signer;
  checkStandIn("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n", behaviour);
  EXPECT_TRUE(A().available);
  EXPECT_FALSE(A().downloaded);
  EXPECT_EQ(queue.dlQueue().size(), 1u);
  queue.endDownload();
}

// A server that replays genuine signatures under other claims: an older launcher
// package offered as a newer version, and the client's package offered as the
// launcher's. Both packages are on disk with the digests the server announces, so
// only the signed statement stands between them and an install.
TEST_F(UpdateCheckTest, ASignatureMadeForAnotherVersionOrProductIsRefused) {
  std::string error;
  auto signer = std::make_shared<const tools::SigningKey>(*tools::SigningKey::generate(&error));
  key = parseUpdatePublicKeySetting("", signer->publicRawBase64().c_str());
  const std::string oldLauncher = "the launcher package 1.0.1";
  // The server needs every package the manifests name, or it would announce no digest and the
  // offer would end as not found before any signature is looked at.
  files.package("ZEVOLauncher-1.0.1.zip", oldLauncher);
  files.package("ZEVOLauncher-1.0.3.zip", "the launcher package 1.0.3");
  files.downloaded("ZEVOLauncher-1.0.1.zip", oldLauncher);
  files.downloaded("ZEVO-1.2.4.zip", kApp);
  files.downloaded("ZEVOLauncher-1.0.3.zip", "the launcher package 1.0.3");
  // The signature covers the product, the version, the package name and the SHA-256 of the
  // content, so changing any one of them in the offer breaks it.
  std::string released =
      *signer->signOfferBase64({"launcher.OSX", "1.0.1", "ZEVOLauncher-1.0.1.zip", sha256Hex(oldLauncher)}, &error);
  // Genuine for the product "app"; the second case sends it with the same version, name and
  // content but under "launcher.OSX".
  std::string appRelease = *signer->signOfferBase64({"app", "1.2.4", "ZEVO-1.2.4.zip", sha256Hex(kApp)}, &error);
  struct Case {
    const char* name;
    std::string line;
    std::string refusal;  // empty: taken
  };
  // The first two lines bring their own signature, made for a different statement from the one
  // they offer. The refusal names the statement that was checked, such as launcher.OSX 1.0.3 for
  // the package of 1.0.1. The third case is the control: the same key and the same installed
  // version, with a signature that fits, is accepted.
  for (const Case& c : {
           Case{"replayed under a higher version",
                "launcher.OSX version=1.0.3 package=ZEVOLauncher-1.0.1.zip installIn=0 signature=" + released,
                "Refusing the Launcher update package " + local("ZEVOLauncher-1.0.1.zip") +
                    ": its signature does not verify (the signature does not match this offer "
                    "(launcher.OSX 1.0.3 as ZEVOLauncher-1.0.1.zip))"},
           Case{"the client's package as the launcher's",
                "launcher.OSX version=1.2.4 package=ZEVO-1.2.4.zip installIn=0 signature=" + appRelease,
                "Refusing the Launcher update package " + local("ZEVO-1.2.4.zip") +
                    ": its signature does not verify (the signature does not match this offer "
                    "(launcher.OSX 1.2.4 as ZEVO-1.2.4.zip))"},
           Case{"its own signature", "launcher.OSX version=1.0.3 package=ZEVOLauncher-1.0.3.zip installIn=0", ""},
       }) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    tools::UpdateServerBehaviour behaviour;
    behaviour.signingKey = signer;  // signs what the line does not sign itself
    // Done step by step instead of through checkStandIn, which has no way to pass the installed
    // versions.
    files.offer(c.line + "\n");
    if (!files.server) files.start();
    files.server->setBehaviour(behaviour);
    // The installed launcher is 1.0.2, so the offered 1.0.3 and 1.2.4 both pass the version test
    // and the refusal must come from the signature.
    check(files.server->hostPort(), "1.2.3", "1.0.2");
    bool taken = c.refusal.empty();
    EXPECT_EQ(L().downloaded, taken);
    EXPECT_EQ(L().available, taken);
    EXPECT_EQ(L().shouldInstall, taken);
    if (!taken) {
      // Compared as a whole line, so the reason and the offer it names are both checked.
      EXPECT_NE(lineReading(c.refusal), nullptr) << c.refusal;
    }
    EXPECT_TRUE(queue.dlQueue().empty()) << "a refused package is not fetched again";
  }
}

// Under a key the versions are three decimal numbers compared number by number,
// and only a higher one is taken; without a key the reply is read as before.
TEST_F(UpdateCheckTest, UnderAKeyOnlyAHigherThreePartVersionIsOnOffer) {
  std::string error;
  auto signer = std::make_shared<const tools::SigningKey>(*tools::SigningKey::generate(&error));
  const UpdatePublicKeySetting none;
  const UpdatePublicKeySetting ours = parseUpdatePublicKeySetting("", signer->publicRawBase64().c_str());
  // Every offer is signed by the right key, so a refusal in this test can come only from the
  // version.
  tools::UpdateServerBehaviour signing;
  signing.signingKey = signer;
  files.offer("");
  files.start(signing);
  struct Case {
    const char* offered;
    const char* installed;
    bool withKey;
    bool available;
    std::string line;
  };
  for (const Case& c : {
           Case{"1.2.3", "1.2.3", true, false, "App already at latest version - no updates available"},
           Case{"1.2.2", "1.2.3", true, false, "App already at latest version - no updates available"},
           Case{"1.2.10", "1.2.9", true, true, "ZEVO App update available: 1.2.10"},
           Case{"1.2.3.0", "1.2.3", true, false,
                "Refusing the App update 1.2.3.0: a signed update must have three decimal numbers as its version "
                "(as 1.2.4)"},
           Case{"1.2.3.0", "1.2.3", false, true, "ZEVO App update available: 1.2.3.0"},
           Case{"01.2.4", "1.2.3", true, false,
                "Refusing the App update 01.2.4: a signed update must have three decimal numbers as its version "
                "(as 1.2.4)"},
           Case{"01.2.4", "1.2.3", false, true, "ZEVO App update available: 01.2.4"},
           Case{"1.2.4", "", true, false,
                "Refusing the App update 1.2.4: the installed version \"\" is not three decimal numbers, so the "
                "update cannot be shown to be newer"},
           Case{"1.2.4", "", false, true, "ZEVO App update available: 1.2.4"},
       }) {
    SCOPED_TRACE(std::string(c.offered) + " over " + c.installed + (c.withKey ? " with a key" : " without"));
    log.lines.clear();
    key = c.withKey ? ours : none;
    files.offer(std::string("app version=") + c.offered + " package=ZEVO-1.2.4.zip installIn=0\n");
    // Passes the installed client version of the case; the launcher is not in the manifest and
    // plays no part.
    check(files.server->hostPort(), c.installed);
    EXPECT_EQ(A().available, c.available);
    EXPECT_NE(lineReading(c.line), nullptr) << c.line;
    // No package is on disk in this test, so an accepted version always leads to one queued
    // download and a refused one to none.
    EXPECT_EQ(queue.dlQueue().size(), c.available ? 1u : 0u);
    // Empties the list, or the package of one case would be counted in the next.
    if (!queue.dlQueue().empty()) queue.endDownload();
  }
}

}  // namespace
}  // namespace zevo
