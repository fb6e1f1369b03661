/*
 * Initialises libcurl once per process, sets the redirect and protocol rules, and drives one easy
 * handle to its end. The transfer runs in a private multi handle because another thread can wake
 * that wait. The handle is published under the stopper's mutex while it is usable and withdrawn
 * before it is freed; the easy handle stays the caller's to clean up.
 */
#include "launcher/platform/curl_setup.h"

#include <curl/curl.h>

namespace zevo {

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyTransferPolicy(CURL* curl, long maxRedirects) {
  // Keeps libcurl from using signals for time-outs, which is unsuitable with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

namespace {

void publish(const CurlStopper& stopper, CURLM* multi) {
  if (!stopper.published) return;
  std::lock_guard<std::mutex> lock(*stopper.mutex);
  *stopper.published = multi;
}

}  // namespace

CurlTransferEnd runStoppableTransfer(CURL* easy, const CurlStopper& stopper,
                                     const std::function<int()>& nextPollMs) {
  CurlTransferEnd end;
  CURLM* multi = easy ? curl_multi_init() : nullptr;
  if (!multi) {
    end.error = "could not start an HTTP transfer";
    return end;
  }
  end.started = true;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_multi_add_handle(multi, easy);
  publish(stopper, multi);

  std::string multiError;
  int running = 1;
  // Tested before every round, so a stop requested before the handle was published is noticed as
  // well.
  while (!(stopper.stop && *stopper.stop)) {
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      multiError = curl_multi_strerror(mc);
      break;
    }
    if (running == 0) break;
    int pollMs = nextPollMs();
    // A negative wait abandons the transfer; no result is queued, so `ended` stays false.
    if (pollMs < 0) break;
    curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);  // woken by curl_multi_wakeup
  }
  publish(stopper, nullptr);  // the stopping thread no longer wakes it

  CURLcode code = CURLE_OK;
  bool ended = false;
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
    if (m->msg == CURLMSG_DONE) {
      code = m->data.result;
      ended = true;
    }
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &end.status);
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);

  if (!multiError.empty()) {
    end.error = multiError;
  } else if (!ended) {
    end.error = "the transfer ended without a result";
  } else if (code != CURLE_OK) {
    end.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
  } else if (end.status < 200 || end.status > 299) {
    // A completed exchange can still fail here: a 301 without a Location gives "HTTP status 301".
    end.error = "HTTP status " + std::to_string(end.status);
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));  // the buffer ends here
  return end;
}

}  // namespace zevo
