#pragma once
// LoopbackHttpServer: a small HTTP/1.1 server on 127.0.0.1 for tests, the demo and
// the screenshots. One thread per connection, one request per connection (every
// reply says "Connection: close").
//
// Promises: listens at construction (port 0: an ephemeral port), or throws
// std::runtime_error. For every request whose head reads as HTTP, `handler` is
// called on the connection's thread with the request and its answer is sent; a head
// that is not HTTP, longer than kMaxHeadBytes or with a bad escape in its path gets
// 400 without the handler. A reply body comes from memory or is streamed from a
// file (any size). It can be sent without a length (the end of the connection ends
// it) and can stall: after `stallAfter` body bytes the server sends nothing more
// and holds the connection until the client leaves or the server stops. A file body
// can be paced (at most `bytesPerSecond`, for a transfer people can watch), and be
// cut off: after `cutAfter` body bytes the server closes the connection. A file
// body can carry validators (a strong ETag from the file's inode, size and
// modification time, and its Last-Modified date) and honour a single byte range
// ("Range: bytes=N-" or "bytes=N-M"; with If-Range only when it names the file's
// ETag or Last-Modified as sent, else the whole file): 206 with Content-Range, or
// 416 for a range that starts at or beyond the end. The destructor ends every connection at once, stalled, paced or blocked in a send,
// and joins every thread.
// Requires: `handler` is safe to call from several threads at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zevo::tools {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // the target without its query, percent-decoded
  std::string version;
  HttpHeaders headers;
  int serverPort = 0;  // the port the server listens on
};

// The value of the request's header `name` (letter case aside), empty without one.
std::string headerValue(const HttpRequest& request, const char* name);

struct HttpReply {
  int status = 200;
  std::string contentType = "text/plain";
  HttpHeaders headers;                     // further headers (Location, Allow ...)
  std::string body;                        // sent when bodyFile is empty
  std::string bodyFile;                    // streamed from disk when set
  bool sendLength = true;                  // false: no Content-Length, closed to end
  std::optional<std::int64_t> stallAfter;  // body bytes sent before the stall
  std::optional<std::int64_t> bytesPerSecond;  // a file body is sent at this pace at most
  std::optional<std::int64_t> cutAfter;   // body bytes sent before the connection is closed
  bool fileValidators = false;            // a file body gets ETag and Last-Modified
  bool fileRanges = false;                // a file body honours Range (and If-Range)
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  static constexpr std::size_t kMaxHeadBytes = 16 * 1024;

  explicit LoopbackHttpServer(Handler handler, int port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void serve(Connection* connection);
  void reapFinished();  // caller holds mutex_

  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards connections_ and their fds
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptThread_;
};

// Reason phrase of a status ("OK", "Not Found" ...).
const char* httpReason(int status);

}  // namespace zevo::tools
