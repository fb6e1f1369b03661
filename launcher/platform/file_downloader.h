#pragma once
// FileDownloader: HTTP GET of a URL streamed into a file, one transfer per start().
//
// Promises:
// - start() returns at once with the transfer's id and never calls a handler from
//   inside itself. The handlers run on the main thread (through RunLoop::post):
//   `onProgress` for the pieces of the body as they arrive, then `onEnd` exactly
//   once with the outcome. A piece may gather what several network reads brought
//   while the main thread was busy; the pieces add up to `totalBytes`.
// - After cancel(id), or once the downloader is destroyed, neither handler of that
//   transfer is called again, and the transfer stops at once.
// - The body is written to a temporary file of the downloader's own beside
//   `localPath` (same directory, a name that begins with "."). Only a successful
//   transfer renames it to `localPath`, replacing what was there, just before
//   `onEnd` reports success. A failed or cancelled transfer removes it: `localPath`
//   never holds part of a body, and a cancelled transfer leaves nothing behind.
// - Success is a final status in 200-299 with the whole body written; the content
//   type is not examined. A failure's `error` reads as a reason: no connection,
//   "HTTP status 404", a file that cannot be written, a time-out.
// Requires: start(), cancel() and the destructor are called on the main thread
// (the RunLoop's); the loop outlives the downloader. Handlers may call start(),
// cancel() and destroy the downloader.

#include <cstdint>
#include <functional>
#include <string>

namespace zevo {

struct DownloadProgress {
  std::int64_t pieceBytes = 0;      // bytes in this piece
  std::int64_t totalBytes = 0;      // bytes received so far, this piece included
  std::int64_t expectedBytes = -1;  // the length the server announced, -1 when it sent none
};

struct DownloadResult {
  bool ok = false;
  long status = 0;         // the final HTTP status, 0 when none was received
  std::int64_t bytes = 0;  // body bytes received
  std::string error;       // empty when ok
};

class FileDownloader {
 public:
  using TransferId = std::uint64_t;  // never 0
  using ProgressHandler = std::function<void(const DownloadProgress&)>;
  using EndHandler = std::function<void(const DownloadResult&)>;

  virtual ~FileDownloader() = default;

  virtual TransferId start(const std::string& url, const std::string& localPath, ProgressHandler onProgress,
                           EndHandler onEnd) = 0;
  // Unknown and finished transfers are ignored.
  virtual void cancel(TransferId id) = 0;
};

}  // namespace zevo
