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

size_t writeBody(char* ptr, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<Body*>(userdata);
  size_t n = size * count;
  if (body->stopped && body->stopped->load()) return 0;
  if (n > body->limit || body->data.size() > body->limit - n) {
    body->tooLong = true;
    return 0;  // makes the transfer fail
  }
  body->data.append(ptr, n);
  return n;
}

// Runs the transfer; with `transfer`, it can be stopped from another thread.
HttpResponse perform(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                     CurlHttpClient::Transfer* transfer) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!curl || !multi) {
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
    response.error = "could not start an HTTP transfer";
    return response;
  }
  Body body;
  body.limit = maxBodyBytes;
  body.stopped = transfer ? &transfer->stopped : nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  applyTransferPolicy(curl, CurlHttpClient::kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_multi_add_handle(multi, curl);
  if (transfer) {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    transfer->multi = multi;
  }

  std::string multiError;
  int running = 1;
  while (!(transfer && transfer->stopped)) {
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      multiError = curl_multi_strerror(mc);
      break;
    }
    if (running == 0) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);  // woken by curl_multi_wakeup
  }
  if (transfer) {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    transfer->multi = nullptr;
  }
  CURLcode code = CURLE_OK;
  bool ended = false;
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
    if (m->msg == CURLMSG_DONE) {
      code = m->data.result;
      ended = true;
    }
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  const char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  curl_easy_cleanup(curl);

  if (transfer && transfer->stopped) {
    response.error = "the transfer was stopped";
  } else if (body.tooLong) {
    response.error = formatText("reply longer than %d bytes", {static_cast<long long>(maxBodyBytes)});
  } else if (!multiError.empty()) {
    response.error = multiError;
  } else if (!ended) {
    response.error = "the transfer ended without a result";
  } else if (code != CURLE_OK) {
    response.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
  } else if (response.status < 200 || response.status > 299) {
    response.error = formatText("HTTP status %d", {response.status});
  } else {
    response.ok = true;
    response.body = std::move(body.data);
  }
  return response;
}

}  // namespace

CurlHttpClient::CurlHttpClient() { curlGlobalInit(); }

CurlHttpClient::~CurlHttpClient() {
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
