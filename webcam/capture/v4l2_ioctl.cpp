/*
 * Forwards each call of the V4l2Io interface to the system call of the same name, and takes the
 * time from monotonicSeconds().
 */
#include "webcam/capture/v4l2_ioctl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "webcam/capture/monotonic_clock.h"

namespace Vesto {
namespace capture {
namespace {

class SystemV4l2Io : public V4l2Io {
 public:
  // The leading :: reaches the system call; without it the method would call itself.
  int open(const char* path, int flags) override { return ::open(path, flags); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override {
    // The null address leaves the place of the mapping to the kernel.
    return ::mmap(nullptr, length, prot, flags, fd, offset);
  }
  int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override {
    return ::poll(fds, count, timeoutMilliseconds);
  }
  double now() override { return monotonicSeconds(); }
};

}  // namespace

V4l2Io& systemV4l2Io() {
  // Made on first use, which C++ guarantees to happen once even with several threads.
  static SystemV4l2Io io;
  return io;
}

}  // namespace capture
}  // namespace Vesto
