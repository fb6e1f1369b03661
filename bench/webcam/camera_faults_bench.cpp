// Two goals of a camera in real use, measured in real time over a scripted V4L2
// device through the whole plug-in, each beside its bound:
// - an image that stops reading: 5 seconds of a 1280x720 YUYV camera at 30 fps
//   with nobody reading its channel; resident memory before and after (goal: it
//   grows by less than 96 MiB), beside what an unbounded queue would have held;
// - an unplugged camera: the time until it answers not valid (goal: within 2 s),
//   for a device whose wait reports the unplugging and for one that stays silent
//   (only its ioctls fail).
// Usage: vwebcam_camera_faults_bench [seconds without reading, 5]
#include <linux/videodev2.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/webcam/scripted_stream.h"
#include "webcam/camera_table.h"
#include "webcam/feedback_channel.h"
#include "webcam/module_state.h"

namespace {

using Vesto::bench::residentMiB;
using Vesto::bench::wallSeconds;

constexpr double kFps = 30;

Vesto::testing::ScriptedDeviceConfig realTimeDevice(int w, int h) {
  Vesto::testing::ScriptedDeviceConfig config;
  config.modes = {{V4L2_PIX_FMT_YUYV, w, h, Vesto::testing::listedIntervals({{1, 30}})}};
  config.realTime = true;
  return config;
}

void unreadChannel(double seconds) {
  constexpr int kW = 1280, kH = 720;
  Vesto::bench::ScriptedStream stream(realTimeDevice(kW, kH));
  stream.device().appendFrames(static_cast<int>((seconds + 2) * kFps));
  if (!stream.start(kW, kH, kFps)) {
    std::printf("unread channel: the camera did not start\n");
    return;
  }
  const double before = residentMiB();
  const double start = wallSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double after = residentMiB();
  const double wall = wallSeconds() - start;
  const auto taken = stream.device().record().framesTaken;
  auto channel = Vesto::channelForHandle(testvm_bytes(stream.session().vm(), stream.handle()));
  const auto pool = Vesto::gBufferPool.counts();
  const double frameMiB = kW * 4.0 * kH / (1024 * 1024);
  std::printf(
      "image not reading, %dx%d at %.0f fps for %.1f s: resident memory %.1f MiB -> %.1f MiB, grew %.1f MiB "
      "(goal < 96 MiB); channel holds %zu events (%.1f MiB), dropped %llu; pool %.1f MiB in use, %.1f MiB free; "
      "an unbounded queue would hold all %llu frames = %.0f MiB\n",
      kW, kH, kFps, wall, before, after, after - before, channel ? channel->queuedEvents() : 0,
      channel ? channel->queuedBytes() / (1024.0 * 1024) : 0.0,
      static_cast<unsigned long long>(channel ? channel->droppedEvents() : 0), pool.bytesInUse / (1024.0 * 1024),
      pool.bytesFree / (1024.0 * 1024), static_cast<unsigned long long>(taken), taken * frameMiB);
}

void unplugged(bool silent) {
  Vesto::bench::ScriptedStream stream(realTimeDevice(160, 120));
  stream.device().appendFrames(100000);
  if (!stream.start(160, 120, kFps)) {
    std::printf("unplugged: the camera did not start\n");
    return;
  }
  const double streaming = wallSeconds();
  while (wallSeconds() - streaming < 1.0) stream.readNext();
  stream.device().unplug(silent);
  const double start = wallSeconds();
  while (stream.valid() && wallSeconds() - start < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double took = wallSeconds() - start;
  std::printf("unplugged camera (%s) answered not valid after %.3f s (goal <= 2 s; the source waits %d ms at most)\n",
              silent ? "only its ioctls fail" : "its wait reports it", took,
              Vesto::capture::V4l2Source::kWaitMilliseconds);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  unreadChannel(seconds > 0 ? seconds : 5);
  unplugged(false);
  unplugged(true);
  return 0;
}
