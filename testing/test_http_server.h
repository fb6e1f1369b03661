#pragma once
// TestHttpServer: a tiny HTTP/1.0 server on 127.0.0.1 (an ephemeral port) for tests.
// Each connection is served on its own thread: the request head is read, `reply`
// is asked for the answer to the n-th request (0-based) and the answer is written,
// then the connection closes. `reply` may block (to hold one answer back).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevo::testing {

class TestHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  explicit TestHttpServer(std::function<Reply(int index, const std::string& requestLine)> reply);
  ~TestHttpServer();

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requestLines() const;

 private:
  void acceptLoop();
  void serve(int fd, int index);

  std::function<Reply(int, const std::string&)> reply_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::string> requestLines_;
};

}  // namespace zevo::testing
