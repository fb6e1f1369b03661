#pragma once
// CurlHttpClient: HttpClient over libcurl, one worker thread per transfer.
//
// Promises: what HttpClient promises. Only http and https are followed; the reply
// body is kept in memory up to kMaxBodyBytes (a longer reply fails with an error
// instead of growing without limit); nothing is cached. Finished workers are
// joined at the next get() and all of them on destruction.
// Requires: get() and the destructor on one thread.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <thread>

#include "launcher/platform/http_client.h"

namespace zevo {

class CurlHttpClient final : public HttpClient {
 public:
  static constexpr std::size_t kMaxBodyBytes = 16u << 20;

  CurlHttpClient();
  ~CurlHttpClient() override;  // waits for transfers under way
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void get(const std::string& url, std::chrono::milliseconds timeout,
           std::function<void(HttpResponse)> onWorker) override;

  // The transfer itself, on the calling thread.
  static HttpResponse getNow(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reapFinished();

  std::list<Worker> workers_;
};

}  // namespace zevo
