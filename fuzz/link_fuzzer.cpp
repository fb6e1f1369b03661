// link_fuzzer: the client link's line framing and command dispatch under arbitrary
// input, the way a client's bytes reach them: cut into reads, through ZEVOLink
// (LineFramer, UTF-8 check, handshake, ZNCommandHandler) into a host whose five
// handlers record their calls, and through a second, bare LineFramer.
//
// Input format: a sequence of reads, each a header byte H and then H & 0x7f data
// bytes (fewer when the input ends first). H = 0xff (kRepeatMarker) is followed by
// a second header byte, and when the read's bytes hold no carriage return they are
// repeated kRepeat times and delivered in reads of kLongRead bytes, so that a short
// input can carry an incomplete line of more than a mebibyte (repeats stop once
// kMaxFedBytes have been fed). The marker is one header value out of 256, so most
// inputs stay small and quick.
//
// Checked after every read and at the end, against a plain model of the rules:
// - a bare LineFramer gives exactly the input split at carriage returns, no line
//   holds a CR, and it keeps exactly the bytes after the last CR;
// - the link keeps at most ZEVOLink::kMaxIncompleteLine pending bytes and closes
//   the connection (with its log line) exactly when an incomplete line goes above
//   that; the next read then starts a fresh connection that needs the greeting;
// - a connection must begin with the greeting: the first byte that departs from
//   it closes the connection at once (the rest of that read is dropped) and the
//   next read starts a fresh connection;
// - after the greeting only complete, well-formed UTF-8 lines count, and they are
//   dispatched; every dispatched line either
//   reaches exactly the handler the prefix walk names, with the fields after it, or
//   gives one "Unrecognised message from ZEVO" console line;
// - the queued output is the handshake answer and the two requests once
//   established, nothing before;
// - nothing that is not UTF-8 reaches the system log; fields never hold a CR.
// Any violation aborts, which libFuzzer reports as a crash with the input saved.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/link/line_framer.h"
#include "launcher/link/zevo_link.h"
#include "launcher/platform/run_loop.h"
#include "launcher/config/settings.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"

namespace {

using zevo::ZEVOLink;
using Fields = zevo::ZEVOLinkHost::Fields;

constexpr std::uint8_t kRepeatMarker = 0xff;
constexpr std::size_t kRepeat = std::size_t(1) << 14;
constexpr std::size_t kMaxFedBytes = std::size_t(3) << 20;
constexpr std::size_t kLongRead = 1024;  // the link's largest read
constexpr std::string_view kUnrecognised = "Unrecognised message from ZEVO ";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "link_fuzzer: invariant violated: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(cond)      \
  do {                        \
    if (!(cond)) fail(#cond); \
  } while (0)

// The harness's own code is left out of the coverage that guides the fuzzer (and
// out of its cost): only the link's code should count as new behaviour.
#define HARNESS __attribute__((no_sanitize("coverage")))

// Well-formed UTF-8, written out here on its own so that the link's check is
// compared with an independent one: shortest forms only, no surrogates, nothing
// above U+10FFFF.
HARNESS bool wellFormedUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp >= 0xd800 && cp <= 0xdfff) return false;
    if (cp > 0x10ffff) return false;
    i += len;
  }
  return true;
}

// The scans below go through libc (not instrumented): the inputs reach megabytes.
HARNESS std::size_t findCr(std::string_view s, std::size_t from = 0) {
  if (from >= s.size()) return std::string_view::npos;
  const void* p = std::memchr(s.data() + from, '\r', s.size() - from);
  return p ? std::size_t(static_cast<const char*>(p) - s.data()) : std::string_view::npos;
}
HARNESS bool holdsCr(std::string_view s) { return findCr(s) != std::string_view::npos; }

// A loop whose timers never fire: the heartbeat is not part of what is fuzzed.
class InertRunLoop : public zevo::RunLoop {
 public:
  TimerId scheduleOnce(Duration, Task) override { return ++ids_; }
  TimerId scheduleRepeating(Duration, Task) override { return ++ids_; }
  void cancelTimer(TimerId) override {}
  WatchId watchFd(int, unsigned, FdHandler) override { return ++ids_; }
  void setWatchEvents(WatchId, unsigned) override {}
  void unwatchFd(WatchId) override {}
  void post(Task) override {}
  TimePoint now() const override { return TimePoint{}; }
  void sleepFor(Duration) override {}
  void run() override {}
  void quit() override {}

 private:
  std::uint64_t ids_ = 0;
};

// The link's log: counts the lines the model predicts; checks every line is UTF-8.
// Console lines and log lines are told apart by their level, so a line that merely
// quotes one of these texts is not counted.
class CheckingLog : public zevo::Log {
 public:
  HARNESS void logArgs(std::string_view format, std::initializer_list<zevo::FormatArg> args, bool debug) override {
    const std::string line = zevo::formatText(format, args);
    FUZZ_CHECK(wellFormedUtf8(line));
    if (!debug && line == closeLine) ++closes;
  }
  HARNESS void Console(std::string_view format, std::initializer_list<zevo::FormatArg> args) override {
    const std::string line = zevo::formatText(format, args);
    FUZZ_CHECK(wellFormedUtf8(line));
    if (line.starts_with(kUnrecognised)) ++unrecognised;
  }
  void Show() override {}
  const std::string closeLine = zevo::formatText(
      "Closing the connection: ZEVO sent more than %d bytes without a line end", {ZEVOLink::kMaxIncompleteLine});
  std::size_t unrecognised = 0;
  std::size_t closes = 0;
};

struct Call {
  std::string handler;
  Fields fields;
  bool operator==(const Call&) const = default;
};

class RecordingHost : public zevo::ZEVOLinkHost {
 public:
  void ZNCommandHandler_INFO_version(const Fields& f) override { record("version", f); }
  void ZNCommandHandler_INFO_currentLoc(const Fields& f) override { record("currentLoc", f); }
  void ZNCommandHandler_INFO_orgs(const Fields& f) override { record("orgs", f); }
  void ZNCommandHandler_INFO_zevrooms(const Fields& f) override { record("zevrooms", f); }
  void ZNCommandHandler_INFO_users(const Fields& f) override { record("users", f); }
  zevo::sZEVO& clientState() override { return state; }
  void ZEVODiedStateChanged(bool) override {}

  std::vector<Call> calls;
  zevo::sZEVO state;

 private:
  HARNESS void record(const char* name, const Fields& f) {
    for (const auto& field : f) {
      FUZZ_CHECK(!holdsCr(field));
      FUZZ_CHECK(wellFormedUtf8(field));
    }
    calls.push_back({name, f});
  }
};

// The link's rules in their plainest form.
class Model {
 public:
  explicit Model(const zevo::Settings& s)
      : greeting_(s.greeting),
        established_(s.greetingAnswer + "\r#REQ|version\r\n#REQ|location\r\n") {}

  enum class After { kOpen, kRefused, kTooLong };

  // One read; says whether the connection closes after it, and why.
  HARNESS After read(std::string_view bytes) {
    std::size_t from = tail_.size();  // the tail before holds no CR
    tail_.append(bytes);
    std::size_t start = 0;
    for (;;) {
      std::size_t cr = findCr(tail_, from);
      if (!established) {
        const std::string_view first =
            std::string_view(tail_).substr(start, cr == std::string::npos ? std::string::npos : cr - start);
        const bool greeting = cr == std::string::npos ? std::string_view(greeting_).starts_with(first) : first == greeting_;
        if (!greeting) {
          tail_.clear();
          return After::kRefused;
        }
        if (cr == std::string::npos) break;
        established = true;
        start = from = cr + 1;
        continue;
      }
      if (cr == std::string::npos) break;
      line(std::string_view(tail_).substr(start, cr - start));
      start = from = cr + 1;
    }
    tail_.erase(0, start);
    if (tail_.size() > ZEVOLink::kMaxIncompleteLine) {
      tail_.clear();
      established = false;
      return After::kTooLong;
    }
    return After::kOpen;
  }

  void reset() {
    tail_.clear();
    established = false;
    calls.clear();
    unrecognised = 0;
  }
  std::size_t pending() const { return tail_.size(); }
  std::string_view queuedOutput() const { return established ? established_ : std::string_view(); }

  bool established = false;
  std::vector<Call> calls;
  std::size_t unrecognised = 0;

 private:
  HARNESS void line(std::string_view l) {
    if (!wellFormedUtf8(l)) return;  // dropped
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const void* p = start < l.size() ? std::memchr(l.data() + start, '|', l.size() - start) : nullptr;
      const std::size_t bar = p ? std::size_t(static_cast<const char*>(p) - l.data()) : std::string_view::npos;
      fields.emplace_back(l.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    static const char* const kNames[] = {"version", "currentLoc", "orgs", "zevrooms", "users"};
    // The name only grows along the walk: once it is longer than any handler's
    // name ("ZNCommandHandler_INFO_currentLoc"), nothing further can match.
    constexpr std::size_t kLongestName = 32;
    std::string key;
    for (std::size_t i = 0; i < fields.size() && key.size() <= kLongestName; ++i) {
      std::string part;
      for (char c : fields[i]) {
        if (c == '#')
          part += "ZNCommandHandler_";
        else
          part += c;
        if (part.size() > kLongestName) break;
      }
      if (i > 0) key += '_';
      key += part;
      for (const char* name : kNames) {
        if (key == std::string("ZNCommandHandler_INFO_") + name) {
          calls.push_back({name, Fields(fields.begin() + std::ptrdiff_t(i + 1), fields.end())});
          return;
        }
      }
    }
    ++unrecognised;
  }

  std::string greeting_;
  std::string established_;
  std::string tail_;
};

// Calls feed(read) for every read the input describes.
template <typename Feed>
HARNESS void forEachRead(const std::uint8_t* data, std::size_t size, Feed& feed) {
  std::size_t i = 0, fed = 0;
  static std::string repeated;  // kept from input to input, as its capacity is
  while (i < size) {
    std::uint8_t h = data[i++];
    const bool repeat = h == kRepeatMarker && i < size;
    if (repeat) h = data[i++];
    std::size_t n = h & 0x7f;
    if (n > size - i) n = size - i;
    const std::string_view bytes(reinterpret_cast<const char*>(data + i), n);
    i += n;
    if (repeat && n > 0 && !holdsCr(bytes) && fed + n * kRepeat <= kMaxFedBytes) {
      repeated.clear();
      for (std::size_t t = 0; t < kRepeat; ++t) repeated.append(bytes);
      for (std::size_t off = 0; off < repeated.size(); off += kLongRead)
        feed(std::string_view(repeated).substr(off, kLongRead));
      fed += repeated.size();
    } else {
      feed(bytes);
      fed += n;
    }
  }
}

// One input's run: the reads go to the link and to a bare framer, and both are
// held against their models after every read.
class Run {
 public:
  Run(zevo::RunLoop& loop, const zevo::Settings& settings, CheckingLog& log, Model& model)
      : link_(loop, host_, settings, log), log_(log), model_(model) {
    log_.unrecognised = log_.closes = 0;
    model_.reset();
    frameTail().clear();
    link_.ZEVODiedStateChange(true);  // as startSocket does: no client yet
    link_.openStreamsWithoutSocketForTesting();
  }
  ~Run() { link_.closeStreams(); }

  HARNESS void operator()(std::string_view bytes) {
    checkBareFramer(bytes);

    link_.received(bytes);
    const Model::After after = model_.read(bytes);
    if (after == Model::After::kTooLong) ++modelCloses_;
    FUZZ_CHECK(log_.closes == modelCloses_);
    // After a close: the next client.
    FUZZ_CHECK(link_.openStreamsWithoutSocketForTesting() == (after != Model::After::kOpen));
    FUZZ_CHECK(link_.pendingInput() <= ZEVOLink::kMaxIncompleteLine);
    FUZZ_CHECK(link_.pendingInput() == model_.pending());
    FUZZ_CHECK(link_.ZEVODied() == !model_.established);
    FUZZ_CHECK(link_.queuedOutputForTesting() == model_.queuedOutput());
    FUZZ_CHECK(host_.calls.size() == model_.calls.size());
    FUZZ_CHECK(log_.unrecognised == model_.unrecognised);
  }

  HARNESS void finish() { FUZZ_CHECK(host_.calls == model_.calls); }

 private:
  // A bare LineFramer gives exactly the bytes between carriage returns, and keeps
  // exactly those after the last one.
  HARNESS void checkBareFramer(std::string_view bytes) {
    std::string& tail = frameTail();
    std::size_t from = tail.size();  // the tail before holds no CR
    tail.append(bytes);
    framer_.append(bytes);
    std::size_t start = 0;
    for (std::size_t cr; (cr = findCr(tail, from)) != std::string::npos; start = from = cr + 1) {
      FUZZ_CHECK(framer_.nextLine(&line_));
      FUZZ_CHECK(line_ == std::string_view(tail).substr(start, cr - start));
    }
    FUZZ_CHECK(!framer_.nextLine(&line_));
    tail.erase(0, start);
    FUZZ_CHECK(framer_.pendingBytes() == tail.size());
  }
  static std::string& frameTail() {
    static std::string tail;  // kept from input to input, as its capacity is
    return tail;
  }

  RecordingHost host_;
  ZEVOLink link_;
  CheckingLog& log_;
  Model& model_;
  std::size_t modelCloses_ = 0;
  zevo::LineFramer framer_;
  std::string line_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InertRunLoop loop;
  static CheckingLog log;
  static const zevo::Settings settings = zevo::Settings::defaults();
  static Model model(settings);
  Run run(loop, settings, log, model);
  forEachRead(data, size, run);
  run.finish();
  return 0;
}
