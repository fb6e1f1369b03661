// The headless progress window: its lines on its stream, at most one per 10 % or
// per 2 seconds of the loop's clock, and nothing while it is hidden.
#include "launcher/platform/headless_progress_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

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

// Its cancel button: a line on its input while it is shown. Input typed while it
// was hidden is dropped, and the end of the input ends the watch.
TEST(HeadlessProgressWindow, ALineOnItsInputWhileShownIsCancel) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* out = std::tmpfile();
  int cancels = 0;
  {
    HeadlessProgressWindow window(loop, out, fds[0]);
    window.setCancelAction([&] {
      ++cancels;
      window.hide();  // as the download queue does
    });
    window.setTitle("ZEVO Update");
    auto type = [&](const char* text) {
      ASSERT_EQ(::write(fds[1], text, std::strlen(text)), ssize_t(std::strlen(text)));
      loop.runUntilIdle();
    };
    type("\n");  // hidden: not watched
    EXPECT_EQ(loop.watchCount(), 0u);
    window.show();
    EXPECT_EQ(loop.watchCount(), 1u);
    loop.runUntilIdle();
    EXPECT_EQ(cancels, 0) << "typed before it was shown";
    type("no line yet");
    EXPECT_EQ(cancels, 0);
    type("\n");
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(loop.watchCount(), 0u) << "hidden: not watched";
    window.show();
    ::close(fds[1]);
    loop.runUntilIdle();
    EXPECT_EQ(cancels, 1) << "the end of the input is not a cancel";
    EXPECT_EQ(loop.watchCount(), 0u);
    window.hide();
    window.show();
    EXPECT_EQ(loop.watchCount(), 0u) << "an ended input is not watched again";
  }
  EXPECT_EQ(readStream(out),
            "[progress] ZEVO Update: \n[progress] Press Enter to cancel\n"
            "[progress] ZEVO Update: \n[progress] Press Enter to cancel\n[progress] ZEVO Update: \n");
  std::fclose(out);
  ::close(fds[0]);
}

}  // namespace
}  // namespace zevo
