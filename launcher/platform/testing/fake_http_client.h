#pragma once
// FakeHttpClient: an HttpClient for tests with no network behind it. Each get() is
// recorded and waits until the test answers it with respond(); the answer is handed
// to the caller's worker callback on a thread of its own (never the test's), as a
// real client does, and respond() returns once that callback is done, so what it
// posted to the run loop is there to be served.
// With `autoRespond` set, each request is answered that way as it comes.
// Requires: respond() from one thread at a time; every request the test leaves
// unanswered is dropped (its callback never runs) when the client goes.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/platform/http_client.h"

namespace zevo::testing {

class FakeHttpClient final : public HttpClient {
 public:
  struct Request {
    std::string url;
    std::chrono::milliseconds timeout;
    std::size_t maxBodyBytes = 0;
    std::function<void(HttpResponse)> onWorker;
    bool answered = false;
  };

  using HttpClient::get;
  void get(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
           std::function<void(HttpResponse)> onWorker) override {
    requests.push_back({url, timeout, maxBodyBytes, std::move(onWorker)});
    if (autoRespond) respond(requests.size() - 1, autoRespond(url));
  }

  // Answers request `index` (in the order they came).
  void respond(std::size_t index, HttpResponse response) {
    Request& r = requests.at(index);
    if (r.answered) return;
    r.answered = true;
    std::thread worker([&r, response = std::move(response)]() mutable { r.onWorker(std::move(response)); });
    worker.join();
  }
  // A 200 reply with `body`, or a failure with `error` and `status`.
  static HttpResponse ok(std::string body, std::string contentType = "text/xml") {
    return {true, 200, std::move(body), {}, std::move(contentType)};
  }
  static HttpResponse failure(std::string error, long status = 0) { return {false, status, {}, std::move(error), {}}; }

  // A deque: a request stays where it is while later ones come in.
  std::deque<Request> requests;
  // When set, every request is answered at once (still on a thread of its own)
  // with what it gives for the URL.
  std::function<HttpResponse(const std::string& url)> autoRespond;
};

}  // namespace zevo::testing
