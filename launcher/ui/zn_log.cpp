/*
 * Formats each message once and fans it out to the system log, the window text and the log file.
 * txtLog_ holds the same text as the window, so a change to one is paired with the same change to
 * the other. logArgs writes the system log first and only then lets the debug hook decide about
 * the rest. Clearing empties the text, resets the window and reopens the file truncated.
 */
#include "launcher/ui/zn_log.h"

#include "launcher/platform/clock.h"
#include "launcher/platform/file_system.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/ui.h"
#include "launcher/text/utf8.h"

namespace zevo {
namespace {

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string timeOfDay(const Clock::LocalTime& t) {
  return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

// The window's stamp: "dd/MM/yyyy HH:mm:ss", local time.
std::string windowStamp(const Clock::LocalTime& t) {
  return twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + std::to_string(t.year) + " " + timeOfDay(t);
}

// The system log's default date form: "yyyy-MM-dd HH:mm:ss +hhmm".
std::string systemStamp(const Clock::LocalTime& t) {
  // Whole minutes, with the sign taken before the value is made positive: -12600 seconds gives
  // -210, then '-' and 210, which prints as "-0330".
  long offset = t.utcOffsetSeconds / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " + timeOfDay(t) + " " +
         sign + twoDigits(int(offset / 60)) + twoDigits(int(offset % 60));
}

}  // namespace

ZNLog::ZNLog(Ui& ui, SystemLog& systemLog, Clock& clock, FileSystem& files, std::string logFilePath, Hooks hooks)
    : ui_(ui),
      systemLog_(systemLog),
      clock_(clock),
      files_(files),
      logFilePath_(std::move(logFilePath)),
      hooks_(std::move(hooks)) {
  // A file that cannot be read counts as empty. Text that is not UTF-8 is left out of the window,
  // but the file keeps it, since the stream below opens without truncating.
  std::string previous = files_.readFile(logFilePath_).value_or("");
  if (isValidUtf8(previous)) txtLog_ = std::move(previous);
  ui_.setLogWindowActions({[this] { cmdCopyToClipboard_Click(); }, [this] { cmdClearLog_Click(); }});
  ui_.setLogWindowText(txtLog_);
  openStream(/*truncate=*/false);
}

ZNLog::~ZNLog() = default;

void ZNLog::Console(std::string_view format, std::initializer_list<FormatArg> args) {
  systemLog_.write(formatText(format, args));
}

void ZNLog::Show() { ui_.showLogWindow(); }

void ZNLog::logArgs(std::string_view format, std::initializer_list<FormatArg> args, bool debug) {
  const std::string message = formatText(format, args);
  // One clock reading serves both stamps, so the window and the system log cannot disagree about a
  // message's time.
  const Clock::LocalTime now = clock_.localNow();
  systemLog_.write(formatText("%@ %@", {systemStamp(now), message}));
  // An unset hook counts as debug logging off.
  if (debug && !(hooks_.debugEnabled && hooks_.debugEnabled())) return;

  // "Log  " is padded to the width of "Debug" so that the messages line up.
  std::string line = formatText("%@ %@ %@\n", {windowStamp(now), debug ? "Debug" : "Log  ", message});
  txtLog_ += line;
  ui_.appendLogWindowText(line);
  if (logStream_) logStream_->append(message + '\n');  // a failed write loses the line in the file only
}

void ZNLog::openStream(bool truncate) {
  // Lets go of the old stream before the same path is opened again; a plain assignment would open
  // the new one first.
  logStream_.reset();
  logStream_ = files_.openForAppending(logFilePath_, truncate);
}

void ZNLog::clearLog() {
  txtLog_.clear();
  ui_.setLogWindowText(txtLog_);
  openStream(/*truncate=*/true);
}

void ZNLog::cmdCopyToClipboard_Click() {
  ui_.setClipboardText(txtLog_);
  ui_.MsgBox("Log has been copied to the clipboard.");
}

void ZNLog::cmdClearLog_Click() {
  if (!ui_.confirm("Sure you want to clear the log?")) return;
  clearLog();
}

}  // namespace zevo
