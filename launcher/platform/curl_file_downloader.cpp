#include "launcher/platform/curl_file_downloader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <curl/curl.h>

#include "launcher/platform/curl_setup.h"

namespace zevo {

// What the main thread and a transfer's worker share. Fields marked "main" are
// touched on the main thread only; "guarded" ones under `mutex`.
struct CurlFileDownloader::Transfer {
  TransferId id = 0;
  std::string url;
  std::string localPath;
  RunLoop* loop = nullptr;
  Options options;

  ProgressHandler onProgress;  // main
  EndHandler onEnd;            // main
  bool delivered = false;      // main: onEnd has been called

  std::atomic<bool> cancelled{false};   // set on the main thread, read anywhere
  std::atomic<bool> workerDone{false};  // the worker has returned

  std::mutex mutex;
  CURLM* multi = nullptr;       // guarded: set while the worker may wait in it
  std::string tempPath;         // guarded: the temporary file while it exists
  DownloadProgress pending;     // guarded: what the next progress task reports
  bool progressPosted = false;  // guarded: a progress task is queued
};

namespace {

using Transfer = CurlFileDownloader::Transfer;
using SteadyClock = std::chrono::steady_clock;

std::string errnoText(int e) { return std::strerror(e); }

// Removes the temporary file if it is still there. Caller holds t.mutex.
void removeTempLocked(Transfer& t) {
  if (!t.tempPath.empty()) {
    ::unlink(t.tempPath.c_str());
    t.tempPath.clear();
  }
}

// Main thread: silences the transfer, wakes its worker and removes its file.
void abandon(Transfer& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  t.cancelled = true;
  if (t.multi) curl_multi_wakeup(t.multi);
  removeTempLocked(t);
}

std::string describeTimeout(std::chrono::milliseconds d) {
  std::string amount = d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " seconds"
                                             : std::to_string(d.count()) + " ms";
  return "timed out after " + amount + " without data from the server";
}

// State of one transfer on its worker thread.
struct Worker {
  std::shared_ptr<Transfer> t;
  CURL* easy = nullptr;
  int fd = -1;
  SteadyClock::time_point lastData;
  std::int64_t bytes = 0;
  long badStatus = 0;  // a body arrived under a status outside 200-299
  int writeErrno = 0;  // the file could not be written

  void reportPiece(std::int64_t n) {
    curl_off_t expected = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->pending.pieceBytes += n;
      t->pending.totalBytes += n;
      t->pending.expectedBytes = expected < 0 ? -1 : std::int64_t(expected);
      post = !t->progressPosted;
      t->progressPosted = true;
    }
    if (!post) return;
    t->loop->post([t = t] {
      DownloadProgress p;
      {
        std::lock_guard<std::mutex> lock(t->mutex);
        p = t->pending;
        t->pending.pieceBytes = 0;
        t->progressPosted = false;
      }
      if (t->cancelled || t->delivered || p.pieceBytes == 0 || !t->onProgress) return;
      t->onProgress(p);
    });
  }
};

std::size_t onHeader(char*, std::size_t size, std::size_t count, void* userdata) {
  auto* w = static_cast<Worker*>(userdata);
  w->lastData = SteadyClock::now();
  return w->t->cancelled ? 0 : size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* w = static_cast<Worker*>(userdata);
  std::size_t n = size * count;
  w->lastData = SteadyClock::now();
  if (w->t->cancelled) return 0;
  long status = 0;
  curl_easy_getinfo(w->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {  // an error page: not worth writing
    w->badStatus = status;
    return 0;
  }
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(w->fd, data + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      w->writeErrno = r < 0 ? errno : EIO;
      return 0;
    }
    done += std::size_t(r);
  }
  w->bytes += std::int64_t(n);
  w->reportPiece(std::int64_t(n));
  return n;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Creates the temporary file and registers it; -1 with `error` set on failure, and
// -1 without an error when the transfer was cancelled first.
int createTempFile(Transfer& t, std::string* error) {
  auto [dir, name] = splitPath(t.localPath);
  if (name.empty()) {
    *error = "no file name in the local path \"" + t.localPath + "\"";
    return -1;
  }
  std::string path = (dir == "/" ? "" : dir) + "/." + name + ".part-XXXXXX";
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.cancelled) return -1;
  int fd = ::mkostemp(path.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) {
    *error = "cannot create a file beside " + t.localPath + ": " + errnoText(errno);
    return -1;
  }
  t.tempPath = path;
  return fd;
}

// The whole transfer on the worker thread. On success the temporary file is left
// for the main thread to rename; otherwise it is removed here.
DownloadResult perform(const std::shared_ptr<Transfer>& t) {
  DownloadResult result;
  Worker w;
  w.t = t;
  w.fd = createTempFile(*t, &result.error);
  if (w.fd < 0) return result;

  w.easy = curl_easy_init();
  if (w.easy) {
    curl_easy_setopt(w.easy, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(w.easy, CURLOPT_HTTPGET, 1L);
    applyTransferPolicy(w.easy, t->options.maxRedirects);
    curl_easy_setopt(w.easy, CURLOPT_BUFFERSIZE, long(t->options.receiveBufferBytes));
    curl_easy_setopt(w.easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(w.easy, CURLOPT_WRITEDATA, &w);
    curl_easy_setopt(w.easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(w.easy, CURLOPT_HEADERDATA, &w);
  }
  // Waits at most a second at a time, and no longer than the stall time-out leaves;
  // ends the transfer once that has passed without data.
  const auto stall = t->options.stallTimeout;
  bool timedOut = false;
  auto nextPollMs = [&] {
    auto idle = SteadyClock::now() - w.lastData;
    if (idle >= stall) {
      timedOut = true;
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall - idle).count() + 1;
    return int(left < 1000 ? left : 1000);
  };
  w.lastData = SteadyClock::now();
  CurlTransferEnd end = runStoppableTransfer(w.easy, {&t->cancelled, &t->mutex, &t->multi}, nextPollMs);
  if (w.easy) curl_easy_cleanup(w.easy);
  result.status = end.status;
  result.bytes = w.bytes;

  if (!end.started) {
    result.error = end.error;
  } else if (!t->cancelled) {
    if (timedOut) {
      result.error = describeTimeout(t->options.stallTimeout);
    } else if (w.writeErrno) {
      result.error = "cannot write the download of " + t->localPath + ": " + errnoText(w.writeErrno);
    } else if (w.badStatus) {
      result.error = "HTTP status " + std::to_string(w.badStatus);
    } else {
      result.error = end.error;
    }
  }
  int closeErrno = ::close(w.fd) == 0 ? 0 : errno;
  if (result.error.empty() && closeErrno && !t->cancelled)
    result.error = "cannot write the download of " + t->localPath + ": " + errnoText(closeErrno);
  result.ok = result.error.empty() && !t->cancelled;
  if (!result.ok) {
    std::lock_guard<std::mutex> lock(t->mutex);
    removeTempLocked(*t);
  }
  return result;
}

// Main thread: moves a complete file into place and reports the end.
void deliverEnd(const std::shared_ptr<Transfer>& t, DownloadResult result) {
  if (t->cancelled || t->delivered) return;
  if (result.ok) {
    std::string temp;
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      temp = std::exchange(t->tempPath, std::string());
    }
    if (::rename(temp.c_str(), t->localPath.c_str()) != 0) {
      result.ok = false;
      result.error = "cannot move the download into place at " + t->localPath + ": " + errnoText(errno);
      ::unlink(temp.c_str());
    }
  }
  t->delivered = true;
  FileDownloader::EndHandler onEnd = std::move(t->onEnd);
  t->onProgress = nullptr;
  if (onEnd) onEnd(result);
}

}  // namespace

CurlFileDownloader::CurlFileDownloader(RunLoop& loop, Options options) : loop_(loop), options_(options) {
  curlGlobalInit();
}

CurlFileDownloader::~CurlFileDownloader() {
  for (auto& [id, entry] : entries_) abandon(*entry.transfer);
  for (auto& [id, entry] : entries_)
    if (entry.worker.joinable()) entry.worker.join();
}

FileDownloader::TransferId CurlFileDownloader::start(const std::string& url, const std::string& localPath,
                                                     ProgressHandler onProgress, EndHandler onEnd) {
  reapFinished();
  auto t = std::make_shared<Transfer>();
  t->id = nextId_++;
  t->url = url;
  t->localPath = localPath;
  t->loop = &loop_;
  t->options = options_;
  t->onProgress = std::move(onProgress);
  t->onEnd = std::move(onEnd);
  Entry& entry = entries_[t->id];
  entry.transfer = t;
  try {
    entry.worker = std::thread([t] {
      DownloadResult result = perform(t);
      if (!t->cancelled) t->loop->post([t, result = std::move(result)] { deliverEnd(t, result); });
      t->workerDone = true;
    });
  } catch (const std::system_error& e) {
    t->workerDone = true;
    DownloadResult result;
    result.error = std::string("could not start a transfer thread: ") + e.what();
    loop_.post([t, result] { deliverEnd(t, result); });
  }
  return t->id;
}

void CurlFileDownloader::cancel(TransferId id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.transfer->delivered) return;
  abandon(*it->second.transfer);
}

std::size_t CurlFileDownloader::activeCount() const {
  std::size_t n = 0;
  for (const auto& [id, entry] : entries_)
    if (!entry.transfer->delivered && !entry.transfer->cancelled) ++n;
  return n;
}

void CurlFileDownloader::reapFinished() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    Transfer& t = *it->second.transfer;
    if (!t.workerDone) {
      ++it;
      continue;
    }
    if (it->second.worker.joinable()) it->second.worker.join();
    if (t.delivered || t.cancelled) {
      it = entries_.erase(it);
    } else {
      ++it;  // its end is still queued on the loop
    }
  }
}

}  // namespace zevo
