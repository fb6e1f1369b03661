#include "launcher/platform/curl_http_client.h"

#include <atomic>
#include <mutex>

#include <curl/curl.h>

#include "launcher/platform/curl_setup.h"
#include "launcher/text/text_format.h"

namespace zevo {

// What the client and a transfer's worker share.
struct CurlHttpClient::Transfer {
  std::atomic<bool> stopped{false};  // the client is going: end now, report nothing
  std::atomic<bool> done{false};     // the worker has returned
  std::mutex mutex;
  CURLM* multi = nullptr;  // under `mutex`: set while the worker may wait in it
};

namespace {

struct Body {
  std::string data;
  std::size_t limit = 0;
  bool tooLong = false;
  const std::atomic<bool>* stopped = nullptr;
};

// libcurl treats a return value other than the size it passed as a write error and aborts the
// transfer.
size_t writeBody(char* ptr, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<Body*>(userdata);
  size_t n = size * count;
  if (body->stopped && body->stopped->load()) return 0;
  // The first test keeps `limit - n` from wrapping below zero. With a limit of 100 and 90 bytes
  // held, 10 more are accepted (90 > 90 is false) and 20 are refused (90 > 80).
  if (n > body->limit || body->data.size() > body->limit - n) {
    body->tooLong = true;
    return 0;  // makes the transfer fail
  }
  body->data.append(ptr, n);
  return n;
}

// How long a worker waits in curl_multi_poll between rounds; a stop wakes it sooner.
constexpr int kPollMs = 1000;

// Runs the transfer; with `transfer`, it can be stopped from another thread.
HttpResponse perform(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                     CurlHttpClient::Transfer* transfer) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  Body body;
  body.limit = maxBodyBytes;
  body.stopped = transfer ? &transfer->stopped : nullptr;
  if (curl) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // A server may compress its reply whatever we ask; libcurl undoes it, and the
    // body limit applies to what it unpacks.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    applyTransferPolicy(curl, CurlHttpClient::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  }
  CurlStopper stopper;
  if (transfer) stopper = {&transfer->stopped, &transfer->mutex, &transfer->multi};
  CurlTransferEnd end = runStoppableTransfer(curl, stopper, [] { return kPollMs; });
  if (!end.started) {
    if (curl) curl_easy_cleanup(curl);
    response.error = end.error;
    return response;
  }
  response.status = end.status;
  const char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
  curl_easy_cleanup(curl);

  if (transfer && transfer->stopped) {
    response.error = "the transfer was stopped";
  } else if (body.tooLong) {
    response.error = formatText("reply longer than %d bytes", {static_cast<long long>(maxBodyBytes)});
  } else if (!end.error.empty()) {
    response.error = end.error;
  } else {
    response.ok = true;
    response.body = std::move(body.data);
  }
  return response;
}

}  // namespace

CurlHttpClient::CurlHttpClient() { curlGlobalInit(); }

CurlHttpClient::~CurlHttpClient() {
  // The worker withdraws `multi` under the same mutex before freeing it, so the handle cannot
  // vanish between the test and the wake-up. Every worker is told to stop before the first join,
  // so they wind down together.
  for (Worker& w : workers_) {
    std::lock_guard<std::mutex> lock(w.transfer->mutex);
    w.transfer->stopped = true;
    if (w.transfer->multi) curl_multi_wakeup(w.transfer->multi);
  }
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

void CurlHttpClient::reapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // `done` is the worker's last store, so this join hardly waits.
    if (it->transfer->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CurlHttpClient::get(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                         std::function<void(HttpResponse)> onWorker) {
  reapFinished();
  auto transfer = std::make_shared<Transfer>();
  // The thread holds copies of the arguments and its own reference to the Transfer, so nothing
  // depends on the caller's variables.
  std::thread thread([url, timeout, maxBodyBytes, onWorker = std::move(onWorker), transfer] {
    HttpResponse response = perform(url, timeout, maxBodyBytes, transfer.get());
    if (onWorker && !transfer->stopped) onWorker(std::move(response));
    transfer->done = true;
  });
  workers_.push_back({std::move(thread), std::move(transfer)});
}

HttpResponse CurlHttpClient::getNow(const std::string& url, std::chrono::milliseconds timeout,
                                    std::size_t maxBodyBytes) {
  curlGlobalInit();
  return perform(url, timeout, maxBodyBytes, nullptr);
}

}  // namespace zevo
