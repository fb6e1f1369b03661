/*
 * Turns SIGTERM and SIGINT into a callback on the run loop through a process-wide pipe, which the
 * signal handler writes and a loop watch reads.
 */
#include "desktop/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zevo {
namespace {

int pipeFds[2] = {-1, -1};

void onTerminationSignal(int) {
  // write() may change errno, which the interrupted code could be about to read.
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(RunLoop& loop, std::function<void()> onSignal)
    : loop_(loop), onSignal_(std::move(onSignal)) {
  if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  watch_ = loop_.watchFd(pipeFds[0], RunLoop::kReadable, [this](unsigned) {
    char buf[16];
    // Empties the pipe, so signals that arrived together give one call; O_NONBLOCK lets the loop
    // end.
    while (::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    if (onSignal_) onSignal_();
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  if (watch_) loop_.unwatchFd(watch_);
}

}  // namespace zevo
