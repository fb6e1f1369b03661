// YUYV 1280x720 to packed BGRA, beside the bound it is measured against: a plain
// memcpy of the 1280 * 720 * 4 output bytes. Both report frames per second and
// bytes written per second, side by side in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "webcam/capture/frame_converter.h"

namespace {

using Vesto::capture::ConversionScratch;
using Vesto::capture::PixelFormat;

constexpr int kWidth = 1280, kHeight = 720;
constexpr std::size_t kOut = static_cast<std::size_t>(kWidth) * 4 * kHeight;

std::vector<std::uint8_t> yuyvFrame() {
  std::vector<std::uint8_t> src(static_cast<std::size_t>(kWidth) * 2 * kHeight);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
  return src;
}

void YuyvToBgra(benchmark::State& state) {
  const auto src = yuyvFrame();
  std::vector<std::uint8_t> dst(kOut);
  ConversionScratch work;
  for (auto _ : state) {
    Vesto::capture::convertToBGRA({PixelFormat::kYUYV, kWidth, kHeight, 0}, src.data(), src.size(),
                                  dst.data(), kWidth, kHeight, &work, nullptr);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOut);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MemcpyOfOutputBytes(benchmark::State& state) {
  std::vector<std::uint8_t> src(kOut, 0x5A), dst(kOut);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kOut);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOut);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(YuyvToBgra)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyOfOutputBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
