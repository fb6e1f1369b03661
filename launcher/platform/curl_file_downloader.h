#pragma once
// CurlFileDownloader: FileDownloader over libcurl, one worker thread per transfer.
//
// Promises: what FileDownloader promises, and:
// - only http and https are followed, at most `maxRedirects` redirects;
// - a transfer fails ("timed out ...") once `stallTimeout` passes without a byte
//   from the server, connecting included;
// - the temporary file is created with O_EXCL (mode 0600) beside `localPath`. It
//   is not flushed to disk (fsync) before the rename: a package is a copy of a
//   file on the server that the update check recognises by its digest, so one
//   damaged by a crash is simply fetched again, and the download runs at the
//   network's pace instead of the disk's;
// - cancel() and the destructor stop a worker at once, however stalled its
//   server: the worker waits in curl_multi_poll, which they wake. The destructor
//   joins every worker and removes their temporary files; finished workers are
//   joined at the next start().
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
