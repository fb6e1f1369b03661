/*
 * Runs one update check as a chain of callbacks: the request goes out, the HTTP callback turns the
 * response into a reply or an error, and the result is posted to the loop, where the two records
 * are filled and judged. Both records are filled before leftovers are removed, and leftovers are
 * removed before anything is queued. A weak pointer to alive_ tells a posted answer whether the
 * checker still exists.
 */
#include "launcher/update/s_update_checker.h"

#include <utility>

#include "launcher/platform/http_client.h"
#include "launcher/platform/package_directory.h"
#include "launcher/platform/run_loop.h"
#include "launcher/text/printable_text.h"
#include "launcher/ui/log.h"
#include "launcher/update/update_reply.h"
#include "launcher/update/update_rules.h"

namespace zevo {

sUpdateChecker::sUpdateChecker(HttpClient& requestManager, RunLoop& loop, Log& log,
                               PackageDirectory& packageDirectory, const UpdatePublicKeySetting& publicKey,
                               std::function<std::string()> server, Options options)
    : requestManager(requestManager),
      ZEVOAppUpdate(log, packageDirectory, publicKey),
      ZEVOLauncherUpdate(log, packageDirectory, publicKey),
      packageDirectory_(packageDirectory),
      loop_(loop),
      log_(log),
      server_(std::move(server)),
      options_(options) {}

void sUpdateChecker::setDownload(ZDownload* queue) {
  download = queue;
  ZEVOAppUpdate.setDownload(queue);
  ZEVOLauncherUpdate.setDownload(queue);
}

// Names count as offered only when the record also has a localPath, so a refused package name does
// not protect a partial download.
void sUpdateChecker::removeLeftovers() {
  std::vector<std::string> offered;
  for (const sUpdate* u : {&ZEVOAppUpdate, &ZEVOLauncherUpdate})
    if (u->package && u->localPath) offered.push_back(*u->package);
  for (const std::string& file : packageDirectory_.removeLeftovers(offered))
    log_.log("Removed the unfinished download %@: its package is no longer offered", {printableName(file)});
}

void sUpdateChecker::checkCurrentAppVersion(const std::string& currentAppVersion,
                                            const std::string& currentLauncherVersion,
                                            std::function<void()> completion) {
  // A failed check leaves the flags as set here, while version, package and localPath stay those
  // of the last answered check.
  for (sUpdate* u : {&ZEVOAppUpdate, &ZEVOLauncherUpdate}) u->available = u->downloaded = u->shouldInstall = false;

  const std::string server = server_();
  if (server.empty()) {
    // Nothing to ask: the check ends as a failed one would, without a request, and
    // says so (once) where its answer would have come.
    const bool tell = !std::exchange(loggedNoServer_, true);
    std::weak_ptr<int> alive = alive_;
    // Posted rather than called directly, so that the completion never runs inside the call that
    // started the check.
    loop_.post([this, alive, tell, completion = std::move(completion)] {
      if (alive.expired()) return;
      if (tell) log_.log("No update server is configured (server= in ZEVO.conf): not checking for updates");
      if (completion) completion();
    });
    return;
  }
  const std::string url = formatText("http://%@/ext/updates.php", {server});
  std::weak_ptr<int> alive = alive_;
  // Runs on the loop's thread, the one place where the records are touched; the expiry test must
  // come before any use of a member.
  auto answered = [this, alive, url, currentAppVersion, currentLauncherVersion,
                   completion = std::move(completion)](UpdateReplyResult result) {
    if (alive.expired()) return;
    if (!result.reply) {
      log_.DebugLog("ZEVO Version check failed %@ %@", {url, result.error});
      if (completion) completion();
      return;
    }
    const UpdateReply& reply = *result.reply;
    ZEVOAppUpdate.type = "App";
    ZEVOLauncherUpdate.type = "Launcher";
    for (sUpdate* u : {&ZEVOAppUpdate, &ZEVOLauncherUpdate}) {
      u->trickleURL = reply.trickleURL;
      u->blastURL = reply.blastURL;
    }
    // The pointer leads into the result, which lives for this call; the record copies what it
    // needs.
    ZEVOAppUpdate.fetchFromXML(reply.app ? &*reply.app : nullptr);
    ZEVOLauncherUpdate.fetchFromXML(reply.launcher ? &*reply.launcher : nullptr);
    // Needs package and localPath of both records, or a partial download still on offer would look
    // abandoned.
    removeLeftovers();
    ZEVOAppUpdate.queueDownload(currentAppVersion);
    ZEVOLauncherUpdate.queueDownload(currentLauncherVersion);
    if (completion) completion();
  };
  // Taken as a reference of its own because the HTTP callback may run after the checker is gone
  // and so must not go through this.
  RunLoop& loop = loop_;
  requestManager.get(url, options_.timeout, options_.maxReplyBytes,
                     [&loop, answered = std::move(answered)](HttpResponse response) {
                       UpdateReplyResult result;
                       if (!response.ok) {
                         result.error = response.error;
                       } else if (!isXmlContentType(response.contentType)) {
                         result.error = formatText("the reply's content type \"%@\" is not XML", {response.contentType});
                       } else {
                         result = parseUpdateReply(response.body);
                       }
                       loop.post([answered, result = std::move(result)] { answered(result); });
                     });
}

}  // namespace zevo
