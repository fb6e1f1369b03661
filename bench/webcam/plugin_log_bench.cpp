// The cost of one line of the plug-in's log (to a file, with its time text, which
// the log refreshes itself: one monotonic clock reading a line, a new text at most
// once a second), beside the same bytes put straight into a file stream with a
// cached text, and beside the clock reading alone.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace {

const char* kMessage = "vCreateFeedbackChannel(): created channel with semaphore index: ";

std::string tempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".log";
}

void BM_PluginLogLine(benchmark::State& state) {
  const std::string path = tempPath("vwebcam-log-bench");
  vInitLogging();
  vLogToFile(path.c_str());
  int i = 0;
  for (auto _ : state) Vesto::vLog() << kMessage << ++i;
  vShutdownLogging();
  std::remove(path.c_str());
  state.SetLabel("plug-in log line");
}
BENCHMARK(BM_PluginLogLine);

void BM_PlainStreamLine(benchmark::State& state) {
  const std::string path = tempPath("vwebcam-stream-bench");
  const char time[] = "Sun Jan  3 17:08:23 2027";
  {
    std::ofstream out(path, std::ios::app);
    int i = 0;
    for (auto _ : state) out << std::endl << time << " :  " << kMessage << ++i;
  }
  std::remove(path.c_str());
  state.SetLabel("baseline: the same bytes into an ofstream");
}
BENCHMARK(BM_PlainStreamLine);

void BM_MonotonicClockReading(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Vesto::capture::monotonicSeconds());
  state.SetLabel("the clock reading alone");
}
BENCHMARK(BM_MonotonicClockReading);

}  // namespace

BENCHMARK_MAIN();
