// The cost of logging one line when the log is empty and when it already holds
// 100,000 lines (window text + file), beside a plain write(2) of the same bytes.
// The two log figures should be about equal: a line costs the same however long
// the log has grown.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launcher/platform/posix_clock.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/testing/null_ui.h"
#include "launcher/ui/zn_log.h"
#include "testing/temp_dir.h"

namespace {

// A window that keeps its text the way a text view does: appended, never rebuilt.
struct TextKeepingUi : zevo::testing::NullUi {
  void setLogWindowText(const std::string& t) override { text = t; }
  void appendLogWindowText(const std::string& t) override { text += t; }
  std::string text;
};

struct NullSystemLog : zevo::SystemLog {
  void write(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};


const char* kMessage = "Established connection to ZEVO";

void BM_LogLine(benchmark::State& state) {
  zevo::testing::TempDir dir("zevo-log-bench");
  const std::string path = (dir / "zevo.log").string();
  {
    TextKeepingUi ui;
    NullSystemLog syslog;
    zevo::PosixClock clock;  // the real one: formatting its dates is part of the cost
    zevo::PosixFileSystem files;
    zevo::ZNLog log(ui, syslog, clock, files, path, {});
    for (int64_t i = 0; i < state.range(0); ++i) log.log(kMessage);
    for (auto _ : state) log.log(kMessage);
  }
  state.SetLabel(state.range(0) == 0 ? "first lines" : "after 100,000 lines");
}
BENCHMARK(BM_LogLine)->Arg(0)->Arg(100000)->Iterations(20000);

// Baseline: the same bytes written straight to a file, one write a line.
void BM_PlainWrite(benchmark::State& state) {
  zevo::testing::TempDir dir("zevo-log-bench");
  const std::string path = (dir / "plain.log").string();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::string line = std::string(kMessage) + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
  close(fd);
  state.SetLabel("baseline: write(2) of the line");
}
BENCHMARK(BM_PlainWrite)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
