/*
 * Takes one product's offer out of a parsed update reply and decides whether it is newer, how soon
 * it should go in and whether its package still has to be fetched. The two steps share the
 * record's fields: the first fills them and leaves localPath empty for a refused name or
 * directory, and the second stops at once on that gap. The base URLs, the type and the download
 * queue must be set before the second step.
 */
#include "launcher/update/s_update.h"

#include "launcher/platform/file_md5.h"
#include "launcher/platform/package_directory.h"
#include "launcher/platform/package_name.h"
#include "launcher/text/printable_text.h"
#include "launcher/ui/log.h"
#include "launcher/update/signed_offer.h"
#include "launcher/update/update_reply.h"
#include "launcher/update/update_rules.h"
#include "launcher/update/z_download.h"

namespace zevo {

sUpdate::sUpdate(Log& log, PackageDirectory& packageDirectory, const UpdatePublicKeySetting& publicKey)
    : log_(log), packageDirectory_(packageDirectory), publicKey_(publicKey) {}

void sUpdate::fetchFromXML(const UpdateElement* element) {
  installIn = parseInstallIn(element ? element->installIn : std::nullopt);
  version = element ? element->version : std::nullopt;
  package = element ? element->package : std::nullopt;
  remoteMD5 = element ? element->md5 : std::nullopt;
  signature = element ? element->signature : std::nullopt;

  // Cleared first, so that each early return below leaves no path from an earlier offer behind.
  localPath.reset();
  if (!package) return;
  if (!isPlainFileName(*package)) {
    log_.log("Refusing the %@ update package name \"%@\": it is not a plain file name", {type, printableName(*package)});
    return;
  }
  std::string why;
  std::optional<std::string> dir = packageDirectory_.ensure(&why);
  if (!dir) {
    log_.log("Refusing the directory for update packages: %@", {why});
    return;
  }
  localPath = *dir + "/" + *package;
}

void sUpdate::queueDownload(const std::string& current) {
  if (!trickleURL || !blastURL || !remoteMD5 || !localPath) {
    log_.log("No %@ updates found", {type});
    return;
  }
  log_.DebugLog("Checking for %@ update ...", {type});
  download->setError(std::nullopt);

  available = isNewerVersion(version, current);
  log_.DebugLog("\\- Current: %@", {current});
  log_.DebugLog("\\- Update: %@", {version});
  log_.DebugLog("\\- Available: %@", {available ? "True" : "False"});
  if (!available) {
    log_.log("%@ already at latest version - no updates available", {type});
    return;
  }
  if (!signedVersionAccepted(*this, current, publicKey_, log_)) {
    available = false;
    return;
  }
  log_.log("ZEVO %@ update available: %@", {type, version});

  localMD5 = fileMd5Hex(*localPath);
  log_.Console("Remote: %@", {remoteMD5});
  log_.Console("Local: %@", {localMD5});

  // A negative wait counts as a wait too: 600 and -5 both leave shouldInstall false, and only 0
  // sets it.
  if (installIn != 0) {
    log_.DebugLog("  Will install in %d seconds", {installIn});
    shouldInstall = false;
  } else {
    shouldInstall = true;
    log_.DebugLog("  Must install immediately");
  }

  // A file whose digest matches must still pass the signature check before it counts as
  // downloaded; one that differs skips that check and is queued.
  if (sameDigest(remoteMD5, localMD5)) {
    if (!signedPackageAccepted(*this, publicKey_, log_)) {
      available = false;
      shouldInstall = false;
      return;
    }
    downloaded = true;
    log_.DebugLog("  Already downloaded");
    return;
  }

  // An update to install at once is fetched from the blast URL, one that waits from the trickle
  // URL.
  const std::string& base = shouldInstall ? *blastURL : *trickleURL;
  download->queueDownload(base + formatText("/%@", {urlPathComponent(*package)}), *localPath);
  downloaded = false;
  log_.DebugLog("  Not downloaded yet");
}

}  // namespace zevo
