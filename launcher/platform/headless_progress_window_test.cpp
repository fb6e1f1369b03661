// The headless progress window: its lines on its stream, at most one per 10 % or
// per 2 seconds of the loop's clock, and nothing while it is hidden.
#include "launcher/platform/headless_progress_window.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/platform/posix_run_loop.h"
#include "testing/files.h"

namespace zevo {
namespace {

using testing::readStream;

TEST(HeadlessProgressWindow, WritesALineEveryTenPercentOrTwoSeconds) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  std::FILE* out = std::tmpfile();
  HeadlessProgressWindow window(loop, out);
  window.setTitle("ZEVO Update");
  window.setText("Downloading ZEVO-1.2.4.zip");
  window.setProgress(0.5f);  // hidden: nothing
  window.show();
  for (int i = 1; i <= 100; ++i) window.setProgress(float(i) / 100);
  EXPECT_EQ(readStream(out),
            "[progress] ZEVO Update: Downloading ZEVO-1.2.4.zip\n"
            "[progress] 1%\n[progress] 11%\n[progress] 21%\n[progress] 31%\n[progress] 41%\n"
            "[progress] 51%\n[progress] 61%\n[progress] 71%\n[progress] 81%\n[progress] 91%\n"
            "[progress] 100%\n");

  // A slow transfer: one line per 2 seconds however small the step; without a
  // length (negative values) the same.
  std::FILE* slow = std::tmpfile();
  HeadlessProgressWindow second(loop, slow);
  second.setTitle("ZEVO Update");
  second.show();
  second.setProgress(0.01f);
  second.setProgress(0.02f);
  loop.advanceBy(std::chrono::seconds(2));
  second.setProgress(0.03f);
  second.setProgress(0.04f);
  second.setText("Downloading ZEVOLauncher-1.1.0.zip");
  second.setProgress(-100);
  loop.advanceBy(std::chrono::milliseconds(1999));
  second.setProgress(-200);
  loop.advanceBy(std::chrono::milliseconds(1));
  second.setProgress(-300);
  second.hide();
  second.setProgress(-400);
  EXPECT_EQ(readStream(slow),
            "[progress] ZEVO Update: \n[progress] 1%\n[progress] 3%\n"
            "[progress] Downloading ZEVOLauncher-1.1.0.zip\n[progress] in progress (size unknown)\n"
            "[progress] in progress (size unknown)\n");
  std::fclose(out);
  std::fclose(slow);
}

// With the bytes given, each line says how far the transfer is, its rate and the
// time left; without a total, the bytes and the rate.
TEST(HeadlessProgressWindow, LinesGiveTheBytesTheRateAndTheTimeLeft) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  std::FILE* out = std::tmpfile();
  HeadlessProgressWindow window(loop, out);
  window.setTitle("ZEVO Update");
  window.setText("Downloading ZEVO-1.2.4.zip ...");
  window.show();
  const std::int64_t total = 48'000'000;
  for (int i = 0; i <= 4; ++i) {
    window.setBytes(4'000'000 * i, total);
    window.setProgress(float(4'000'000 * i) / float(total));
    loop.advanceBy(std::chrono::seconds(1));
  }
  window.hide();
  window.show();  // the next transfer, without a length
  window.setBytes(1'000'000, -1);
  window.setProgress(1'000'000.0f / -1.0f);
  loop.advanceBy(std::chrono::seconds(2));
  window.setBytes(3'000'000, -1);
  window.setProgress(3'000'000.0f / -1.0f);
  EXPECT_EQ(readStream(out),
            "[progress] ZEVO Update: Downloading ZEVO-1.2.4.zip ...\n"
            "[progress] 8%: 4.0 MB of 48.0 MB, 4.0 MB/s, 11 s left\n"
            "[progress] 25%: 12.0 MB of 48.0 MB, 4.0 MB/s, 9 s left\n"
            "[progress] ZEVO Update: Downloading ZEVO-1.2.4.zip ...\n"
            "[progress] 1.0 MB\n"
            "[progress] 3.0 MB, 1.0 MB/s\n");
  std::fclose(out);
}

}  // namespace
}  // namespace zevo
