#include "launcher/platform/curl_file_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <curl/curl.h>

#include "launcher/platform/curl_setup.h"
#include "launcher/platform/partial_download.h"

namespace zevo {

// What the main thread and a transfer's worker share. Fields marked "main" are
// touched on the main thread only; "guarded" ones under `mutex`.
struct CurlFileDownloader::Transfer {
  TransferId id = 0;
  std::string url;
  std::string localPath;
  std::optional<PartialDownloadPaths> paths;  // none: the local path has no file name
  RunLoop* loop = nullptr;
  Options options;

  ProgressHandler onProgress;  // main
  EndHandler onEnd;            // main
  bool delivered = false;      // main: onEnd has been called

  std::atomic<bool> cancelled{false};   // set on the main thread, read anywhere
  std::atomic<bool> workerDone{false};  // the worker has returned

  // Set once the partial file is free for the next transfer to the same path: the
  // worker has stopped and the main thread has moved or kept the file.
  std::promise<void> released;
  std::shared_future<void> releasedFuture = released.get_future().share();
  std::once_flag releaseOnce;
  std::shared_future<void> predecessor;  // the transfer to the same path before this one

  std::mutex mutex;
  CURLM* multi = nullptr;         // guarded: set while the worker may wait in it
  bool ownsPartial = false;       // guarded: the partial file is this transfer's to remove
  bool resumable = false;         // guarded: the partial file has its validator beside it
  DownloadProgress pending;       // guarded: what the next progress task reports
  bool progressPosted = false;    // guarded: a progress task is queued
  std::chrono::steady_clock::time_point lastPost{};  // guarded: when the last one was queued
};

namespace {

using Transfer = CurlFileDownloader::Transfer;
using SteadyClock = std::chrono::steady_clock;

// Progress reaches the main thread at most this often: enough for any window,
// and few enough wake-ups to leave the transfer at the network's pace.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

std::string errnoText(int e) { return std::strerror(e); }

void release(Transfer& t) {
  std::call_once(t.releaseOnce, [&t] { t.released.set_value(); });
}

// Removes a partial file that cannot be resumed. Caller holds t.mutex.
void dropPartialLocked(Transfer& t) {
  if (t.ownsPartial && !t.resumable && t.paths) {
    ::unlink(t.paths->data.c_str());
    ::unlink(t.paths->id.c_str());
  }
  if (!t.resumable) t.ownsPartial = false;
}

// Main thread: silences the transfer, wakes its worker and removes a partial file
// that could not be resumed anyway.
void abandon(Transfer& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  t.cancelled = true;
  if (t.multi) curl_multi_wakeup(t.multi);
  dropPartialLocked(t);
}

std::string describeTimeout(std::chrono::milliseconds d) {
  std::string amount = d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " seconds"
                                             : std::to_string(d.count()) + " ms";
  return "timed out after " + amount + " without data from the server";
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*": -1).
bool parseContentRange(const std::string& value, std::int64_t* first, std::int64_t* total) {
  long long a = 0, b = 0, t = -1;
  char star = 0;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%lld", &a, &b, &t) == 3 ||
      (std::sscanf(value.c_str(), "bytes %lld-%lld/%c", &a, &b, &star) == 3 && star == '*')) {
    if (a < 0 || b < a) return false;
    *first = a;
    *total = star == '*' ? -1 : t;
    return true;
  }
  return false;
}

// A new, empty file at `path` in place of what was there; -1 with errno set. Not
// emptied with a truncation: on ext4 a file truncated to nothing is flushed to disk
// when it is closed, which would hold up every download by the disk's pace.
int freshFile(const std::string& path) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The headers of the response under way (a redirect starts a new one).
struct ResponseHead {
  std::string etag, lastModified, contentRange;
};

// State of one transfer on its worker thread.
struct Worker {
  std::shared_ptr<Transfer> t;
  CURL* easy = nullptr;
  int fd = -1;
  SteadyClock::time_point lastData;
  std::int64_t offset = 0;     // where the body goes on: the bytes kept from before
  std::optional<PartialId> kept;  // what identified those bytes' package, while offset > 0
  std::int64_t written = 0;    // body bytes received in this transfer
  std::int64_t expected = -1;  // the package's whole size, once known
  ResponseHead head;
  bool begun = false;     // the response has been judged (first body byte or its end)
  bool restart = false;   // the server's range did not fit: take it again from the start
  long badStatus = 0;     // a body arrived under a status outside 200-299
  int writeErrno = 0;     // the file could not be written

  // Takes the transfer from the start: a new, empty partial file, no validator.
  bool startOver() {
    offset = 0;
    kept.reset();
    std::lock_guard<std::mutex> lock(t->mutex);
    t->resumable = false;
    ::unlink(t->paths->id.c_str());
    if (t->cancelled) return false;
    ::close(fd);
    fd = freshFile(t->paths->data);
    if (fd < 0) {
      writeErrno = errno;
      return false;
    }
    return true;
  }

  // Keeps what identifies the package next to its partial file, so that a later
  // transfer can go on from it.
  void keepValidator(std::int64_t size) {
    PartialId id;
    if (!head.etag.empty() && head.etag.rfind("W/", 0) != 0) id.etag = head.etag;  // weak tags do not do
    if (id.etag.empty()) id.lastModified = head.lastModified;
    id.size = size;
    // Without it (none sent, or it cannot be written) the download goes on, and is
    // not resumed. Not after a cancel: the partial file may be gone already.
    std::lock_guard<std::mutex> lock(t->mutex);
    t->resumable = !t->cancelled && !id.validator().empty() && writePartialId(*t->paths, id);
  }

  // Judges the response once its head is complete; false ends the transfer.
  bool begin() {
    begun = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (offset > 0 && status == 416) {  // the range does not fit the package
      restart = true;
      return false;
    }
    if (status < 200 || status > 299) {  // an error page: not worth writing
      badStatus = status;
      return false;
    }
    if (offset > 0 && status == 206) {
      std::int64_t first = -1, total = -1;
      if (!parseContentRange(head.contentRange, &first, &total) || first != offset ||
          (total >= 0 && kept && kept->size >= 0 && total != kept->size)) {
        restart = true;
        return false;
      }
      expected = total >= 0 ? total : (length >= 0 ? offset + std::int64_t(length) : -1);
      return true;
    }
    // The whole package: ranges not served, the package changed, or a first try.
    if (offset > 0 && !startOver()) return false;
    expected = length >= 0 ? std::int64_t(length) : -1;
    keepValidator(expected);
    return true;
  }

  void reportPiece(std::int64_t n) {
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->pending.pieceBytes += n;
      t->pending.totalBytes = offset + written;
      t->pending.expectedBytes = expected;
      t->pending.resumedBytes = offset;
    }
    postProgress();
  }

  // Hands what has arrived to the main thread unless a task for it is queued or
  // the last one went less than kProgressInterval ago; gives how long until it
  // would be due (zero when nothing waits).
  std::chrono::milliseconds postProgress() {
    auto now = SteadyClock::now();
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      if (t->progressPosted || t->pending.pieceBytes == 0) return std::chrono::milliseconds(0);
      if (now - t->lastPost < kProgressInterval)
        return std::chrono::duration_cast<std::chrono::milliseconds>(kProgressInterval - (now - t->lastPost)) +
               std::chrono::milliseconds(1);
      t->progressPosted = true;
      t->lastPost = now;
    }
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
    return std::chrono::milliseconds(0);
  }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* w = static_cast<Worker*>(userdata);
  std::size_t n = size * count;
  w->lastData = SteadyClock::now();
  if (w->t->cancelled) return 0;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    w->head = ResponseHead();  // a new response (after a redirect or a 100)
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = lower(line.substr(0, colon)), value = trim(line.substr(colon + 1));
  if (name == "etag") w->head.etag = value;
  if (name == "last-modified") w->head.lastModified = value;
  if (name == "content-range") w->head.contentRange = value;
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* w = static_cast<Worker*>(userdata);
  std::size_t n = size * count;
  w->lastData = SteadyClock::now();
  if (w->t->cancelled) return 0;
  if (!w->begun && !w->begin()) return 0;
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
  w->written += std::int64_t(n);
  w->reportPiece(std::int64_t(n));
  return n;
}

// Opens the partial file and decides where the body goes on: after the bytes it
// holds when their validator is beside it and they are fewer than the package,
// else from the start. -1 with `error` set on failure, and -1 without an error when
// the transfer was cancelled first.
int openPartial(Worker& w, std::string* error) {
  Transfer& t = *w.t;
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.cancelled) return -1;
  int fd = ::open(t.paths->data.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot create a file beside " + t.localPath + ": " + errnoText(errno);
    return -1;
  }
  t.ownsPartial = true;
  struct stat st {};
  std::optional<PartialId> id = readPartialId(t.paths->id);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && id && st.st_size > 0 &&
      (id->size < 0 || st.st_size < id->size)) {
    w.offset = st.st_size;
    w.kept = std::move(id);
    t.resumable = true;
  } else {
    ::unlink(t.paths->id.c_str());
    if (st.st_size != 0) {
      ::close(fd);
      fd = freshFile(t.paths->data);
      if (fd < 0) {
        *error = "cannot write the download of " + t.localPath + ": " + errnoText(errno);
        t.ownsPartial = false;
        return -1;
      }
    }
  }
  if (::lseek(fd, w.offset, SEEK_SET) < 0) {
    *error = "cannot write the download of " + t.localPath + ": " + errnoText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request: from `w.offset` on when it is above 0 (Range with If-Range).
CurlTransferEnd request(Worker& w, bool* timedOut) {
  const std::shared_ptr<Transfer>& t = w.t;
  w.easy = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string range;
  if (w.easy) {
    curl_easy_setopt(w.easy, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(w.easy, CURLOPT_HTTPGET, 1L);
    applyTransferPolicy(w.easy, t->options.maxRedirects);
    curl_easy_setopt(w.easy, CURLOPT_BUFFERSIZE, long(t->options.receiveBufferBytes));
    curl_easy_setopt(w.easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(w.easy, CURLOPT_WRITEDATA, &w);
    curl_easy_setopt(w.easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(w.easy, CURLOPT_HEADERDATA, &w);
    if (w.offset > 0) {
      range = std::to_string(w.offset) + "-";
      curl_easy_setopt(w.easy, CURLOPT_RANGE, range.c_str());
      if (w.kept) headers = curl_slist_append(headers, ("If-Range: " + w.kept->validator()).c_str());
      curl_easy_setopt(w.easy, CURLOPT_HTTPHEADER, headers);
    }
  }
  // Waits at most a second at a time, no longer than the stall time-out leaves,
  // and no longer than progress held back has to wait; ends the transfer once the
  // stall time has passed without data.
  const auto stall = t->options.stallTimeout;
  auto nextPollMs = [&] {
    auto idle = SteadyClock::now() - w.lastData;
    if (idle >= stall) {
      *timedOut = true;
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall - idle).count() + 1;
    long long wait = left < 1000 ? left : 1000;
    long long progressDue = w.postProgress().count();
    if (progressDue > 0 && progressDue < wait) wait = progressDue;
    return int(wait);
  };
  w.lastData = SteadyClock::now();
  CurlTransferEnd end = runStoppableTransfer(w.easy, {&t->cancelled, &t->mutex, &t->multi}, nextPollMs);
  // A reply without body bytes (a 204, an empty body, a 416 to the range) never
  // reached onBody: judge it now.
  if (end.started && (end.error.empty() || (w.offset > 0 && end.status == 416)) && !w.begun && !t->cancelled &&
      !*timedOut)
    w.begin();
  if (w.easy) curl_easy_cleanup(w.easy);
  w.easy = nullptr;
  curl_slist_free_all(headers);
  return end;
}

// The whole transfer on the worker thread. On success the partial file is left
// for the main thread to move into place; on failure it stays when it can be
// resumed and is removed otherwise.
DownloadResult perform(const std::shared_ptr<Transfer>& t) {
  DownloadResult result;
  // Waits for the transfer before it to the same path to let go of the file, or
  // for this one to be cancelled (the main thread may never run that one's end).
  while (t->predecessor.valid() && t->predecessor.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (t->cancelled) return result;
  if (!t->paths) {
    result.error = "no file name in the local path \"" + t->localPath + "\"";
    return result;
  }
  Worker w;
  w.t = t;
  w.fd = openPartial(w, &result.error);
  if (w.fd < 0) return result;

  bool timedOut = false;
  CurlTransferEnd end = request(w, &timedOut);
  if (w.restart && !t->cancelled && !timedOut && w.startOver()) {
    // The range did not fit what the server has now: once more, from the start.
    w.begun = w.restart = false;
    w.written = 0;
    w.badStatus = 0;
    end = request(w, &timedOut);
  }
  result.status = end.status;
  result.bytes = w.written;
  result.resumedBytes = w.offset;

  if (!end.started) {
    result.error = end.error;
  } else if (!t->cancelled) {
    if (timedOut) {
      result.error = describeTimeout(t->options.stallTimeout);
    } else if (w.writeErrno) {
      result.error = "cannot write the download of " + t->localPath + ": " + errnoText(w.writeErrno);
    } else if (w.badStatus) {
      result.error = "HTTP status " + std::to_string(w.badStatus);
    } else if (w.restart) {
      result.error = "the server's range does not fit the partial download";
    } else {
      result.error = end.error;
    }
  }
  int closeErrno = w.fd < 0 || ::close(w.fd) == 0 ? 0 : errno;
  if (result.error.empty() && closeErrno && !t->cancelled)
    result.error = "cannot write the download of " + t->localPath + ": " + errnoText(closeErrno);
  result.ok = result.error.empty() && !t->cancelled;
  if (!result.ok) {
    std::lock_guard<std::mutex> lock(t->mutex);
    if (w.restart) t->resumable = false;
    dropPartialLocked(*t);
  }
  return result;
}

// Main thread: hands over the last progress, moves a complete file into place and
// reports the end.
void deliverEnd(const std::shared_ptr<Transfer>& t, DownloadResult result) {
  if (t->cancelled || t->delivered) {
    release(*t);
    return;
  }
  // What the last progress task did not carry yet comes first; its handler may
  // still cancel the transfer.
  DownloadProgress rest;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    rest = t->pending;
    t->pending.pieceBytes = 0;
  }
  if (rest.pieceBytes > 0 && t->onProgress) {
    FileDownloader::ProgressHandler onProgress = t->onProgress;
    onProgress(rest);
    if (t->cancelled) {
      release(*t);
      return;
    }
  }
  if (result.ok) {
    const PartialDownloadPaths& paths = *t->paths;
    if (::rename(paths.data.c_str(), t->localPath.c_str()) != 0) {
      result.ok = false;
      result.error = "cannot move the download into place at " + t->localPath + ": " + errnoText(errno);
      ::unlink(paths.data.c_str());
    }
    ::unlink(paths.id.c_str());
    std::lock_guard<std::mutex> lock(t->mutex);
    t->ownsPartial = false;
  }
  release(*t);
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
  t->paths = partialDownloadPaths(localPath);
  t->loop = &loop_;
  t->options = options_;
  t->onProgress = std::move(onProgress);
  t->onEnd = std::move(onEnd);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)  // the latest one to the same path
    if (it->second.transfer->localPath == localPath) {
      t->predecessor = it->second.transfer->releasedFuture;
      break;
    }
  Entry& entry = entries_[t->id];
  entry.transfer = t;
  try {
    entry.worker = std::thread([t] {
      DownloadResult result = perform(t);
      if (!t->cancelled) {
        t->loop->post([t, result = std::move(result)] { deliverEnd(t, result); });
      } else {
        release(*t);
      }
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
