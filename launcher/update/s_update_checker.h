#pragma once
// sUpdateChecker: the update check. It asks the update server which versions are
// current ("http://<server>/ext/updates.php", no query, no body), records the
// answer for the client and the launcher in ZEVOAppUpdate and ZEVOLauncherUpdate,
// and queues the packages still to be fetched on the shared download queue.
//
// Promises:
// - checkCurrentAppVersion returns at once; its completion runs exactly once, on
//   the loop's thread, after both records are brought up to date, or after a
//   failure has been debug-logged ("ZEVO Version check failed %@ %@"): no
//   connection, a status outside 200-299, a content type other than
//   application/xml or text/xml, a reply above Options::maxReplyBytes, a body that
//   is not XML, no answer within Options::timeout. A failed check leaves every flag
//   false. The reply is parsed on the HTTP client's worker.
// - With no server configured (an empty `server`) no request is sent: the check
//   ends as a failed one (its completion posted to the loop), and the launcher's
//   log says once that no update server is configured.
// - Checks are not serialised: each sends its own request, resets the same flags
//   and, when answered, updates the same records and queue.
// - After the checker is destroyed no completion runs.
// Requires: main thread only; everything given outlives the checker, and the loop
// outlives the HTTP client's transfers; setDownload before the first check.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "launcher/update/s_update.h"

namespace zevo {

class HttpClient;
class Log;
class RunLoop;

class sUpdateChecker {
 public:
  struct Options {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::size_t maxReplyBytes = std::size_t(1) << 20;
  };
  // `server` gives the configured server (the host, optionally with a port) at the
  // moment of each check.
  sUpdateChecker(HttpClient& requestManager, RunLoop& loop, Log& log, PackageDirectory& packageDirectory,
                 const UpdatePublicKeySetting& publicKey, std::function<std::string()> server, Options options);
  sUpdateChecker(HttpClient& requestManager, RunLoop& loop, Log& log, PackageDirectory& packageDirectory,
                 const UpdatePublicKeySetting& publicKey, std::function<std::string()> server)
      : sUpdateChecker(requestManager, loop, log, packageDirectory, publicKey, std::move(server), Options()) {}
  sUpdateChecker(const sUpdateChecker&) = delete;
  sUpdateChecker& operator=(const sUpdateChecker&) = delete;

  // Gives the queue to the checker and to both records.
  void setDownload(ZDownload* queue);
  void checkCurrentAppVersion(const std::string& currentAppVersion, const std::string& currentLauncherVersion,
                              std::function<void()> completion);

  HttpClient& requestManager;
  ZDownload* download = nullptr;
  sUpdate ZEVOAppUpdate;
  sUpdate ZEVOLauncherUpdate;

 private:
  RunLoop& loop_;
  Log& log_;
  std::function<std::string()> server_;
  const Options options_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted answers hold a weak_ptr to it
  bool loggedNoServer_ = false;  // "No update server is configured" is logged once
};

}  // namespace zevo
