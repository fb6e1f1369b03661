#include "zevolib/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zevolib {

std::uint16_t loopbackListenerPort(int fd) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return 0;
  len = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return 0;
  sockaddr_in addr{};
  len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
      addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
    return 0;
  return ntohs(addr.sin_port);
}

int takeLinkSocketFromEnvironment(std::string* why) {
  why->clear();
  const char* value = std::getenv(kLinkSocketVariable);
  if (!value) return -1;
  const std::string text = value;
  ::unsetenv(kLinkSocketVariable);
  if (text != std::to_string(kLinkSocketFd)) {
    *why = std::string(kLinkSocketVariable) + " names descriptor \"" + text + "\", not " + std::to_string(kLinkSocketFd);
    return -1;
  }
  if (::fcntl(kLinkSocketFd, F_GETFD) < 0) {
    *why = "descriptor " + text + " is not open";
    return -1;
  }
  if (loopbackListenerPort(kLinkSocketFd) == 0) {
    *why = "descriptor " + text + " is not a socket listening on 127.0.0.1";
    return -1;
  }
  ::fcntl(kLinkSocketFd, F_SETFD, FD_CLOEXEC);
  return kLinkSocketFd;
}

}  // namespace zevolib
