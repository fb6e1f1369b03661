/*
 * Serves as the launcher's user interface by writing lines to one stream. Messages and questions
 * go through say() and return without waiting for input. Log text and clipboard are only held in
 * memory, and the log text is written out when the window is shown.
 */
#include "desktop/headless_ui.h"

#include <spawn.h>
#include <sys/wait.h>

#include "launcher/text/text_format.h"

extern char** environ;

namespace zevo {

HeadlessUi::HeadlessUi(std::function<void()> quit, std::FILE* out) : quit_(std::move(quit)), out_(out) {}

void HeadlessUi::say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  // Without the flush a line could sit in the buffer while the launcher runs on.
  std::fflush(out_);
}

void HeadlessUi::MsgBox(const std::string& text) {
  say(formatText("[message] %@ [OK]", {text}));
}

bool HeadlessUi::confirm(const std::string& message) {
  say(formatText("[question] %@ [No] / Yes -> No", {message}));
  return false;
}

void HeadlessUi::setLogWindowActions(LogWindowActions actions) { logActions_ = std::move(actions); }
void HeadlessUi::setLogWindowText(const std::string& text) { logText_ = text; }
void HeadlessUi::appendLogWindowText(const std::string& text) { logText_ += text; }

void HeadlessUi::showLogWindow() {
  say("[log window]");
  std::fwrite(logText_.data(), 1, logText_.size(), out_);
  say("[end of log window]");
}

void HeadlessUi::setClipboardText(const std::string& text) { clipboard_ = text; }

bool HeadlessUi::openUrl(const std::string& url) {
  say(formatText("[open] %@", {url}));
  // The URL is one argument of xdg-open: no shell reads it.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid;
  // Returns an error number rather than setting errno; nonzero means there is no child to wait
  // for.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status = 0;
  // Blocks until xdg-open ends, which also reaps it; only a normal exit with status 0 counts as
  // opened.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HeadlessUi::hideApp() {
  say("[hide launcher] nothing to hide without a display");
  return true;
}

bool HeadlessUi::showApp() {
  say("[show launcher]");
  return true;
}

void HeadlessUi::requestQuit() {
  // An empty quit is allowed and then does nothing.
  if (quit_) quit_();
}

}  // namespace zevo
