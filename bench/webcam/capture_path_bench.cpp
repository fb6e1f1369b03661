// The whole road of a 1280x720 frame through a capture-source camera: the
// source's buffer, the camera's thinning, a pool block (the one copy in), the
// event on the channel, the image's read of the record, the copy into a Bitmap
// and the pop, all through the test host's primitives. Frames come from a fake
// source on the benchmark's thread, so the source's own rate does not limit it.
// Beside it, the bound: two plain memcpys of the same bytes per frame. The run
// ends with the ratio of the two and the blocks allocated after warm-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webcam/module_state.h"
#include "webcam/testing/fake_capture_source.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kFrameBytes = kWidth * 4 * kHeight;
constexpr double kFps = 30;

void BM_CapturePath(benchmark::State& state) {
  using Vesto::testing::PluginSession;
  auto source = std::make_shared<Vesto::testing::FakeSourceState>();
  Vesto::setWebcamFactory([source](const char* uid, const Vesto::WebcamParams& p, Vesto::BufferPool2& pool,
                                   boost::weak_ptr<Vesto::FeedbackChannel> ch) -> std::unique_ptr<Vesto::Webcam> {
    return std::make_unique<Vesto::WebcamCaptureSource>(uid, p, pool, std::move(ch),
                                                        Vesto::testing::fakeSourceFinder(source));
  });
  {
    PluginSession s(nullptr);
    sqInt handle = s.handle();
    s.call("primitiveCreateFeedbackChannel", {handle, s.integer(1)});
    uint8_t params[20];
    int32_t version = 1, width = kWidth, height = kHeight;
    double fps = kFps;
    std::memcpy(params, &version, 4);
    std::memcpy(params + 4, &width, 4);
    std::memcpy(params + 8, &height, 4);
    std::memcpy(params + 12, &fps, 8);
    s.call("primitiveCreateCamera", {s.bytes(params, 20), s.integer(0), handle});
    s.call("primitiveCameraRun", {s.integer(0)});

    Vesto::testing::FakePicture picture(kWidth, kHeight, 1);
    sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", kFrameBytes / 4);
    sqInt count = s.integer(kFrameBytes);
    double t = 1.0;
    auto oneFrame = [&] {
      Vesto::testing::FakeFrame frame(picture.bytes.data(), kWidth, kHeight, t);
      t += 1 / kFps;
      source->deliver(frame);
      sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle}).top;
      const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), record));
      sqInt holder = s.bytes(bytes + 16, sizeof(void*));
      s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, count});
      s.call("primitiveFeedbackChannelPopEvent", {handle});
    };
    for (int i = 0; i < 3; ++i) oneFrame();  // warm-up
    const int64_t blocksBefore = Vesto::gBufferPool.counts().blocksAllocated;
    const long signalsBefore = testvm_semaphore_signals(s.vm(), 1);
    for (auto _ : state) {
      oneFrame();
      benchmark::DoNotOptimize(testvm_bytes(s.vm(), bitmap));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
    state.counters["block_allocs"] = static_cast<double>(Vesto::gBufferPool.counts().blocksAllocated - blocksBefore);
    state.counters["dropped"] =
        static_cast<double>(state.iterations() - (testvm_semaphore_signals(s.vm(), 1) - signalsBefore));
    s.call("primitiveDestroyCamera", {s.integer(0)});
    s.call("primitiveDestroyFeedbackChannel", {handle});
  }
  Vesto::setWebcamFactory(nullptr);
}
BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwoMemcpys(benchmark::State& state) {
  std::vector<uint8_t> source(kFrameBytes, 0x11), block(kFrameBytes, 0), bitmap(kFrameBytes, 0);
  for (auto _ : state) {
    std::memcpy(block.data(), source.data(), kFrameBytes);
    benchmark::ClobberMemory();
    std::memcpy(bitmap.data(), block.data(), kFrameBytes);
    benchmark::DoNotOptimize(bitmap.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_TwoMemcpys)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's frames per second for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find("items_per_second");
      if (found != run.counters.end() && run.run_type == Run::RT_Iteration)
        fps[run.benchmark_name()] = found->second.value;
    }
  }
  std::map<std::string, double> fps;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double path = 0, bound = 0;
  for (const auto& [name, value] : reporter.fps) {
    if (name.rfind("BM_CapturePath", 0) == 0) path = value;
    if (name.rfind("BM_TwoMemcpys", 0) == 0) bound = value;
  }
  if (path > 0 && bound > 0)
    std::printf("capture path %.0f frames/s, two memcpys %.0f frames/s: ratio %.2f (goal >= 0.90)\n", path, bound,
                path / bound);
  benchmark::Shutdown();
  return 0;
}
