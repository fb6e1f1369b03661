#pragma once
// The capture layer's seam to the operating system for V4L2 devices: open, close,
// ioctl, mmap, munmap, poll and the monotonic clock behind one small interface.
// The shipped plug-in uses systemV4l2Io(), the system calls themselves; the tests
// drive the V4L2 source against a scripted device through the same calls.
//
// Promises: systemV4l2Io() keeps no state and may be used from any thread.
// v4l2Ioctl() retries a call that a signal interrupted.
// Requires of an implementation: each call behaves as its system call does
// (-1 with errno set on failure); now() answers seconds on the clock that frame
// time stamps use (CLOCK_MONOTONIC for the system).

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace Vesto {
namespace capture {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  virtual int open(const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* address, std::size_t length) = 0;
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
  virtual double now() = 0;
};

// The system calls.
V4l2Io& systemV4l2Io();

template <typename T>
int v4l2Ioctl(V4l2Io& io, int fd, unsigned long request, T* arg) {
  int rc;
  do {
    rc = io.ioctl(fd, request, arg);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace capture
}  // namespace Vesto
