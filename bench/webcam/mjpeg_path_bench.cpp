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
// camera sends them. Usage: vwebcam_mjpeg_path_bench [seconds per stream, 4]
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <linux/videodev2.h>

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

// The share of one core a plain decode of the frames into BGRA takes at 30 a
// second, paced in real time as the camera's are.
double plainDecodeShare(const Frames& frames, int w, int h, double seconds) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  std::vector<uint8_t> out(static_cast<size_t>(w) * 4 * h);
  auto decode = [&](const std::vector<uint8_t>& f) {
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &out[static_cast<size_t>(info.output_scanline) * w * 4];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  };
  for (const auto& f : frames) decode(*f);  // warm-up
  const double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
  double due = wall0;
  for (size_t n = 0; wallSeconds() - wall0 < seconds; ++n) {
    decode(*frames[n % frames.size()]);
    due += 1 / kFps;
    const double wait = due - wallSeconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  const double share = (processCpuSeconds() - cpu0) / (wallSeconds() - wall0);
  jpeg_destroy_decompress(&info);
  return share;
}

struct PathFigures {
  double share = 0;  // of one core
  double fps = 0;
};

PathFigures pathShare(const Frames& frames, int w, int h, int dw, int dh, double seconds) {
  Vesto::testing::ScriptedDeviceConfig config;
  config.modes = {{V4L2_PIX_FMT_MJPEG, w, h, Vesto::testing::listedIntervals({{1, 30}})}};
  config.realTime = true;
  config.content = [&frames](const v4l2_pix_format&, uint64_t n) { return frames[n % frames.size()]; };
  Vesto::bench::ScriptedStream stream(config);
  stream.device().appendFrames(static_cast<int>((seconds + 3) * kFps));
  if (!stream.start(dw, dh, kFps)) return {};
  for (int i = 0; i < 10; ++i) stream.readNext();  // warm-up: pool blocks, decoder, scale buffers
  const long before = stream.framesRead();
  const double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
  while (wallSeconds() - wall0 < seconds && stream.readNext()) {
  }
  const double cpu = processCpuSeconds() - cpu0, wall = wallSeconds() - wall0;
  return {cpu / wall, (stream.framesRead() - before) / wall};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  const double run = seconds > 0 ? seconds : 4;
  struct Case {
    int w, h, dw, dh;
    double goal;
    const char* goalText;
  } cases[] = {{1280, 720, 1280, 720, 1.15, "<= 1.15"}, {1920, 1080, 640, 360, 1.0, "<= 1.00"}};
  for (const auto& c : cases) {
    const Frames frames = encodeFrames(c.w, c.h);
    size_t bytes = 0;
    for (const auto& f : frames) bytes += f->size();
    const double plain = plainDecodeShare(frames, c.w, c.h, run);
    const PathFigures path = pathShare(frames, c.w, c.h, c.dw, c.dh, run);
    std::printf(
        "MJPEG %dx%d at %.0f fps (%zu KiB a frame), delivered at %dx%d: whole path %.1f%% of one core "
        "(%.1f frames/s read), plain libjpeg-turbo decode of the same frames %.1f%%: ratio %.2f (goal %s)\n",
        c.w, c.h, kFps, bytes / frames.size() / 1024, c.dw, c.dh, path.share * 100, path.fps, plain * 100,
        plain > 0 ? path.share / plain : 0, c.goalText);
  }
  return 0;
}
