#pragma once
// RecordingLog: a Log for tests, fuzz targets and benchmarks that keeps every
// message as its formatted text, with its level, in memory (no window, no file).

#include <string>
#include <vector>

#include "launcher/ui/log.h"

namespace zevo::testing {

class RecordingLog : public Log {
 public:
  struct Line {
    enum Level { kLog, kDebug, kConsole } level;
    std::string text;
  };

  void logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) override {
    lines.push_back({debug ? Line::kDebug : Line::kLog, formatText(format, args)});
  }
  void Console(std::string_view format, std::initializer_list<FormatArg> args = {}) override {
    lines.push_back({Line::kConsole, formatText(format, args)});
  }
  void Show() override { ++shows; }

  // True when some line (of any level) contains `text`.
  bool contains(const std::string& text) const {
    for (const Line& l : lines)
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<Line> lines;
  int shows = 0;
};

}  // namespace zevo::testing
