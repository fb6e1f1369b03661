// The client link's input path, framing plus dispatch, fed as the socket feeds it
// (reads of at most 1024 bytes; the recv calls themselves are left out):
//
// - Many short lines: 60-byte "#INFO" lines (the five messages in turn) through
//   ZEVOLink, in lines per second, beside the bare LineFramer and beside a plain
//   memchr scan of the same bytes for carriage returns.
// - One 1 MiB "#INFO|users" line arriving in 1024-byte reads, beside the same
//   bytes as 1024 lines of 1 KiB. The ratio of the two must stay near 1: framing
//   scans only the bytes that have just arrived, so a line costs time linear in its
//   length however many reads it takes. Lines of 128 KiB to 1 MiB show the time per
//   byte staying flat, and a framer that re-decodes the whole buffer at every read
//   shows, for contrast, what quadratic looks like. What is left of the ratio is
//   the allocator's: the line is copied a few times on its way (line, fields, the
//   handler's fields, the log message), and blocks of a mebibyte go back to the
//   kernel when freed and are faulted in afresh; the "page faults" column shows it.
//
// The link runs with a live log whose debug messages are off, as in a normal
// launcher; the system log behind it discards what it is given. Both comparisons
// are printed again after the table, with their ratios.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/link/line_framer.h"
#include "launcher/link/zevo_link.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/null_ui.h"
#include "launcher/config/settings.h"
#include "launcher/ui/zn_log.h"
#include "testing/temp_dir.h"
#include "launcher/text/utf8.h"

namespace {

constexpr std::size_t kRead = 1024;  // the link's largest read
constexpr std::size_t kShortLine = 60;
constexpr std::size_t kShortLines = 16384;
constexpr std::size_t kMiB = std::size_t(1) << 20;

struct NullSystemLog : zevo::SystemLog {
  void write(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

// The link's log when the run measures without one: takes the message and drops it.
struct NullLog : zevo::Log {
  void logArgs(std::string_view format, std::initializer_list<zevo::FormatArg>, bool) override {
    benchmark::DoNotOptimize(format.data());
  }
  void Console(std::string_view format, std::initializer_list<zevo::FormatArg>) override {
    benchmark::DoNotOptimize(format.data());
  }
  void Show() override {}
};

struct CountingHost : zevo::ZEVOLinkHost {
  void ZNCommandHandler_INFO_version(const Fields& f) override { count(f); }
  void ZNCommandHandler_INFO_currentLoc(const Fields& f) override { count(f); }
  void ZNCommandHandler_INFO_orgs(const Fields& f) override { count(f); }
  void ZNCommandHandler_INFO_zevrooms(const Fields& f) override { count(f); }
  void ZNCommandHandler_INFO_users(const Fields& f) override { count(f); }
  zevo::sZEVO& clientState() override { return state; }
  void ZEVODiedStateChanged(bool) override {}
  void count(const Fields& f) {
    ++calls;
    benchmark::DoNotOptimize(f.data());
  }
  std::size_t calls = 0;
  zevo::sZEVO state;
};

// A link past its handshake, with no socket behind it, and the log it writes to.
class EstablishedLink {
 public:
  explicit EstablishedLink(bool withLog = true) {
    if (withLog)
      log_ = std::make_unique<zevo::ZNLog>(ui_, syslog_, clock_, files_, (dir_ / "zevo.log").string(),
                                           zevo::ZNLog::Hooks{[] { return false; }});
    zevo::Log& log = log_ ? static_cast<zevo::Log&>(*log_) : nullLog_;
    link_ = std::make_unique<zevo::ZEVOLink>(loop_, host_, zevo::Settings::defaults(), log);
    link_->ZEVODiedStateChange(true);
    link_->openStreamsWithoutSocketForTesting();
    link_->received(zevo::Settings::defaults().greeting + "\r");
  }
  ~EstablishedLink() {
    link_.reset();
    log_.reset();
  }
  bool established() const { return !link_->ZEVODied(); }
  // Feeds `bytes` in reads of at most kRead bytes.
  void feed(std::string_view bytes) {
    for (std::size_t off = 0; off < bytes.size(); off += kRead) link_->received(bytes.substr(off, kRead));
  }
  std::size_t calls() const { return host_.calls; }
  std::size_t pendingInput() const { return link_->pendingInput(); }

 private:
  zevo::PosixRunLoop loop_{zevo::PosixRunLoop::ClockMode::kVirtual};
  zevo::testing::NullUi ui_;
  zevo::testing::FixedClock clock_;
  zevo::PosixFileSystem files_;
  NullSystemLog syslog_;
  CountingHost host_;
  zevo::testing::TempDir dir_{"zevo-link-bench"};
  std::unique_ptr<zevo::ZNLog> log_;
  NullLog nullLog_;
  std::unique_ptr<zevo::ZEVOLink> link_;
};

// "#INFO" lines of exactly `length` bytes (the carriage return included), the
// five messages in turn, the last field padded.
std::string infoLines(std::size_t count, std::size_t length) {
  static const char* const kHeads[] = {
      "#INFO|version|ZEVO 2.4.1 ", "#INFO|currentLoc|visible|Acme Ltd|", "#INFO|orgs|Acme Ltd#Active|Globex|",
      "#INFO|zevrooms|Lobby|Atrium|", "#INFO|users|alice|bob|"};
  std::string out;
  out.reserve(count * length);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = kHeads[i % 5];
    line.resize(length - 1, 'a' + char(i % 26));
    out += line;
    out += '\r';
  }
  return out;
}

long minorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

const std::string& shortLines() {
  static const std::string bytes = infoLines(kShortLines, kShortLine);
  return bytes;
}

void setLineCounters(benchmark::State& state, std::size_t lines, std::size_t bytes) {
  state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void BM_ShortLines_Link(benchmark::State& state) {
  const bool withLog = state.range(0) != 0;
  EstablishedLink link(withLog);
  const std::string& bytes = shortLines();
  for (auto _ : state) link.feed(bytes);
  if (!link.established() || link.calls() != kShortLines * std::size_t(state.iterations()))
    state.SkipWithError("lines were not all dispatched");
  setLineCounters(state, kShortLines, bytes.size());
  state.SetLabel(withLog ? "framing + UTF-8 check + dispatch, live log"
                         : "the same without a log (its messages dropped)");
}
BENCHMARK(BM_ShortLines_Link)->ArgName("log")->Arg(1)->Arg(0);

void BM_ShortLines_Framer(benchmark::State& state) {
  zevo::LineFramer framer;
  const std::string& bytes = shortLines();
  std::string line;
  std::size_t lines = 0;
  for (auto _ : state) {
    for (std::size_t off = 0; off < bytes.size(); off += kRead) {
      framer.append(std::string_view(bytes).substr(off, kRead));
      while (framer.nextLine(&line)) {
        benchmark::DoNotOptimize(line.data());
        ++lines;
      }
    }
  }
  if (lines != kShortLines * std::size_t(state.iterations())) state.SkipWithError("lines miscounted");
  setLineCounters(state, kShortLines, bytes.size());
  state.SetLabel("LineFramer alone");
}
BENCHMARK(BM_ShortLines_Framer);

void BM_ShortLines_Memchr(benchmark::State& state) {
  const std::string& bytes = shortLines();
  std::size_t lines = 0;
  for (auto _ : state) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (const void* cr = std::memchr(p, '\r', std::size_t(end - p))) {
      ++lines;
      p = static_cast<const char*>(cr) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  if (lines != kShortLines * std::size_t(state.iterations())) state.SkipWithError("lines miscounted");
  setLineCounters(state, kShortLines, bytes.size());
  state.SetLabel("baseline: memchr for CR");
}
BENCHMARK(BM_ShortLines_Memchr);

// The same 1 MiB as one line or as 1024 lines of 1 KiB, through the link.
void runMiB(benchmark::State& state, const std::string& bytes, std::size_t lines) {
  EstablishedLink link;
  std::size_t maxPending = 0;
  const long faultsBefore = minorFaults();
  for (auto _ : state) {
    for (std::size_t off = 0; off < bytes.size(); off += kRead) {
      link.feed(std::string_view(bytes).substr(off, kRead));
      if (link.pendingInput() > maxPending) maxPending = link.pendingInput();
    }
  }
  // Fresh pages the allocator had to fault in: large blocks go back to the kernel
  // when freed and come back zeroed, a cost per byte that 1 KiB lines do not pay.
  state.counters["page faults"] =
      benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
  if (!link.established() || link.calls() != lines * std::size_t(state.iterations()))
    state.SkipWithError("lines were not all dispatched");
  state.counters["largest pending"] =
      benchmark::Counter(double(maxPending), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.SetBytesProcessed(std::int64_t(bytes.size()) * state.iterations());
}

// One line of state.range(0) KiB: the time per byte should not grow with the length.
void BM_OneLine(benchmark::State& state) {
  const std::string bytes = infoLines(1, std::size_t(state.range(0)) * 1024);
  runMiB(state, bytes, 1);
  state.SetLabel("one line in 1024-byte reads");
}
BENCHMARK(BM_OneLine)->ArgName("KiB")->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_KiBLines(benchmark::State& state) {
  static const std::string bytes = infoLines(kMiB / 1024, 1024);
  runMiB(state, bytes, kMiB / 1024);
  state.SetLabel("baseline: the 1 MiB as 1 KiB lines");
}
BENCHMARK(BM_KiBLines)->Unit(benchmark::kMillisecond);

// For contrast only, not the link's code: a framer that decodes and searches the
// whole buffer again after every read, as a plain reading of the protocol would.
void BM_OneMiBLine_RescanEachRead(benchmark::State& state) {
  static const std::string bytes = infoLines(1, kMiB);
  for (auto _ : state) {
    std::string buffer;
    std::size_t lines = 0;
    for (std::size_t off = 0; off < bytes.size(); off += kRead) {
      buffer.append(bytes, off, kRead);
      if (!zevo::isValidUtf8(buffer)) continue;
      const void* cr = std::memchr(buffer.data(), '\r', buffer.size());
      if (cr) {
        ++lines;
        buffer.clear();
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(std::int64_t(bytes.size()) * state.iterations());
  state.SetLabel("contrast: whole buffer re-decoded at each read");
}
BENCHMARK(BM_OneMiBLine_RescanEachRead)->Unit(benchmark::kMillisecond);

// Prints the table as usual and keeps, for each benchmark, its best time and line
// rate (over --benchmark_repetitions, if given) for the comparisons printed after it.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  ComparingReporter()
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      Figure& f = figures_[r.benchmark_name()];
      const double ns = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (f.nsPerIteration == 0 || ns < f.nsPerIteration) f.nsPerIteration = ns;
      auto it = r.counters.find("lines/s");
      if (it != r.counters.end() && it->second.value > f.linesPerSecond) f.linesPerSecond = it->second.value;
      it = r.counters.find("page faults");
      if (it != r.counters.end()) f.pageFaults = it->second.value;
    }
  }

  void printComparisons() const {
    const Figure* link = find("BM_ShortLines_Link/log:1");
    const Figure* bare = find("BM_ShortLines_Link/log:0");
    const Figure* framer = find("BM_ShortLines_Framer");
    const Figure* scan = find("BM_ShortLines_Memchr");
    if (link && scan) {
      std::printf("\n60-byte #INFO lines: link %.3g lines/s (%.0f ns a line) beside memchr %.3g lines/s: %.1fx slower\n",
                  link->linesPerSecond, 1e9 / link->linesPerSecond, scan->linesPerSecond,
                  scan->linesPerSecond / link->linesPerSecond);
      if (bare) std::printf("  without the log: %.3g lines/s (%.0f ns a line)\n", bare->linesPerSecond, 1e9 / bare->linesPerSecond);
      if (framer) std::printf("  LineFramer alone: %.3g lines/s\n", framer->linesPerSecond);
    }
    const Figure* big = find("BM_OneLine/KiB:1024");
    const Figure* small = find("BM_KiBLines");
    if (big && small) {
      std::printf("1 MiB in 1024-byte reads: one line %.2f ms, as 1 KiB lines %.2f ms: ratio %.2f\n",
                  big->nsPerIteration / 1e6, small->nsPerIteration / 1e6, big->nsPerIteration / small->nsPerIteration);
      std::printf("  page faults a MiB: one line %.0f, 1 KiB lines %.0f\n", big->pageFaults, small->pageFaults);
    }
    bool first = true;
    for (int kib : {128, 256, 512, 1024}) {
      const Figure* f = find("BM_OneLine/KiB:" + std::to_string(kib));
      if (!f) continue;
      std::printf("%s%d KiB %.2f ms/MiB", first ? "  time per MiB by line length: " : ", ", kib,
                  f->nsPerIteration / 1e6 * 1024.0 / kib);
      first = false;
    }
    if (!first) std::printf("\n");
    const Figure* rescan = find("BM_OneMiBLine_RescanEachRead");
    if (big && rescan)
      std::printf("  for contrast, re-decoding the whole buffer at each read: %.1f ms (%.0fx the link)\n",
                  rescan->nsPerIteration / 1e6, rescan->nsPerIteration / big->nsPerIteration);
  }

 private:
  struct Figure {
    double nsPerIteration = 0;
    double linesPerSecond = 0;
    double pageFaults = 0;
  };
  const Figure* find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }
  std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printComparisons();
  benchmark::Shutdown();
  return 0;
}
