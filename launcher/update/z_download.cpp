/*
 * Works a batch as a chain of single transfers: startDownload hands the last entry to the
 * downloader, whose end callback runs transferEnded, which removes the entry and calls
 * startDownload again until the list is empty or an error stands. Success, failure, cancel and
 * giveUp all finish in endDownload, the one place that calls onComplete. A non-zero transfer_
 * marks a running transfer, and error_ has to be set before endDownload for the handler to see it.
 */
#include "launcher/update/z_download.h"

#include <algorithm>
#include <utility>

#include "launcher/platform/progress_window.h"
#include "launcher/ui/log.h"

namespace zevo {
namespace {

std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ZDownload::ZDownload(FileDownloader& requestManager, ProgressWindow& window, Log& log)
    : requestManager_(requestManager), window_(window), log_(log) {
  window_.setTitle("ZEVO Update");
  window_.setCancelAction([this] { cancel(); });
}

ZDownload::~ZDownload() {
  abandon();
  // The action captures this, so it is taken off the window, which outlives the queue.
  window_.setCancelAction(nullptr);
}

void ZDownload::queueDownload(const std::string& url, const std::string& localPath) {
  dlQueue_.push_back({url, localPath});
}

void ZDownload::showWindow(const Entry& entry) {
  window_.setText(formatText("Downloading %@ ...", {fileName(entry.localPath)}));
  window_.setProgress(0);
  window_.show();
}

void ZDownload::startDownload(bool show) {
  if (transfer_) {
    // A batch is under way: it takes what has been queued since; a request to be
    // shown brings its window up now.
    if (show && !show_) {
      show_ = true;
      if (current_) showWindow(*current_);
    }
    return;
  }
  if (dlQueue_.empty() || error_) {
    endDownload();
    return;
  }
  show_ = show;
  // A copy: the entry stays in the list while its transfer runs, and queueDownload may reallocate
  // the list meanwhile.
  Entry entry = dlQueue_.back();
  log_.Console("Starting: %@ -> %@", {entry.url, entry.localPath});
  inProgress_ = true;
  current_ = entry;
  // The id is stored only once start has returned, so the end callback has to come after that.
  transfer_ = requestManager_.start(
      entry.url, entry.localPath,
      [this](const DownloadProgress& p) {
        if (onProgress_) onProgress_(p.pieceBytes, p.totalBytes, p.expectedBytes);
      },
      [this, entry](const DownloadResult& result) { transferEnded(entry, result); });
  if (show_) showWindow(entry);
}

void ZDownload::transferEnded(const Entry& entry, const DownloadResult& result) {
  transfer_ = 0;
  current_.reset();
  if (result.ok) {
    log_.log("Download completed OK (from %@)", {entry.url});
    error_.reset();
  } else {
    log_.log("download failed (from %@) %@", {entry.url, result.error});
    error_ = ZDownloadError{kTransferErrorDomain, result.status, result.error};
  }
  dlQueue_.erase(std::remove(dlQueue_.begin(), dlQueue_.end(), entry), dlQueue_.end());
  startDownload(show_);
}

void ZDownload::endDownload() {
  // The batch state is cleared before the handler runs, so onComplete can queue entries and start
  // a new batch itself.
  dlQueue_.clear();
  window_.hide();
  inProgress_ = false;
  show_ = false;
  if (onComplete_) {
    std::function<void()> onComplete = onComplete_;  // it may replace itself
    onComplete();
  }
}

void ZDownload::cancel() {
  if (!inProgress_) return;
  error_ = ZDownloadError{kErrorDomain, kCancelledCode, "The download was cancelled."};
  log_.log("Cancelled download");
  if (transfer_) requestManager_.cancel(std::exchange(transfer_, 0));
  current_.reset();
  endDownload();
}

void ZDownload::giveUp(const std::string& reason) {
  if (!inProgress_) return;
  // Logged before current_ is reset, since the URL comes from it.
  log_.log("download failed (from %@) %@", {current_ ? current_->url : std::string(), reason});
  error_ = ZDownloadError{kTransferErrorDomain, 0, reason};
  if (transfer_) requestManager_.cancel(std::exchange(transfer_, 0));
  current_.reset();
  endDownload();
}

void ZDownload::abandon() {
  if (transfer_) requestManager_.cancel(std::exchange(transfer_, 0));
  current_.reset();
  dlQueue_.clear();
  if (inProgress_) window_.hide();
  inProgress_ = false;
  show_ = false;
}

}  // namespace zevo
