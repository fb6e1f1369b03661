#pragma once
// ioctl for V4L2, retried when a signal interrupts it.

#include <cerrno>
#include <sys/ioctl.h>

namespace Vesto {
namespace capture {

template <typename T>
int v4l2Ioctl(int fd, unsigned long request, T* arg) {
  int rc;
  do {
    rc = ::ioctl(fd, request, arg);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace capture
}  // namespace Vesto
