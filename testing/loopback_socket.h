#pragma once
// TCP sockets on 127.0.0.1 for tests: a listener, a client connection and the
// port a socket is bound to. Every call gives -1 (or port 0) on failure and leaves
// no socket open then; the sockets it gives are close-on-exec and blocking.

#include <sys/types.h>

#include <cstdint>

namespace zevo::testing {

// A listening socket on 127.0.0.1:`port` (0: an ephemeral one), with SO_REUSEPORT
// when asked and room for `backlog` connections not yet accepted; -1 when it
// cannot be made.
int listenOnLoopback(std::uint16_t port = 0, bool reusePort = false, int backlog = 4);

// A socket connected to 127.0.0.1:`port`; -1 when the connection cannot be made.
int connectToLoopback(std::uint16_t port);

// The local port of a bound socket (IPv4 or IPv6), 0 when it has none.
std::uint16_t localPortOf(int fd);

// A loopback port where nothing listens any more (it was listened on, then
// closed): a connection to it is refused. 0 when no port could be had.
std::uint16_t closedLoopbackPort();

// A listener of another user (only root can make one): a child process that has
// dropped to `uid` and listens on 127.0.0.1 at an ephemeral port (with
// SO_REUSEPORT when asked, as the launcher sets it) until stop() or destruction.
// port() is 0 when it could not be made.
class ListenerOfAnotherUser {
 public:
  explicit ListenerOfAnotherUser(uid_t uid, bool reusePort = false);
  ~ListenerOfAnotherUser() { stop(); }
  ListenerOfAnotherUser(const ListenerOfAnotherUser&) = delete;
  ListenerOfAnotherUser& operator=(const ListenerOfAnotherUser&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the child: the port is free once this returns.
  void stop();

 private:
  pid_t child_ = -1;
  int hold_ = -1;  // the child listens until this end is closed
  std::uint16_t port_ = 0;
};

}  // namespace zevo::testing
