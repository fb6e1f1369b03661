#pragma once
// HttpClient: plain HTTP GET on a worker thread.
//
// Promises: `get` returns at once; `onWorker` runs exactly once, on a worker thread
// (never on the caller's), with the outcome: `ok` only for a transfer that finished
// with a status in 200-299, otherwise `error` holds a readable description (no
// connection, time-out, HTTP status). The worker may do further work there (parse
// a reply) and hands results to the main thread with RunLoop::post. Destroying the
// client waits for transfers under way to end.
// Requires: `onWorker` touches no main-thread state.

#include <chrono>
#include <functional>
#include <string>

namespace zevo {

struct HttpResponse {
  bool ok = false;
  long status = 0;      // the HTTP status, 0 when none was received
  std::string body;
  std::string error;    // empty when ok
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void get(const std::string& url, std::chrono::milliseconds timeout,
                   std::function<void(HttpResponse)> onWorker) = 0;
};

}  // namespace zevo
