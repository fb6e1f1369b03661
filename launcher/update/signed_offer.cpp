/*
 * Decides whether an offered update may be used under the configured public key. Both checks keep
 * no state: a refusal goes through a local lambda that logs the reason and returns false, so the
 * caller sees just a bool. The version check compares version text alone, while the package check
 * needs the downloaded file on disk, as its digest is part of the signed statement.
 */
#include "launcher/update/signed_offer.h"

#include <optional>

#include "launcher/platform/ed25519_signature.h"
#include "launcher/platform/update_public_key_setting.h"
#include "launcher/platform/update_statement.h"
#include "launcher/text/printable_text.h"
#include "launcher/ui/log.h"
#include "launcher/update/s_update.h"

namespace zevo {
namespace {

// The product a record stands for in a signed statement: its element's name.
std::string productOf(const sUpdate& update) {
  // The match is exact: "app" in lower case would reach the last return and end as a refusal.
  if (update.type == "App") return std::string(kAppProduct);
  if (update.type == "Launcher") return std::string(kLauncherProduct);
  return update.type;  // no product: the statement refuses it
}

}  // namespace

bool signedVersionAccepted(const sUpdate& update, const std::string& installed, const UpdatePublicKeySetting& key,
                           Log& log) {
  if (key.state != UpdatePublicKeySetting::State::kKey) return true;
  // A missing version becomes empty text, which does not parse as three numbers and is refused
  // below.
  std::string offered = update.version.value_or("");
  auto refuse = [&](const std::string& why) {
    log.log("Refusing the %@ update %@: %@", {update.type, printableName(offered), why});
    return false;
  };
  std::optional<ThreePartVersion> newer = parseThreePartVersion(offered);
  if (!newer) return refuse("a signed update must have three decimal numbers as its version (as 1.2.4)");
  std::optional<ThreePartVersion> now = parseThreePartVersion(installed);
  if (!now)
    return refuse("the installed version \"" + printableName(installed) +
                  "\" is not three decimal numbers, so the update cannot be shown to be newer");
  // An older release keeps a signature that still verifies, so the order has to be checked here.
  // Equal versions are refused too: over 1.9.9, 1.9.9 fails and 1.10.0 passes, since 10 > 9.
  if (*newer <= *now) return refuse("it is not newer than the installed version " + installed);
  return true;
}

bool signedPackageAccepted(const sUpdate& update, const UpdatePublicKeySetting& key, Log& log) {
  auto refuse = [&](const std::string& why) {
    log.log("Refusing the %@ update package %@: %@", {update.type, *update.localPath, why});
    return false;
  };
  switch (key.state) {
    case UpdatePublicKeySetting::State::kNone:
      return true;
    case UpdatePublicKeySetting::State::kInvalid:
      return refuse("the update public key is not valid (" + key.error + ")");
    // The code below dereferences key.key, so no other state may get past this switch.
    case UpdatePublicKeySetting::State::kKey:
      break;
  }
  if (!update.signature || update.signature->empty()) return refuse("the server sent no signature for it");
  std::string product = productOf(update);
  std::string version = update.version.value_or("");
  std::string package = update.package.value_or("");
  std::string error;
  // The statement is rebuilt from the record and the file, so a change to either makes the
  // signature check fail.
  std::optional<std::string> statement =
      updateStatementForFile(product, version, package, *update.localPath, &error);
  if (!statement) return refuse("its offer cannot be checked: " + error);
  SignatureCheck check = verifySignature(*key.key, *statement, *update.signature,
                                         "this offer (" + product + " " + version + " as " + package + ")");
  if (!check.ok) return refuse("its signature does not verify (" + check.error + ")");
  return true;
}

}  // namespace zevo
