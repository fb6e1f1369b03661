#pragma once
// CurlHttpClient: HttpClient over libcurl, one worker thread per transfer.
//
// Promises: what HttpClient promises, and:
// - only http and https are followed (the first URL too), at most kMaxRedirects
//   redirects (the transfer policy of curl_setup.h);
// - the request accepts gzip and deflate ("Accept-Encoding: gzip, deflate"), and a
//   reply compressed so (asked for or not) is unpacked;
// - the reply body is kept in memory up to the request's limit (counted unpacked): a
//   longer reply fails with an error as soon as it passes the limit, instead of
//   growing without bound;
// - nothing is cached;
// - the destructor stops every transfer at once, however stalled its server: a
//   worker waits in curl_multi_poll, which the destructor wakes. It then joins the
//   workers; finished workers are joined at the next get().
// Requires: get() and the destructor on one thread.

#include <cstddef>
#include <list>
#include <memory>
#include <thread>

#include "launcher/platform/http_client.h"

namespace zevo {

class CurlHttpClient final : public HttpClient {
 public:
  static constexpr long kMaxRedirects = 5;

  CurlHttpClient();
  ~CurlHttpClient() override;  // ends transfers under way at once
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  using HttpClient::get;
  void get(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
           std::function<void(HttpResponse)> onWorker) override;

  // One transfer, on the calling thread (nothing can stop it but its time-out).
  static HttpResponse getNow(const std::string& url, std::chrono::milliseconds timeout,
                             std::size_t maxBodyBytes = kDefaultMaxBodyBytes);

  struct Transfer;  // shared between the client and one worker

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<Transfer> transfer;
  };
  void reapFinished();

  std::list<Worker> workers_;
};

}  // namespace zevo
