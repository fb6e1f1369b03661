#pragma once
// FileDownloader: HTTP GET of a URL streamed into a file, one transfer per start().
//
// Promises:
// - start() returns at once with the transfer's id and never calls a handler from
//   inside itself. The handlers run on the main thread (through RunLoop::post):
//   `onProgress` for the pieces of the body as they arrive, then `onEnd` exactly
//   once with the outcome. A piece may gather what several network reads brought
//   while the main thread was busy; every byte received is in some piece before
//   `onEnd` runs. `totalBytes` counts the bytes of the package in hand, those taken
//   over from a partial download included (`resumedBytes`).
// - After cancel(id), or once the downloader is destroyed, neither handler of that
//   transfer is called again, and the transfer stops at once.
// - The body is written to the package's partial file beside `localPath` (same
//   directory, a name that begins with "."; partial_download.h). Only a successful
//   transfer renames it to `localPath`, replacing what was there, just before
//   `onEnd` reports success: `localPath` never holds part of a body.
// - Resuming: when the server named the package with a validator (a strong ETag,
//   or Last-Modified), a transfer that fails, is cancelled or is cut off (the
//   launcher killed) leaves its partial file and the validator; the next transfer
//   to the same `localPath`, by this downloader or a new one, asks only for the
//   rest (Range, with If-Range on the validator). A server that answers with the
//   whole package (ranges not served, or the package changed) is taken from the
//   start. Without a validator nothing is kept: a failed or cancelled transfer
//   removes its partial file.
// - Transfers to the same `localPath` run one after another: a transfer started
//   while another to that path has not ended (or not yet stopped after cancel)
//   begins once that one is done.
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
  std::int64_t totalBytes = 0;      // bytes of the package in hand, this piece and resumedBytes included
  std::int64_t expectedBytes = -1;  // the package's whole size as the server announced it, -1 when it sent none
  std::int64_t resumedBytes = 0;    // bytes taken over from a partial download, not fetched again
};

struct DownloadResult {
  bool ok = false;
  long status = 0;         // the final HTTP status, 0 when none was received
  std::int64_t bytes = 0;  // body bytes received by this transfer
  std::string error;       // empty when ok
  std::int64_t resumedBytes = 0;  // bytes kept from an earlier transfer (the body went on from there)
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
