/*
 * Answers HTTP requests from one accept thread plus one thread per connection. The constructor
 * listens before it starts the accept thread, so the port is known once it returns; the destructor
 * ends that thread first, so no connection can be added while the others are joined. The mutex
 * guards the thread list and the recorded request lines, which a test may read while serving goes
 * on.
 */
#include "testing/test_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/loopback_socket.h"

namespace zevo::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

TestHttpServer::TestHttpServer(std::function<Reply(int, const std::string&)> reply) : reply_(std::move(reply)) {
  listenFd_ = listenOnLoopback(0, false, 16);
  if (listenFd_ < 0) throw std::runtime_error("bind/listen");
  port_ = localPortOf(listenFd_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  stopping_ = true;
  acceptThread_.join();
  ::close(listenFd_);
  // Swapped out so that the joins run without the mutex: serve() takes it to record its request
  // line, and joining under it could deadlock.
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

std::vector<std::string> TestHttpServer::requestLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestLines_;
}

void TestHttpServer::acceptLoop() {
  int index = 0;
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping_ when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // index++ runs on the accept thread, so numbers follow the order of accepting, not of the
    // requests' arrival.
    connections_.emplace_back([this, fd, i = index++] { serve(fd, i); });
  }
}

void TestHttpServer::serve(int fd, int index) {
  std::string request;
  char buf[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  std::string requestLine = request.substr(0, request.find("\r\n"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requestLines_.push_back(requestLine);
  }
  Reply r = reply_(index, requestLine);
  std::string out = "HTTP/1.0 " + std::to_string(r.status) + " " + reason(r.status) +
                    "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(r.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + r.body;
  size_t off = 0;
  while (off < out.size()) {
    // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that would end the
    // test process.
    ssize_t n = ::send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace zevo::testing
