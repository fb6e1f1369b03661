/*
 * Plays two transfers by hand, the second started from inside the end handler of the first, and
 * logs each handler call as text. The whole sequence is compared once at the end, so an extra call
 * fails the test as surely as a lost one.
 */
#include "launcher/platform/testing/fake_file_downloader.h"

#include <gtest/gtest.h>

#include "tools/update-server/update_server_test_support.h"

namespace zevo::testing {
namespace {

// The promises of FileDownloader that the queue's tests rely on, kept by the fake.
TEST(FakeFileDownloader, KeepsTheDownloadersPromises) {
  tools::testing::TempDir dir;
  FakeFileDownloader fake;
  std::vector<std::string> calls;
  auto onProgress = [&](const DownloadProgress& p) {
    calls.push_back("piece " + std::to_string(p.pieceBytes) + "/" + std::to_string(p.totalBytes) + "/" +
                    std::to_string(p.expectedBytes));
  };
  auto onEnd = [&](const DownloadResult& r) { calls.push_back(r.ok ? "ok" : "failed: " + r.error); };

  auto a = fake.start("http://h/a.zip", dir.file("a.zip"), onProgress, [&](const DownloadResult& r) {
    onEnd(r);
    fake.start("http://h/b.zip", dir.file("b.zip"), onProgress, onEnd);  // the next from inside the end
  });
  EXPECT_TRUE(calls.empty());
  fake.progress(a, 3, -1);
  fake.progress(a, 4, -1);
  fake.succeed(a, "package");
  EXPECT_EQ(dir.read("a.zip"), "package");
  ASSERT_EQ(fake.requests().size(), 2u);
  // succeed(a) has ended the first transfer, so running() finds the second, whose id the handler
  // above did not keep.
  auto b = fake.running()->id;
  EXPECT_EQ(fake.requests()[1].url, "http://h/b.zip");
  fake.progress(b, 1, 10);
  fake.cancel(b);
  // `b` is cancelled and `a` has ended, so these three calls add nothing to `calls` and "late" is
  // not written.
  fake.progress(b, 1, 10);
  fake.succeed(b, "late");
  fake.fail(a, "too late");
  // Totals add up per transfer: 3, then 3 + 4 = 7, while `b` starts afresh at 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"piece 3/3/-1", "piece 4/7/-1", "ok", "piece 1/1/10"}));
  EXPECT_FALSE(dir.exists("b.zip"));
  EXPECT_EQ(fake.running(), nullptr);
}

}  // namespace
}  // namespace zevo::testing
