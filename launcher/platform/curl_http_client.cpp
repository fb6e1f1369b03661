#include "launcher/platform/curl_http_client.h"

#include <mutex>

#include <curl/curl.h>

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

struct Body {
  std::string data;
  bool tooLong = false;
};

size_t writeBody(char* ptr, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<Body*>(userdata);
  size_t n = size * count;
  if (body->data.size() + n > CurlHttpClient::kMaxBodyBytes) {
    body->tooLong = true;
    return 0;  // makes the transfer fail
  }
  body->data.append(ptr, n);
  return n;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlHttpClient::CurlHttpClient() { globalInit(); }

CurlHttpClient::~CurlHttpClient() {
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

void CurlHttpClient::reapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CurlHttpClient::get(const std::string& url, std::chrono::milliseconds timeout,
                         std::function<void(HttpResponse)> onWorker) {
  reapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([url, timeout, onWorker = std::move(onWorker), done] {
    HttpResponse response = getNow(url, timeout);
    if (onWorker) onWorker(std::move(response));
    done->store(true);
  });
  workers_.push_back({std::move(thread), done});
}

HttpResponse CurlHttpClient::getNow(const std::string& url, std::chrono::milliseconds timeout) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.error = "could not start an HTTP transfer";
    return response;
  }
  Body body;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_cleanup(curl);

  if (body.tooLong) {
    response.error = formatText("reply longer than %d bytes", {static_cast<long long>(kMaxBodyBytes)});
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

}  // namespace zevo
