#pragma once
// What every libcurl transfer of the launcher shares: the library's one-time
// initialisation, and the options that keep a transfer to http and https with a
// bounded number of redirects and no signals.

typedef void CURL;

namespace zevo {

// Safe to call from any thread, any number of times.
void curlGlobalInit();

// Follows redirects (at most `maxRedirects`), only to http and https; the first
// URL must be http or https too. No signals (a worker thread must not get SIGALRM).
void applyTransferPolicy(CURL* curl, long maxRedirects);

}  // namespace zevo
