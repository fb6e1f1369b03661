#pragma once
// HttpClient: plain HTTP GET on a worker thread.
//
// Promises: `get` returns at once; `onWorker` runs at most once, on a worker thread
// (never on the caller's), with the outcome: `ok` only for a transfer that finished
// with a status in 200-299 and a body of at most `maxBodyBytes`, otherwise `error`
// holds a readable description (no connection, time-out, HTTP status, a reply
// longer than the limit). The worker may do further work there (parse a reply) and
// hands results to the main thread with RunLoop::post. Destroying the client ends
// the transfers under way at once: their `onWorker` is then not called (one already
// running is waited for).
// Requires: `onWorker` touches no main-thread state.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zevo {

struct HttpResponse {
  bool ok = false;
  long status = 0;          // the HTTP status, 0 when none was received
  std::string body;
  std::string error;        // empty when ok
  std::string contentType;  // the reply's Content-Type as sent ("" when none)
};

class HttpClient {
 public:
  // What a reply body may hold unless the caller says otherwise.
  static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t(16) << 20;

  virtual ~HttpClient() = default;
  virtual void get(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                   std::function<void(HttpResponse)> onWorker) = 0;
  void get(const std::string& url, std::chrono::milliseconds timeout, std::function<void(HttpResponse)> onWorker) {
    get(url, timeout, kDefaultMaxBodyBytes, std::move(onWorker));
  }
};

}  // namespace zevo
