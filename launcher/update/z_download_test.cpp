// The download queue on the fake downloader (the transfers are played by the test)
// and, for the files it leaves, on the real one against the stand-in update server.
#include "launcher/update/z_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/ui/testing/recording_log.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "tools/update-server/update_server.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::FakeFileDownloader;
using testing::RecordingLog;
using testing::RecordingProgressWindow;
using Strings = std::vector<std::string>;

// Runs the queue on a fake downloader, so a transfer moves only when a test calls progress,
// succeed or fail, and the state between two transfers can be checked. The fake numbers its
// transfers from 1: succeed(1) answers requests()[0].
class ZDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adds one string for each end of a batch, so the size of completions counts the onComplete
    // calls and the text tells how each batch went. The queue sets its error before calling, so
    // reading it here is sound.
    queue.setOnComplete([this] {
      completions.push_back(queue.error() ? queue.error()->description : "ok");
    });
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Where the line that reads exactly `text` went, or nothing when there is none.
  std::optional<RecordingLog::Line::Level> levelOf(const std::string& text) const {
    for (const auto& l : log.lines)
      if (l.text == text) return l.level;
    return std::nullopt;
  }
  Strings startedUrls() const {
    Strings urls;
    for (const auto& r : fake.requests()) urls.push_back(r.url);
    return urls;
  }

  testing::TempDir dir{"zevo-queue"};
  FakeFileDownloader fake;
  RecordingProgressWindow window;
  RecordingLog log;
  // Declared after the fake, the window and the log, so it is destroyed before them; its
  // destructor still uses the window, and the downloader if a transfer is running.
  ZDownload queue{fake, window, log};
  Strings completions;
};

TEST_F(ZDownloadTest, WorksTheListNewestFirstAndCompletesOnce) {
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.queueDownload("http://h/B.zip", path("B.zip"));
  queue.queueDownload("http://h/C.zip", path("C.zip"));
  queue.startDownload(false);
  EXPECT_TRUE(queue.inProgress());
  // Each success starts the next transfer from inside succeed, so the request count is i at the
  // top of round i: C, then B, then A. Completions must still be empty there, as only the third
  // success empties the list.
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(fake.requests().size(), i);
    EXPECT_TRUE(completions.empty());
    fake.succeed(i, "package " + std::to_string(i));
  }
  EXPECT_EQ(startedUrls(), (Strings{"http://h/C.zip", "http://h/B.zip", "http://h/A.zip"}));
  EXPECT_EQ(completions, Strings{"ok"});
  EXPECT_FALSE(queue.inProgress());
  EXPECT_TRUE(queue.dlQueue().empty());
  EXPECT_EQ(levelOf("Download completed OK (from http://h/A.zip)"), RecordingLog::Line::kLog);
  EXPECT_EQ(levelOf("Starting: http://h/C.zip -> " + path("C.zip")), RecordingLog::Line::kConsole)
      << "the system console only";
  EXPECT_EQ(window.shows, 0) << "a background batch never shows the window";
}

TEST_F(ZDownloadTest, AFailureStopsTheBatchAndDropsTheRest) {
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.queueDownload("http://h/B.zip", path("B.zip"));
  queue.queueDownload("http://h/C.zip", path("C.zip"));
  queue.startDownload(false);
  fake.succeed(1, "c");
  // B fails with A still queued. transferEnded sets the error, and the startDownload it calls then
  // ends the batch instead of taking A, so the count stays at two requests.
  fake.fail(2, "HTTP status 404", 404);
  EXPECT_EQ(startedUrls(), (Strings{"http://h/C.zip", "http://h/B.zip"})) << "A is never started";
  EXPECT_EQ(completions, Strings{"HTTP status 404"});
  ASSERT_TRUE(queue.error());
  EXPECT_EQ(queue.error()->code, 404);
  EXPECT_TRUE(queue.dlQueue().empty());
  EXPECT_EQ(levelOf("download failed (from http://h/B.zip) HTTP status 404"), RecordingLog::Line::kLog);

  // While the error stands, a start ends at once without a transfer.
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.startDownload(true);
  EXPECT_EQ(fake.requests().size(), 2u);
  // The refused start also counts as an end of a batch: onComplete runs a second time and the
  // window is hidden again, though nothing was shown.
  EXPECT_EQ(completions.size(), 2u);
  EXPECT_EQ(window.shows, 0);
  EXPECT_GE(window.hides, 2);
}

TEST_F(ZDownloadTest, AnEmptyListCompletesAtOnceAndTheSameEntryIsFetchedOnce) {
  queue.startDownload(true);
  EXPECT_EQ(completions, Strings{"ok"});
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(window.shows, 0);

  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  // The list is now A, A, A to elsewhere.zip. The last is fetched first and removes only itself,
  // because equality covers URL and path; the next success removes both equal entries, which makes
  // two transfers for three entries.
  queue.queueDownload("http://h/A.zip", path("elsewhere.zip"));  // another path: another entry
  queue.startDownload(false);
  fake.succeed(1, "a");
  fake.succeed(2, "a");
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[0].localPath, path("elsewhere.zip"));
  EXPECT_EQ(fake.requests()[1].localPath, path("A.zip"));
  // One completion from the empty start above and one from this batch.
  EXPECT_EQ(completions.size(), 2u);
}

TEST_F(ZDownloadTest, ProgressPiecesReachTheCallbackWithMinusOneWithoutALength) {
  std::vector<std::vector<std::int64_t>> pieces;
  queue.setOnProgress([&](std::int64_t piece, std::int64_t total, std::int64_t expected) {
    pieces.push_back({piece, total, expected});
  });
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.startDownload(false);
  fake.progress(1, 100, -1);
  fake.progress(1, 50, -1);
  fake.succeed(1, "a");
  // The second value is the running total, 100 and then 100 + 50 = 150, while the first is the
  // size of the piece alone. The queue passes the -1 on unchanged.
  EXPECT_EQ(pieces, (std::vector<std::vector<std::int64_t>>{{100, 100, -1}, {50, 150, -1}}));
}

TEST_F(ZDownloadTest, AForegroundBatchShowsTheWindowAtEachTransferAndHidesItAtTheEnd) {
  queue.queueDownload("http://h/ZEVOLauncher-1.1.0.zip", path("ZEVOLauncher-1.1.0.zip"));
  // Queued last, so it is fetched first and its name is the first one in the window's text. The
  // text holds the file name only, without the directory of the local path.
  queue.queueDownload("http://h/ZEVO-1.2.4.zip", path("ZEVO-1.2.4.zip"));
  window.show();  // so the order of the calls below can be seen
  window.shows = 0;
  queue.startDownload(true);
  ASSERT_EQ(fake.requests().size(), 1u) << "the transfer starts before the window shows";
  EXPECT_EQ(window.shows, 1);
  EXPECT_EQ(window.title, "ZEVO Update");
  EXPECT_EQ(window.text, "Downloading ZEVO-1.2.4.zip ...");
  fake.succeed(1, "app");
  EXPECT_EQ(window.shows, 2);
  EXPECT_EQ(window.hides, 0) << "not hidden between the transfers of one batch";
  EXPECT_EQ(window.text, "Downloading ZEVOLauncher-1.1.0.zip ...");
  fake.succeed(2, "launcher");
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.hides, 1);
}

TEST_F(ZDownloadTest, CancelStopsTheTransferAndEndsTheBatchOnce) {
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.queueDownload("http://h/B.zip", path("B.zip"));
  queue.startDownload(true);
  fake.progress(1, 10, 100);
  window.cancel();  // the window's button
  EXPECT_TRUE(fake.requests()[0].cancelled);
  // Still one request: cancel goes straight to endDownload, which drops A and B without starting
  // another transfer.
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(completions, Strings{"The download was cancelled."});
  ASSERT_TRUE(queue.error());
  EXPECT_EQ(queue.error()->domain, ZDownload::kErrorDomain);
  EXPECT_EQ(queue.error()->code, ZDownload::kCancelledCode);
  EXPECT_EQ(levelOf("Cancelled download"), RecordingLog::Line::kLog);
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(queue.inProgress());
  EXPECT_TRUE(queue.dlQueue().empty());
  // If this report got through, transferEnded would clear the error and end a batch again, which
  // would show as a second completion.
  fake.succeed(1, "late");  // the stopped transfer reports nothing any more
  EXPECT_EQ(completions.size(), 1u);
  window.cancel();  // nothing runs: nothing happens
  EXPECT_EQ(completions.size(), 1u);
}

// A second start while a transfer runs starts nothing: the running batch takes
// the entries queued since, and a foreground request brings its window up.
TEST_F(ZDownloadTest, ASecondStartWhileATransferRunsIsLeftToTheRunningBatch) {
  queue.queueDownload("http://h/A.zip", path("A.zip"));
  queue.startDownload(false);
  // The list is now A, A, L with the first A under way. Its success removes both A entries by
  // equality, so only L is left to fetch.
  queue.queueDownload("http://h/A.zip", path("A.zip"));  // a second check queued the same
  queue.queueDownload("http://h/L.zip", path("L.zip"));
  queue.startDownload(true);
  EXPECT_EQ(fake.requests().size(), 1u) << "no second transfer into the same file";
  EXPECT_EQ(window.shows, 1) << "the batch is in front of the user from now on";
  fake.succeed(1, "a");
  ASSERT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[1].url, "http://h/L.zip");
  // Once for the request during A's transfer and once when L starts, because the batch keeps the
  // foreground setting it was given halfway.
  EXPECT_EQ(window.shows, 2);
  fake.succeed(2, "l");
  EXPECT_EQ(fake.requests().size(), 2u) << "the duplicate of A went with its success";
  EXPECT_EQ(completions, Strings{"ok"});
}

// The real downloader against the stand-in server: only a complete transfer ever
// puts a file under the package's name; a failed or cancelled one leaves only its
// hidden partial file, for the next transfer to go on from.
TEST(ZDownloadFiles, AFailedOrCancelledTransferLeavesNoFileUnderThePackagesName) {
  testing::TempDir root("zevo-queue-files");
  fs::create_directories(root / "packages");
  fs::create_directories(root / "local");
  testing::writeFile(root / "packages/ZEVO-1.2.4.zip", std::string(200000, 'z'));
  testing::writeFile(root / "updates.manifest", "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  tools::UpdateServerBehaviour stall;
  // Far below the 200000 bytes of the package, so the transfer cannot complete and the
  // downloader's 300 ms stall timeout has to end it.
  stall.stallAfterBytes = 5000;
  tools::UpdateServer server((root / "updates.manifest").string(), (root / "packages").string(), stall);
  PosixRunLoop loop;
  CurlFileDownloader downloader(loop, {.stallTimeout = std::chrono::milliseconds(300)});
  RecordingProgressWindow window;
  RecordingLog log;
  ZDownload queue(downloader, window, log);
  int completions = 0;
  std::int64_t received = 0;
  queue.setOnComplete([&] { ++completions; });
  queue.setOnProgress([&](std::int64_t, std::int64_t total, std::int64_t) { received = total; });
  const std::string local = (root / "local/ZEVO-1.2.4.zip").string();

  queue.queueDownload(server.trickleURL() + "/ZEVO-1.2.4.zip", local);
  queue.startDownload(false);
  // The real transfer advances only while the loop runs. The 30 seconds are a bound for a test
  // that hangs, well above the stall timeout.
  ASSERT_TRUE(loop.runUntil([&] { return completions == 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(log.contains("download failed (from " + server.trickleURL() + "/ZEVO-1.2.4.zip) timed out"));
  const std::vector<std::string> partial = {".ZEVO-1.2.4.zip.part", ".ZEVO-1.2.4.zip.part-id"};
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "local")) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with the expected list.
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(entries(), partial) << "a stalled transfer leaves its partial file only";

  // The timeout's error still stands, and with it startDownload would end the batch at once
  // without a transfer. The same reset is needed after the cancel below.
  queue.setError(std::nullopt);
  queue.queueDownload(server.blastURL() + "/ZEVO-1.2.4.zip", local);
  queue.startDownload(true);
  ASSERT_TRUE(loop.runUntil([&] { return received > 0; }, std::chrono::seconds(30)));
  window.cancel();
  // Checked without running the loop again, because cancel calls onComplete before it returns.
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(entries(), partial) << "a cancelled transfer leaves its partial file only";

  // Takes the stall away, so that this third attempt can receive the whole package.
  server.setBehaviour({});
  queue.setError(std::nullopt);
  queue.queueDownload(server.trickleURL() + "/ZEVO-1.2.4.zip", local);
  queue.startDownload(false);
  ASSERT_TRUE(loop.runUntil([&] { return completions == 3; }, std::chrono::seconds(30)));
  EXPECT_FALSE(queue.error());
  EXPECT_EQ(testing::readFile(local), std::string(200000, 'z'));
  // After a complete transfer the package is the only entry: both hidden partial files are gone.
  EXPECT_EQ(entries(), std::vector<std::string>{"ZEVO-1.2.4.zip"});
}

}  // namespace
}  // namespace zevo
