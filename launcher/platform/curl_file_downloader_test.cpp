/*
 * Runs CurlFileDownloader against HTTP servers on the loopback interface and checks the outcome
 * handed to the handlers together with the files left on disk. The transfers do their work on
 * worker threads, while their handlers run from the PosixRunLoop that each test pumps through
 * downloadNow() or runUntil(), so a result has to be waited for and counters in the handlers need
 * no lock. The first fixture answers from its own serve(), which picks a reply by path; the second
 * uses an UpdateServer whose behaviour a test changes between transfers to cut, stall or alter a
 * package. Partial files are hidden names beside the target, so listing the directory shows what a
 * transfer left.
 */
#include "launcher/platform/curl_file_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "testing/loopback_socket.h"
#include "testing/real_wait.h"
#include "tools/update-server/loopback_http_server.h"
#include "tools/update-server/update_server.h"
#include "tools/update-server/update_server_test_support.h"

namespace zevo {
namespace {

using tools::HttpReply;
using tools::HttpRequest;
using tools::LoopbackHttpServer;
using tools::testing::DownloadOutcome;
using tools::testing::downloadNow;
using Names = std::vector<std::string>;

class CurlFileDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // Known content at the target: reading "old" back shows that a failed or cancelled transfer
    // did not touch it, and any other content that it was replaced.
    dir.write("ZEVO-1.2.4.zip", "old");
  }

  // /package (the body, with a length), /nolength, /stall (5000 bytes, then
  // nothing), /empty, /nocontent (204), /missing (404), /error (500),
  // /moved-nowhere (301 without a Location), /redirect/N (N redirects, then the
  // body), /to-file (a redirect to a file: URL).
  HttpReply serve(const HttpRequest& request) {
    HttpReply reply;
    reply.contentType = "application/zip";
    const std::string& path = request.path;
    // "/redirect/0" is where a redirect chain ends, so it has to be matched before the general
    // "/redirect/" branch, which would otherwise count on to -1.
    if (path == "/package" || path == "/redirect/0") {
      reply.body = body;
    } else if (path == "/nolength") {
      reply.body = body;
      // Without a length the client cannot know the size ahead, which the tests see as
      // expectedBytes == -1.
      reply.sendLength = false;
    } else if (path == "/stall") {
      reply.body = body;
      // Well below the 300000 bytes of the body, so the transfer starts, reports progress and then
      // can end only by a timeout, a cancel or destruction.
      reply.stallAfter = 5000;
    } else if (path == "/wrong-range" || path == "/no-range") {
      // A range asked for gets a part that does not fit, or 416; else the body.
      bool ranged = false;
      // Only the presence of the header counts. The repeated request of a transfer that starts
      // over carries no range and so gets the whole body with the default status.
      for (const auto& [name, value] : request.headers) ranged = ranged || name == "Range";
      reply.body = body;
      if (ranged && path == "/wrong-range") {
        // A reply that is consistent in itself, "bytes 10-299999/300000", but starts at byte 10
        // while the test holds 1000 bytes and needs the rest from byte 1000.
        reply.status = 206;
        reply.body = body.substr(10);
        reply.headers.emplace_back("Content-Range", "bytes 10-" + std::to_string(body.size() - 1) + "/" +
                                                        std::to_string(body.size()));
      } else if (ranged) {
        reply.status = 416;
        reply.body.clear();
      }
    } else if (path == "/nocontent") {
      reply.status = 204;
    } else if (path == "/empty") {
    } else if (path == "/missing") {
      reply.status = 404;
      reply.body = "no such package";
    } else if (path == "/error") {
      reply.status = 500;
      reply.body = "broken";
    } else if (path == "/moved-nowhere") {
      reply.status = 301;
    } else if (path.rfind("/redirect/", 0) == 0) {
      reply.status = 302;
      // "/redirect/" is 10 characters long, so substr(10) is the number: "/redirect/6" leads to
      // "/redirect/5" and on down to "/redirect/0", six redirects in all.
      reply.headers.emplace_back("Location", "/redirect/" + std::to_string(std::stoi(path.substr(10)) - 1));
    } else if (path == "/to-file") {
      reply.status = 302;
      reply.headers.emplace_back("Location", "file://" + dir.file("secret"));
    } else {
      // An unknown path fails, so a mistyped one in a test cannot pass for an empty download.
      reply.status = 404;
    }
    return reply;
  }

  std::string url(const std::string& path) const { return "http://" + server.hostPort() + path; }
  std::string target() const { return dir.file("ZEVO-1.2.4.zip"); }

  // The order of these members matters, as they are destroyed in reverse. The downloader goes
  // first and joins its workers while the loop and the server still exist; the server goes before
  // the body and the directory that serve() reads.
  tools::testing::TempDir dir;
  const std::string body = tools::testing::randomBytes(300000, 7);
  LoopbackHttpServer server{[this](const HttpRequest& r) { return serve(r); }};
  PosixRunLoop loop;
  CurlFileDownloader downloader{loop};
};

TEST_F(CurlFileDownloaderTest, ASuccessReplacesTheFileWholeAfterReportingEveryPiece) {
  DownloadOutcome got = downloadNow(loop, downloader, url("/package"), target());
  ASSERT_TRUE(got.ended);
  EXPECT_TRUE(got.result.ok) << got.result.error;
  EXPECT_EQ(got.result.status, 200);
  EXPECT_EQ(got.result.bytes, std::int64_t(body.size()));
  EXPECT_EQ(got.result.error, "");
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), body);
  EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});  // no temporary file left
  ASSERT_FALSE(got.pieces.empty());
  EXPECT_EQ(got.pieceSum(), std::int64_t(body.size()));
  // The running sum must match totalBytes at each piece, not just at the end, so a piece that is
  // lost, repeated or delivered out of order shows up.
  std::int64_t total = 0;
  for (const DownloadProgress& p : got.pieces) {
    total += p.pieceBytes;
    EXPECT_EQ(p.totalBytes, total);
    EXPECT_EQ(p.expectedBytes, std::int64_t(body.size()));
  }
  EXPECT_EQ(downloader.activeCount(), 0u);
}

TEST_F(CurlFileDownloaderTest, BodiesWithoutALengthOrWithoutBytesAreDownloadsToo) {
  DownloadOutcome got = downloadNow(loop, downloader, url("/nolength"), target());
  ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), body);
  for (const DownloadProgress& p : got.pieces) EXPECT_EQ(p.expectedBytes, -1);

  // A body of zero bytes brings no progress call, yet it is a success: for "/empty" the 300000
  // bytes left by the download above must give way to an empty file.
  for (const char* path : {"/empty", "/nocontent"}) {
    got = downloadNow(loop, downloader, url(path), target());
    ASSERT_TRUE(got.ended && got.result.ok) << path << ": " << got.result.error;
    EXPECT_TRUE(got.pieces.empty());
    EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), "") << path;
  }
}

TEST_F(CurlFileDownloaderTest, AFailureSaysWhyAndLeavesTheLocalPathAsItWas) {
  // The file exists and can be read, so the two file: cases below fail because of the protocol and
  // not because there is nothing to open.
  dir.write("secret", "not for the downloader");
  struct Case {
    std::string url;
    std::string error;  // a part of the description
  };
  // The descriptions are matched in part, since the wording around them may come from libcurl. The
  // last case uses a port on which nothing listens, so the connection itself fails.
  const Case cases[] = {
      {url("/missing"), "HTTP status 404"},
      {url("/error"), "HTTP status 500"},
      {url("/moved-nowhere"), "HTTP status 301"},
      {url("/redirect/6"), "Maximum (5) redirects followed"},
      {url("/to-file"), "Protocol \"file\""},
      {"file://" + dir.file("secret"), "Protocol \"file\""},
      {"ftp://127.0.0.1/package", "Protocol \"ftp\""},
      {"http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/package", "connect"},
  };
  for (const Case& c : cases) {
    DownloadOutcome got = downloadNow(loop, downloader, c.url, target());
    ASSERT_TRUE(got.ended) << c.url;
    EXPECT_FALSE(got.result.ok) << c.url;
    EXPECT_NE(got.result.error.find(c.error), std::string::npos) << c.url << ": " << got.result.error;
    // Error replies can have a body too ("no such package"); it must not be reported as progress
    // of the download.
    EXPECT_TRUE(got.pieces.empty()) << c.url;
    EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), "old") << c.url;
    EXPECT_EQ(dir.entries(), (Names{"ZEVO-1.2.4.zip", "secret"})) << c.url;
  }
  // The other side of the limit: with maxRedirects at 5, five redirects still reach the body,
  // while the six in the table above fail.
  DownloadOutcome five = downloadNow(loop, downloader, url("/redirect/5"), target());
  EXPECT_TRUE(five.result.ok) << five.result.error;
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), body);
}

// A partial file with its validator is asked to be resumed; a server whose range
// does not fit it (another start, 416) or that sends the whole body is taken from
// the start in the same transfer.
TEST_F(CurlFileDownloaderTest, ARangeThatDoesNotFitStartsOverInTheSameTransfer) {
  for (const char* path : {"/wrong-range", "/no-range", "/package"}) {
    SCOPED_TRACE(path);
    // These are the right first 1000 bytes, so only joining them to the wrong reply could spoil
    // the file: appending the "/wrong-range" part would give 1000 + 299990 = 300990 bytes instead
    // of 300000.
    dir.write(".ZEVO-1.2.4.zip.part", body.substr(0, 1000));
    // Written by hand in the form the downloader keeps: a format line, the validator and the full
    // size. It must follow any change of that form; if it were not recognised, no range would be
    // asked for and the loop would pass without reaching the replies it is about.
    dir.write(".ZEVO-1.2.4.zip.part-id", "zevo-partial-download 1\netag \"x\"\nsize " + std::to_string(body.size()) + "\n");
    DownloadOutcome got = downloadNow(loop, downloader, url(path), target());
    ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
    EXPECT_EQ(got.result.resumedBytes, 0);
    EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), body);
    EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});
  }
}

TEST_F(CurlFileDownloaderTest, APlaceThatCannotBeWrittenFailsAfterStartHasReturned) {
  ::mkdir(dir.file("locked").c_str(), 0500);
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {dir.file("gone/ZEVO-1.2.4.zip"),
       "cannot create a file beside " + dir.file("gone/ZEVO-1.2.4.zip") + ": No such file or directory"},
      {dir.path() + "/", "no file name in the local path \"" + dir.path() + "/\""},
  };
  // Root is not bound by the directory's 0500 mode and could create the file, so this case is left
  // out when the tests run as root.
  if (::geteuid() != 0)
    cases.push_back({dir.file("locked/ZEVO-1.2.4.zip"),
                     "cannot create a file beside " + dir.file("locked/ZEVO-1.2.4.zip") + ": Permission denied"});
  for (const Case& c : cases) {
    bool ended = false;
    DownloadResult result;
    // No progress handler is given, which is allowed. The end handler writes to locals of this
    // round, so the wait below must see the end before they go out of scope.
    downloader.start(url("/package"), c.path, nullptr, [&](const DownloadResult& r) {
      ended = true;
      result = r;
    });
    // Even an error that could be found at once is delivered later through the loop, so a caller
    // can store the id from start() before any handler runs.
    EXPECT_FALSE(ended);  // never from inside start()
    ASSERT_TRUE(loop.runUntil([&] { return ended; }, std::chrono::seconds(30)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
  EXPECT_EQ(dir.entries("locked"), Names{});
}

TEST_F(CurlFileDownloaderTest, ATransferWithoutDataForTheStallTimeFails) {
  // 300 ms instead of the default 60 s keeps the test short. This downloader is local to the test,
  // so it is destroyed before the fixture's loop.
  CurlFileDownloader patient(loop, {.stallTimeout = std::chrono::milliseconds(300)});
  DownloadOutcome got = downloadNow(loop, patient, url("/stall"), target());
  ASSERT_TRUE(got.ended);
  EXPECT_FALSE(got.result.ok);
  EXPECT_EQ(got.result.error, "timed out after 300 ms without data from the server");
  // What came before the stall is still reported in full, although the transfer then fails.
  EXPECT_EQ(got.pieceSum(), 5000);
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), "old");
  // serve() sends no validator with its replies, so the 5000 bytes could not be resumed and the
  // partial file is removed.
  EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});
}

TEST_F(CurlFileDownloaderTest, CancelStopsAtOnceSilentlyAndLeavesNothingBehind) {
  int progress = 0, ends = 0;
  FileDownloader::TransferId id = downloader.start(
      url("/stall"), target(), [&](const DownloadProgress&) { ++progress; }, [&](const DownloadResult&) { ++ends; });
  // Waiting for the first piece makes sure that the cancel hits a worker in the middle of a
  // transfer, with its partial file already on disk.
  ASSERT_TRUE(loop.runUntil([&] { return progress > 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(dir.entries().size(), 2u);  // the package and the temporary file being written
  downloader.cancel(id);
  EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});  // at once, not when the worker notices
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), "old");
  EXPECT_EQ(downloader.activeCount(), 0u);
  int progressAtCancel = progress;
  // The condition never holds, so the loop simply runs for 200 ms and gives any call still queued
  // the chance to show itself.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(progress, progressAtCancel);
  EXPECT_EQ(ends, 0);

  // Cancelled before its worker has even begun, and from inside its own handler.
  downloader.cancel(downloader.start(url("/package"), target(), [&](const DownloadProgress&) { ++progress; },
                                     [&](const DownloadResult&) { ++ends; }));
  // Declared ahead because the handler needs the id that start() returns. The handler runs from
  // the loop, after the assignment, so it does not see the 0.
  FileDownloader::TransferId self = 0;
  self = downloader.start(
      url("/stall"), dir.file("other.zip"),
      [&](const DownloadProgress&) {
        ++progress;
        downloader.cancel(self);
      },
      [&](const DownloadResult&) { ++ends; });
  ASSERT_TRUE(loop.runUntil([&] { return progress > progressAtCancel; }, std::chrono::seconds(30)));
  loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
  // Exactly one more call: the piece whose handler cancelled its own transfer. The "/package"
  // transfer cancelled just before shares the counter, so this also shows that it delivered
  // nothing.
  EXPECT_EQ(progress, progressAtCancel + 1);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});
  EXPECT_EQ(dir.read("ZEVO-1.2.4.zip"), "old");
  downloader.cancel(12345);  // unknown: ignored
}

TEST_F(CurlFileDownloaderTest, DestroyingTheDownloaderAbortsStalledTransfersAtOnce) {
  auto doomed = std::make_unique<CurlFileDownloader>(loop);  // a 60-second stall time
  int calls = 0;
  for (const char* name : {"a.zip", "b.zip"})
    doomed->start(url("/stall"), dir.file(name), [&](const DownloadProgress&) { ++calls; },
                  [&](const DownloadResult&) { ++calls; });
  // Three entries are the old package and one partial file for each transfer, so both workers are
  // under way when the downloader is destroyed.
  ASSERT_TRUE(loop.runUntil([&] { return dir.entries().size() == 3; }, std::chrono::seconds(30)));
  auto before = std::chrono::steady_clock::now();
  doomed.reset();
  // The bound lies below the 60 s stall time, so a destructor that merely waited for the workers
  // to time out would fail here, while a slow machine still has room.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));  // not the stall time
  int callsAtEnd = calls;
  // The loop outlives the downloader and may still hold work its workers queued; running it now
  // must not call the handlers.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(calls, callsAtEnd);
  EXPECT_EQ(dir.entries(), Names{"ZEVO-1.2.4.zip"});
}

TEST_F(CurlFileDownloaderTest, TransfersRunSideBySideAndAHandlerMayStartTheNext) {
  int done = 0;
  std::string errors;
  auto onEnd = [&](const DownloadResult& r) {
    ++done;
    errors += r.error;
  };
  // The third transfer is started from inside the end handler of the first, so start() must cope
  // with being called while that end is still being delivered. Reaching done == 3 depends on this
  // nested start.
  downloader.start(url("/nolength"), dir.file("first.zip"), nullptr, [&](const DownloadResult& r) {
    onEnd(r);
    downloader.start(url("/redirect/2"), dir.file("third.zip"), nullptr, onEnd);
  });
  downloader.start(url("/package"), dir.file("second.zip"), nullptr, onEnd);
  ASSERT_TRUE(loop.runUntil([&] { return done == 3; }, std::chrono::seconds(30)));
  // Each end adds its error text, so an empty string means that none of the three reported one.
  EXPECT_EQ(errors, "");
  for (const char* name : {"first.zip", "second.zip", "third.zip"}) EXPECT_EQ(dir.read(name), body) << name;
  EXPECT_EQ(dir.entries(), (Names{"ZEVO-1.2.4.zip", "first.zip", "second.zip", "third.zip"}));
}

// Resuming against the stand-in update server: a package cut off half way goes on
// from where it stopped, in this downloader or in a new one over the same
// directory (a restarted launcher); a server that ignores ranges, or a package
// that changed, is fetched whole again.
class CurlFileDownloaderResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ::mkdir(dir.file("packages").c_str(), 0700);
    ::mkdir(dir.file("local").c_str(), 0700);
    // The served packages and the downloads have separate directories, so a listing of "local"
    // shows only what the downloader made. The space in the name is written %20 in the URL but
    // stays a plain space in the local and partial file names.
    dir.write("packages/ZEVO 1.2.4.zip", body);
    dir.write("updates.manifest", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
    server = std::make_unique<tools::UpdateServer>(dir.file("updates.manifest"), dir.file("packages"));
  }
  // Changes a copy of the current behaviour and sets it back, so fields the change does not name
  // keep their values: lifting the cut in cutAt() does not undo another setting.
  void behave(const std::function<void(tools::UpdateServerBehaviour&)>& change) {
    tools::UpdateServerBehaviour b = server->behaviour();
    change(b);
    server->setBehaviour(b);
  }
  std::string url() const { return server->trickleURL() + "/ZEVO%201.2.4.zip"; }
  std::string target() const { return dir.file("local/ZEVO 1.2.4.zip"); }
  // A download cut off after `bytes`, which leaves its partial file.
  void cutAt(FileDownloader& downloader, std::int64_t bytes) {
    behave([&](tools::UpdateServerBehaviour& b) { b.cutAfterBytes = bytes; });
    DownloadOutcome cut = downloadNow(loop, downloader, url(), target());
    ASSERT_TRUE(cut.ended);
    EXPECT_FALSE(cut.result.ok);
    // The target itself must be absent, so a test that calls this again first has to remove the
    // file of its previous round.
    EXPECT_EQ(dir.entries("local"), (Names{".ZEVO 1.2.4.zip.part", ".ZEVO 1.2.4.zip.part-id"}));
    EXPECT_EQ(dir.read("local/.ZEVO 1.2.4.zip.part"), body.substr(0, std::size_t(bytes)));
    // Lifts the cut, so that the next download can run to its end.
    behave([](tools::UpdateServerBehaviour& b) { b.cutAfterBytes.reset(); });
  }

  // The directory is declared before the server and so outlives it. The downloaders are locals of
  // the tests and are gone before the loop and the server.
  tools::testing::TempDir dir;
  const std::string body = tools::testing::randomBytes(300000, 11);
  std::unique_ptr<tools::UpdateServer> server;
  PosixRunLoop loop;
};

TEST_F(CurlFileDownloaderResumeTest, ACutDownloadGoesOnWhereItStoppedAlsoAfterARestart) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a new downloader" : "the same downloader");
    auto downloader = std::make_unique<CurlFileDownloader>(loop);
    cutAt(*downloader, 120000);
    // The new downloader has no memory of the cut transfer, so all it can resume from is the two
    // files on disk.
    if (restart) downloader = std::make_unique<CurlFileDownloader>(loop);
    DownloadOutcome got = downloadNow(loop, *downloader, url(), target());
    ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
    EXPECT_EQ(got.result.resumedBytes, 120000);
    // Counts this transfer alone: 300000 - 120000 = 180000. Progress instead speaks of the whole
    // file, so expectedBytes is 300000 and the last totalBytes includes the resumed part.
    EXPECT_EQ(got.result.bytes, 180000);
    EXPECT_EQ(got.result.status, 206);
    EXPECT_EQ(dir.read("local/ZEVO 1.2.4.zip"), body);
    EXPECT_EQ(dir.entries("local"), Names{"ZEVO 1.2.4.zip"});
    ASSERT_FALSE(got.pieces.empty());
    EXPECT_EQ(got.pieceSum(), 180000);
    for (const DownloadProgress& p : got.pieces) {
      EXPECT_EQ(p.expectedBytes, std::int64_t(body.size()));
      EXPECT_EQ(p.resumedBytes, 120000);
    }
    EXPECT_EQ(got.pieces.back().totalBytes, std::int64_t(body.size()));
    ::unlink(target().c_str());
  }
}

TEST_F(CurlFileDownloaderResumeTest, AServerIgnoringRangesOrAChangedPackageStartsOver) {
  // Still longer than the 100000 bytes already held, so a range from there would exist in the new
  // package too; it has to be the validator, not the size of the offset, that rules out resuming.
  const std::string changed = tools::testing::randomBytes(250000, 12);
  struct Case {
    const char* what;
    std::function<void()> between;
    // A reference to body or changed, both of which outlive the table.
    const std::string& expected;
  };
  const Case cases[] = {
      {"ranges ignored", [&] { behave([](tools::UpdateServerBehaviour& b) { b.ignoreRanges = true; }); }, body},
      {"package changed", [&] { dir.write("packages/ZEVO 1.2.4.zip", changed); }, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurlFileDownloader downloader(loop);
    cutAt(downloader, 100000);
    // Must come after the cut and before the second download: the partial file then belongs to the
    // earlier state of the server.
    c.between();
    DownloadOutcome got = downloadNow(loop, downloader, url(), target());
    ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
    EXPECT_EQ(got.result.resumedBytes, 0);
    EXPECT_EQ(got.result.bytes, std::int64_t(c.expected.size()));
    EXPECT_EQ(got.result.status, 200);
    EXPECT_EQ(dir.read("local/ZEVO 1.2.4.zip"), c.expected);
    EXPECT_EQ(dir.entries("local"), Names{"ZEVO 1.2.4.zip"});
    // Back to the defaults and the first package, because the cutAt() of the next case compares
    // its partial file with body.
    behave([](tools::UpdateServerBehaviour& b) { b = tools::UpdateServerBehaviour{}; });
    dir.write("packages/ZEVO 1.2.4.zip", body);
    ::unlink(target().c_str());
  }
}

// What a killed launcher leaves (a partial file and its validator, or a partial
// file alone) and what a cancel leaves; a partial file of the whole package's
// size or beyond is taken again from the start.
TEST_F(CurlFileDownloaderResumeTest, APartialFileIsResumedOnlyWithItsValidatorAndBelowItsSize) {
  CurlFileDownloader downloader(loop);
  cutAt(downloader, 50000);
  // A real validator for this package, kept because a successful download deletes the file; the
  // cases that need it write it back.
  const std::string id = dir.read("local/.ZEVO 1.2.4.zip.part-id");
  struct Case {
    const char* what;
    std::string partial;
    bool withId;
    std::int64_t resumed;
  };
  // The order matters: cutAt() has left a validator on disk, and it is the success of the first
  // case that removes it before "no validator" runs. At 300000 bytes nothing is left to ask for,
  // and 300002 lies beyond the end, so both start over even with a validator.
  const Case cases[] = {
      {"validator beside", body.substr(0, 70000), true, 70000},
      {"no validator", body.substr(0, 70000), false, 0},
      {"the whole size", body, true, 0},
      {"beyond the size", body + "xx", true, 0},
      {"wrong bytes, a different package", std::string(70000, 'x'), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("local/.ZEVO 1.2.4.zip.part", c.partial);
    if (c.withId) dir.write("local/.ZEVO 1.2.4.zip.part-id", id);
    DownloadOutcome got = downloadNow(loop, downloader, url(), target());
    ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
    EXPECT_EQ(got.result.resumedBytes, c.resumed);
    // With the 'x' bytes this is the check that counts: had they been kept, the file would begin
    // with 70000 wrong bytes.
    EXPECT_EQ(dir.read("local/ZEVO 1.2.4.zip"), body);
    EXPECT_EQ(dir.entries("local"), Names{"ZEVO 1.2.4.zip"});
  }

  // Cancelled while it stalls: the partial file stays for the next transfer.
  behave([](tools::UpdateServerBehaviour& b) { b.stallAfterBytes = 40000; });
  ::unlink(target().c_str());
  std::int64_t received = 0;
  FileDownloader::TransferId stalled = downloader.start(
      url(), target(), [&](const DownloadProgress& p) { received = p.totalBytes; }, nullptr);
  // Waits for all 40000 bytes sent before the stall, so the amount resumed below is exact.
  ASSERT_TRUE(loop.runUntil([&] { return received == 40000; }, std::chrono::seconds(30)));
  downloader.cancel(stalled);
  // Started at once: it waits for the cancelled one to let go of the file.
  behave([](tools::UpdateServerBehaviour& b) { b.stallAfterBytes.reset(); });
  DownloadOutcome got = downloadNow(loop, downloader, url(), target());
  ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
  EXPECT_EQ(got.result.resumedBytes, 40000);
  EXPECT_EQ(dir.read("local/ZEVO 1.2.4.zip"), body);

  // A transfer waiting for one whose end the loop has not delivered yet: the
  // downloader goes without waiting for either.
  ::unlink(target().c_str());
  auto doomed = std::make_unique<CurlFileDownloader>(loop);
  bool firstEnded = false;
  doomed->start(url(), target(), nullptr, [&](const DownloadResult&) { firstEnded = true; });
  // Done on its worker, its end queued on the loop (which does not run here).
  ASSERT_TRUE(::zevo::testing::waitReal([&] { return dir.read("local/.ZEVO 1.2.4.zip.part").size() == body.size(); }));
  // Same target as the first transfer, so it has to wait for that one to let go of the file, which
  // cannot happen while the loop stands still.
  doomed->start(url(), target(), nullptr, nullptr);
  auto before = std::chrono::steady_clock::now();
  doomed.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  // Lets the queued end of the first transfer come up after its downloader is gone; its handler
  // must stay silent.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(firstEnded);
}

}  // namespace
}  // namespace zevo
