/*
 * Makes loopback TCP sockets, in this process or in a forked child running as another user. Port 0
 * lets the kernel choose, and localPortOf reads the choice back. The child and its parent share
 * two pipes: one carries the port up, the other ends the child when the parent closes it.
 */
#include "testing/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zevo::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

int listenOnLoopback(std::uint16_t port, bool reusePort, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  if (reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connectToLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t localPortOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

std::uint16_t closedLoopbackPort() {
  const int fd = listenOnLoopback();
  if (fd < 0) return 0;
  const std::uint16_t port = localPortOf(fd);
  ::close(fd);
  return port;
}

ListenerOfAnotherUser::ListenerOfAnotherUser(uid_t uid, bool reusePort) {
  int toParent[2], toChild[2];
  if (::pipe(toParent) != 0) return;
  if (::pipe(toChild) != 0) {
    ::close(toParent[0]);
    ::close(toParent[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);  // so that the parent's close ends the read below
    std::uint16_t port = 0;
    // The user changes before the socket is made, so that the socket belongs to `uid`. On failure
    // port 0 is still sent.
    int fd = ::setuid(uid) == 0 ? listenOnLoopback(0, reusePort) : -1;
    if (fd >= 0) port = localPortOf(fd);
    (void)!::write(toParent[1], &port, sizeof port);
    // Blocks until the parent closes hold_ or itself ends; exiting then closes the listener.
    char c;
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  hold_ = toChild[1];
  // The parent has closed its own write end, so a child that dies early gives a short read instead
  // of a hang.
  if (child_ > 0 && ::read(toParent[0], &port_, sizeof port_) != ssize_t(sizeof port_)) port_ = 0;
  ::close(toParent[0]);
}

void ListenerOfAnotherUser::stop() {
  // Must precede waitpid, because the child waits for this close. The resets make a second stop(),
  // as from the destructor, do nothing.
  if (hold_ >= 0) ::close(hold_);
  hold_ = -1;
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
  child_ = -1;
}

}  // namespace zevo::testing
