#pragma once
// ZNLog: the launcher's one log. Every message goes to the system log; a kept
// message (every normal one, and a debug one while debug logging is on) is also
// appended to the window text and, as its bare text and a line feed, to "zevo.log".
//
// Main thread only, except Console() (the system log itself is thread-safe).
// Logging one line costs time independent of the log's length: the window gets
// only the new line appended.

#include <functional>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>

#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"

namespace zevo {

class AppendFile;
class Clock;
class FileSystem;
class SystemLog;
class Ui;

class ZNLog final : public Log {
 public:
  struct Hooks {
    // Whether debug messages are kept (the launcher's `debug` setting, read at each message).
    std::function<bool()> debugEnabled;
  };

  // Reads the previous run's log file into the window text and opens the file for
  // appending.
  // `clock` gives the dates of the window's and the system log's lines; the log
  // file is `logFilePath` in `files`.
  ZNLog(Ui& ui, SystemLog& systemLog, Clock& clock, FileSystem& files, std::string logFilePath, Hooks hooks);
  ~ZNLog() override;
  ZNLog(const ZNLog&) = delete;
  ZNLog& operator=(const ZNLog&) = delete;

  void logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) override;
  void Console(std::string_view format, std::initializer_list<FormatArg> args = {}) override;
  // Shows the log window in front and activates the launcher.
  void Show() override;

  // Where debug messages are asked whether they are kept (replaces the hook given
  // at construction; the composition root sets it once the configuration exists).
  void setDebugEnabled(std::function<bool()> debugEnabled) { hooks_.debugEnabled = std::move(debugEnabled); }

  std::string logFilePath() const { return logFilePath_; }
  // Empties the window text and the log file; the next kept message is its first line.
  void clearLog();
  // The window's copy button: the whole text to the clipboard, then a message box.
  void cmdCopyToClipboard_Click();
  // The window's clear button: asks, and clears only on "Yes".
  void cmdClearLog_Click();

  const std::string& txtLog() const { return txtLog_; }

 private:
  void openStream(bool truncate);

  Ui& ui_;
  SystemLog& systemLog_;
  Clock& clock_;
  FileSystem& files_;
  std::string logFilePath_;
  Hooks hooks_;
  std::string txtLog_;
  std::unique_ptr<AppendFile> logStream_;  // the log file, or null when it could not be opened
};

}  // namespace zevo
