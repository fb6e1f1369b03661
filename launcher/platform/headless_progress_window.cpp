/*
 * Writes progress lines to a stream and turns a line typed on the input into a cancel. show starts
 * the watch on the run loop and hide ends it; setProgress compares each value with the last one
 * written to decide whether a line is due. A watch_ of 0 means nothing is being watched, and
 * input_ becomes -1 once the input has ended.
 */
#include "launcher/platform/headless_progress_window.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

namespace zevo {

// The watch's callback holds this object, so it must be gone before the object is.
HeadlessProgressWindow::~HeadlessProgressWindow() { stopWatching(); }

void HeadlessProgressWindow::discardPending() {
  for (;;) {
    pollfd p{input_, POLLIN, 0};
    // The zero timeout returns at once when nothing is waiting, where a read could block.
    if (::poll(&p, 1, 0) != 1) return;
    char buffer[256];
    const ssize_t n = ::read(input_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      input_ = -1;
      return;
    }
  }
}

void HeadlessProgressWindow::watchInput() {
  if (input_ < 0 || watch_) return;
  discardPending();  // typed while no download was shown: not meant for this one
  if (input_ < 0) return;
  watch_ = loop_.watchFd(input_, RunLoop::kReadable, [this](unsigned) { readInput(); });
  say("Press Enter to cancel");
}

void HeadlessProgressWindow::stopWatching() {
  if (watch_) loop_.unwatchFd(std::exchange(watch_, 0));
}

void HeadlessProgressWindow::readInput() {
  char buffer[256];
  const ssize_t n = ::read(input_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // the end of the input, or an error: no cancel button from now on
    stopWatching();
    input_ = -1;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] != '\n') continue;
    if (cancel_) {
      std::function<void()> cancel = cancel_;  // it may hide this window
      cancel();
    }
    // One cancel per read, however many newlines it brought.
    return;
  }
}

void HeadlessProgressWindow::say(const std::string& line) {
  std::fprintf(out_, "[progress] %s\n", line.c_str());
  std::fflush(out_);
}

void HeadlessProgressWindow::setText(const std::string& text) {
  bool changed = text != text_;
  text_ = text;
  if (shown_ && changed) say(text_);
}

void HeadlessProgressWindow::show() {
  if (!shown_) say(title_ + ": " + text_);
  shown_ = true;
  watchInput();
}

void HeadlessProgressWindow::hide() {
  stopWatching();
  shown_ = false;
  // Forgetting the last line makes the first change after the next show due at once.
  written_.reset();
}

void HeadlessProgressWindow::setProgress(float value) {
  const float before = value_;
  value_ = value;
  if (!shown_ || value == before) return;
  const RunLoop::TimePoint now = loop_.now();
  const bool known = value >= 0;
  // Completion need not wait for a full step: 1.0 after a line at 0.95 is written at once, and not
  // repeated while the last line stands at 1.
  const bool complete = known && value >= 1 && (!written_ || *written_ < 1);
  // A step of 10 %, or a change between a known and an unknown size.
  const bool stepped = known ? !written_ || *written_ < 0 || value - *written_ >= kStep - 1e-6f
                             : !written_ || *written_ >= 0;
  const bool late = !written_ || now - writtenAt_ >= kInterval;
  if (!complete && !stepped && !late) return;
  // Only a written line moves the reference, so small steps add up: after a line at 1 %, steps of
  // 1 % give the next at 11 %.
  written_ = value;
  writtenAt_ = now;
  if (known) {
    say(std::to_string(static_cast<int>(std::floor(std::min(value, 1.0f) * 100))) + "%");
  } else {
    say("in progress (size unknown)");
  }
}

}  // namespace zevo
