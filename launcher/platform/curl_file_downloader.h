#pragma once
// CurlFileDownloader: FileDownloader over libcurl, one worker thread per transfer.
//
// Promises: what FileDownloader promises, and:
// - only http and https are followed, at most `maxRedirects` redirects;
// - a transfer fails ("timed out ...") once `stallTimeout` passes without a byte
//   from the server, connecting included;
// - the partial file is made with mode 0600, never through a symbolic link, and
//   anew (not truncated) when a transfer starts over. It is not flushed to disk
//   (fsync) before the rename: a package is a copy of a file on the server that the
//   update check recognises by its digest, so one damaged by a crash is simply
//   fetched again (whole: a renamed package leaves no partial file), and the
//   download runs at the network's pace instead of the disk's;
// - progress reaches the main thread at most every 50 ms (what arrives meanwhile
//   is gathered into the next piece), so that a fast transfer does not wake the
//   main thread for every network read;
// - cancel() and the destructor stop a worker at once, however stalled its
//   server: the worker waits in curl_multi_poll, which they wake. The destructor
//   joins every worker; a partial file stays only when it can be resumed.
//   Finished workers are joined at the next start().
// Requires: what FileDownloader requires.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <thread>

#include "launcher/platform/file_downloader.h"
#include "launcher/platform/run_loop.h"

namespace zevo {

class CurlFileDownloader final : public FileDownloader {
 public:
  struct Options {
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    long maxRedirects = 5;
    std::size_t receiveBufferBytes = std::size_t(256) << 10;  // libcurl's receive buffer
  };

  explicit CurlFileDownloader(RunLoop& loop) : CurlFileDownloader(loop, Options()) {}
  CurlFileDownloader(RunLoop& loop, Options options);
  ~CurlFileDownloader() override;
  CurlFileDownloader(const CurlFileDownloader&) = delete;
  CurlFileDownloader& operator=(const CurlFileDownloader&) = delete;

  TransferId start(const std::string& url, const std::string& localPath, ProgressHandler onProgress,
                   EndHandler onEnd) override;
  void cancel(TransferId id) override;

  // Transfers started and not yet ended or cancelled (for tests).
  std::size_t activeCount() const;

  struct Transfer;  // shared between the main thread and the transfer's worker

 private:
  struct Entry {
    std::shared_ptr<Transfer> transfer;
    std::thread worker;
  };
  void reapFinished();

  RunLoop& loop_;
  const Options options_;
  TransferId nextId_ = 1;
  std::map<TransferId, Entry> entries_;
};

}  // namespace zevo
