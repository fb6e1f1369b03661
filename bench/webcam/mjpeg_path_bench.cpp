// What a Motion-JPEG camera costs: one 30 fps stream from a scripted V4L2 device in
// real time through the whole plug-in (the source's thread dequeues and decodes
// into a pool block, scaling on the way; the event goes on the channel; the image
// reads the record, copies the frame into a Bitmap and pops it), as the share of
// one core the process takes; beside it a plain libjpeg-turbo decode of the same
// frames into BGRA at full size, 30 a second paced the same way, as the share of
// one core it takes.
//   1280x720 delivered at 1280x720   goal: the path <= 1.15 x the plain decode
//   1920x1080 delivered at 640x360   goal: the path <= the plain full-size decode
// The frames are textured pictures (8, cycled) encoded at quality 85, 4:2:2, as a
// camera sends them. The two alternate in five rounds and the medians are shown.
// Usage: vwebcam_mjpeg_path_bench [seconds of each, 5]
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/webcam/scripted_stream.h"
#include "webcam/testing/test_pictures.h"

namespace {

using Vesto::bench::processCpuSeconds;
using Vesto::bench::wallSeconds;
using Frames = std::vector<std::shared_ptr<const std::vector<uint8_t>>>;

constexpr double kFps = 30;

Frames encodeFrames(int w, int h) {
  Frames frames;
  for (uint32_t seed = 0; seed < 8; ++seed) {
    auto picture = [seed](int x, int y, int pw, int ph) { return Vesto::testing::texturedPicture(x, y, pw, ph, seed); };
    frames.push_back(std::make_shared<const std::vector<uint8_t>>(
        Vesto::testing::renderFrame(V4L2_PIX_FMT_MJPEG, w, h, 0, picture, 85)));
  }
  return frames;
}

// Decodes frames into BGRA as plainly as libjpeg-turbo allows.
class PlainDecoder {
 public:
  PlainDecoder(int w, int h) : width_(w), out_(static_cast<size_t>(w) * 4 * h) {
    info_.err = jpeg_std_error(&errors_);
    jpeg_create_decompress(&info_);
  }
  ~PlainDecoder() { jpeg_destroy_decompress(&info_); }
  void decode(const std::vector<uint8_t>& f) {
    jpeg_mem_src(&info_, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info_, TRUE);
    info_.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info_);
    while (info_.output_scanline < info_.output_height) {
      JSAMPROW row = &out_[static_cast<size_t>(info_.output_scanline) * width_ * 4];
      jpeg_read_scanlines(&info_, &row, 1);
    }
    jpeg_finish_decompress(&info_);
  }

 private:
  jpeg_decompress_struct info_{};
  jpeg_error_mgr errors_{};
  int width_;
  std::vector<uint8_t> out_;
};

// The share of one core the process takes over `seconds` of real time.
template <class Work>
double shareOver(double seconds, Work work) {
  const double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
  work(wall0 + seconds);
  return (processCpuSeconds() - cpu0) / (wallSeconds() - wall0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double path = 0;   // share of one core, the whole path
  double plain = 0;  // share of one core, plain decodes at the same rate
  double fps = 0;    // frames the image read a second
};

// Rounds of the path and of the plain decode in turn, both paced at 30 frames a
// second, so that a change in the machine's load touches both alike; the medians.
Figures measure(const Frames& frames, int w, int h, int dw, int dh, double seconds) {
  constexpr int kRounds = 5;
  Vesto::testing::ScriptedDeviceConfig config;
  config.modes = {{V4L2_PIX_FMT_MJPEG, w, h, Vesto::testing::listedIntervals({{1, 30}})}};
  config.realTime = true;
  config.content = [&frames](const v4l2_pix_format&, uint64_t n) { return frames[n % frames.size()]; };
  Vesto::bench::ScriptedStream stream(config);
  stream.device().appendFrames(static_cast<int>((seconds + kRounds * 2) * kFps));
  if (!stream.start(dw, dh, kFps)) return {};
  PlainDecoder plain(w, h);
  std::vector<double> paths, plains, rates;
  const double window = seconds / kRounds;
  for (int round = 0; round < kRounds; ++round) {
    stream.run();
    for (int i = 0; i < 5; ++i) stream.readNext();  // warm: pool blocks, decoder, scale buffers
    const long before = stream.framesRead();
    paths.push_back(shareOver(window, [&](double end) {
      while (wallSeconds() < end && stream.readNext()) {
      }
    }));
    rates.push_back((stream.framesRead() - before) / window);
    stream.stop();
    stream.drain();
    for (const auto& f : frames) plain.decode(*f);  // warm
    plains.push_back(shareOver(window, [&](double end) {
      double due = wallSeconds();
      for (size_t n = 0; wallSeconds() < end; ++n) {
        plain.decode(*frames[n % frames.size()]);
        due += 1 / kFps;
        const double wait = due - wallSeconds();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      }
    }));
  }
  return {median(paths), median(plains), median(rates)};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  const double run = seconds > 0 ? seconds : 5;
  struct Case {
    int w, h, dw, dh;
    const char* goalText;
  } cases[] = {{1280, 720, 1280, 720, "<= 1.15"}, {1920, 1080, 640, 360, "<= 1.00"}};
  for (const auto& c : cases) {
    const Frames frames = encodeFrames(c.w, c.h);
    size_t bytes = 0;
    for (const auto& f : frames) bytes += f->size();
    const Figures f = measure(frames, c.w, c.h, c.dw, c.dh, run);
    std::printf(
        "MJPEG %dx%d at %.0f fps (%zu KiB a frame), delivered at %dx%d: whole path %.1f%% of one core "
        "(%.1f frames/s read), plain libjpeg-turbo decode of the same frames %.1f%%: ratio %.2f (goal %s)\n",
        c.w, c.h, kFps, bytes / frames.size() / 1024, c.dw, c.dh, f.path * 100, f.fps, f.plain * 100,
        f.plain > 0 ? f.path / f.plain : 0, c.goalText);
  }
  return 0;
}
