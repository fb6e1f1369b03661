#pragma once
// ZDownload: the launcher's one download queue. It fetches update packages into
// local files, one transfer at a time and newest entry first, optionally in front
// of the user in the progress window, and reports every received piece through
// `onProgress` and the end of each batch through `onComplete`.
//
// Promises:
// - startDownload works the list from its end: each success removes every entry
//   equal to the one fetched and goes on with the next; a failure (or cancel) ends
//   the batch with `error` set and drops what is left. onComplete runs exactly once
//   at each end of a batch, and sees in `error` how it went (none: every transfer
//   succeeded). An empty list, or a set `error`, ends the batch at once.
// - A call of startDownload while a transfer runs starts nothing: the running
//   batch goes on with the list as it now is (entries queued since included), and
//   when the call asks for the window the batch shows it from then on.
// - A foreground batch shows the window, centred and in front, at the start of
//   each of its transfers (after the transfer has started); every end of a batch
//   hides it. A background batch never shows it.
// - Files are written by the FileDownloader: a failed or cancelled transfer never
//   leaves part of a package at its local path.
// Requires: main thread only; everything given outlives the queue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/file_downloader.h"

namespace zevo {

class Log;
class ProgressWindow;

struct ZDownloadError {
  std::string domain;
  long code = 0;
  std::string description;
};

class ZDownload {
 public:
  // The cancellation error: the queue's own domain, code 1.
  static constexpr const char* kErrorDomain = "ZDownloadErrorDomain";
  static constexpr long kCancelledCode = 1;
  // A failed transfer: its HTTP status (0 when none came) in this domain.
  static constexpr const char* kTransferErrorDomain = "ZDownloadTransferErrorDomain";

  struct Entry {
    std::string url;
    std::string localPath;
    bool operator==(const Entry&) const = default;
  };
  using ProgressHandler = std::function<void(std::int64_t pieceBytes, std::int64_t totalBytes,
                                             std::int64_t expectedBytes)>;

  ZDownload(FileDownloader& requestManager, ProgressWindow& window, Log& log);
  ~ZDownload();  // stops a transfer under way without calling anything
  ZDownload(const ZDownload&) = delete;
  ZDownload& operator=(const ZDownload&) = delete;

  // Appends an entry; starts nothing.
  void queueDownload(const std::string& url, const std::string& localPath);
  // Starts the batch, or goes on with it; `show`: in front of the user.
  void startDownload(bool show);
  // Ends the batch: empties the list, hides the window, clears inProgress, then
  // calls onComplete.
  void endDownload();
  // The progress window's cancel button: while a batch runs, stops its transfer
  // (which then reports nothing), sets the cancellation error, logs "Cancelled
  // download" and ends the batch. Does nothing while no batch runs.
  void cancel();
  // Ends the running batch as a failed transfer would, for `reason`: stops the
  // transfer under way (which then reports nothing), logs "download failed (from
  // %@) %@" with its URL and the reason, sets `error` (kTransferErrorDomain, code
  // 0, the reason) and ends the batch. Does nothing while no batch runs.
  void giveUp(const std::string& reason);
  // The launcher is going: stops a transfer under way and forgets the batch
  // without calling onComplete.
  void abandon();

  bool inProgress() const { return inProgress_; }
  const std::vector<Entry>& dlQueue() const { return dlQueue_; }
  const std::optional<ZDownloadError>& error() const { return error_; }
  void setError(std::optional<ZDownloadError> error) { error_ = std::move(error); }
  void setOnProgress(ProgressHandler onProgress) { onProgress_ = std::move(onProgress); }
  void setOnComplete(std::function<void()> onComplete) { onComplete_ = std::move(onComplete); }
  ProgressWindow& window() { return window_; }
  FileDownloader& requestManager() { return requestManager_; }

 private:
  void showWindow(const Entry& entry);
  void transferEnded(const Entry& entry, const DownloadResult& result);

  FileDownloader& requestManager_;
  ProgressWindow& window_;
  Log& log_;
  bool inProgress_ = false;
  std::vector<Entry> dlQueue_;
  std::optional<ZDownloadError> error_;
  ProgressHandler onProgress_;
  std::function<void()> onComplete_;

  bool show_ = false;                      // the running batch is in front of the user
  FileDownloader::TransferId transfer_ = 0;  // the transfer under way, 0 while none
  std::optional<Entry> current_;           // its entry
};

}  // namespace zevo
