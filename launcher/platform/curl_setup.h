#pragma once
// What every libcurl transfer of the launcher shares: the library's one-time
// initialisation, the options that keep a transfer to http and https with a
// bounded number of redirects and no signals, and the loop that runs one transfer
// until it ends or another thread stops it.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

typedef void CURL;
typedef void CURLM;

namespace zevo {

// Safe to call from any thread, any number of times.
void curlGlobalInit();

// Follows redirects (at most `maxRedirects`), only to http and https; the first
// URL must be http or https too. No signals (a worker thread must not get SIGALRM).
void applyTransferPolicy(CURL* curl, long maxRedirects);

// How another thread stops a running transfer: it sets `*stop` and, under `*mutex`,
// wakes `*published` with curl_multi_wakeup if that is set. The loop publishes its
// multi handle there, under `*mutex`, for as long as it may wait in it. All null:
// nothing stops the transfer but its own end.
struct CurlStopper {
  const std::atomic<bool>* stop = nullptr;
  std::mutex* mutex = nullptr;
  CURLM** published = nullptr;
};

// How a transfer run by runStoppableTransfer ended.
struct CurlTransferEnd {
  bool started = false;  // false: no transfer could be set up, `error` says so
  long status = 0;       // the final HTTP status, 0 when none was received
  // Empty when libcurl finished the transfer and the status is in 200-299;
  // otherwise what went wrong, in this order: curl_multi_perform failed, the loop
  // ended before libcurl had a result (stopped, or `nextPollMs` ended it), libcurl's
  // error, "HTTP status N". Callers with reasons of their own (a stop, a time-out,
  // a body they refused) check those first.
  std::string error;
};

// Runs `easy` (options set, not yet in a multi handle; null gives `started` false)
// in a multi handle of its own until it ends, `stopper.stop` is set, or
// `nextPollMs` returns a negative number. `nextPollMs` is called after each round
// of curl_multi_perform while the transfer is still running, and gives how long
// to wait for activity before the next round. Sets CURLOPT_ERRORBUFFER on `easy`
// for the run. `easy` stays the caller's, removed from the multi handle, its
// information (CURLINFO_*) still readable.
CurlTransferEnd runStoppableTransfer(CURL* easy, const CurlStopper& stopper,
                                     const std::function<int()>& nextPollMs);

}  // namespace zevo
