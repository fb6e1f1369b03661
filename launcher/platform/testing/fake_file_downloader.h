#pragma once
// FakeFileDownloader: a FileDownloader that the test drives by hand, for the logic
// above the downloader (the download queue) without a network.
//
// start() only records the request. The test then plays the transfer with
// progress(), succeed() and fail(), which call its handlers at once (the test is
// on the main thread, as the real handlers would be), in the order the real
// downloader keeps: pieces, then one end. After cancel() a transfer's handlers are
// never called again and the calls for it are ignored, as with the real one.
// succeed() first writes the body to the local path (the real downloader renames
// its complete file there before reporting success); fail() leaves the path as it
// was.

#include <cstdint>
#include <fstream>
#include <string>
#include <deque>

#include "launcher/platform/file_downloader.h"

namespace zevo::testing {

class FakeFileDownloader final : public FileDownloader {
 public:
  struct Request {
    TransferId id = 0;
    std::string url;
    std::string localPath;
    bool cancelled = false;
    bool ended = false;
    std::int64_t received = 0;
    ProgressHandler onProgress;
    EndHandler onEnd;
  };

  TransferId start(const std::string& url, const std::string& localPath, ProgressHandler onProgress,
                   EndHandler onEnd) override {
    Request r;
    r.id = requests_.size() + 1;
    r.url = url;
    r.localPath = localPath;
    r.onProgress = std::move(onProgress);
    r.onEnd = std::move(onEnd);
    requests_.push_back(std::move(r));
    return requests_.back().id;
  }

  void cancel(TransferId id) override {
    if (Request* r = find(id); r && !r->ended) r->cancelled = true;
  }

  // The transfers started so far, in order; ids are their positions + 1.
  const std::deque<Request>& requests() const { return requests_; }
  // The transfer that is neither ended nor cancelled and was started last, or null.
  const Request* running() const {
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
      if (!it->ended && !it->cancelled) return &*it;
    return nullptr;
  }

  // One piece of `bytes` bytes; `expected` -1 plays a server that sends no length.
  void progress(TransferId id, std::int64_t bytes, std::int64_t expected) {
    Request* r = live(id);
    if (!r) return;
    r->received += bytes;
    if (r->onProgress) r->onProgress(DownloadProgress{bytes, r->received, expected});
  }

  void succeed(TransferId id, const std::string& body, long status = 200) {
    Request* r = live(id);
    if (!r) return;
    std::ofstream(r->localPath, std::ios::binary | std::ios::trunc) << body;
    end(*r, DownloadResult{true, status, r->received, ""});
  }

  void fail(TransferId id, const std::string& error, long status = 0) {
    if (Request* r = live(id)) end(*r, DownloadResult{false, status, r->received, error});
  }

 private:
  Request* find(TransferId id) {
    return id >= 1 && id <= requests_.size() ? &requests_[id - 1] : nullptr;
  }
  Request* live(TransferId id) {
    Request* r = find(id);
    return r && !r->ended && !r->cancelled ? r : nullptr;
  }
  void end(Request& r, const DownloadResult& result) {
    r.ended = true;
    EndHandler onEnd = std::move(r.onEnd);
    r.onProgress = nullptr;
    if (onEnd) onEnd(result);
  }

  std::deque<Request> requests_;  // a deque: handlers may start transfers while one runs
};

}  // namespace zevo::testing
