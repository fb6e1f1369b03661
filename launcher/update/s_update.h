#pragma once
// sUpdate: one offered update of the client ("App") or of the launcher
// ("Launcher"), as the last update check left it, with the two steps of the check
// that fill and judge it.
//
// Promises:
// - fetchFromXML fills installIn, version, package, remoteMD5 (and signature) from
//   the product's element, none of them when there is no element, and localPath:
//   the package directory joined with `package` as one path component. A package
//   name that is not a plain file name (package_name.h), or a package directory
//   that is not safe to use, gives no localPath and a log line naming the refused
//   name or the directory: the product is then "not found", so nothing is ever
//   downloaded or read outside the package directory.
// - queueDownload decides available, shouldInstall and downloaded, computes
//   localMD5 (streamed, never the whole package in memory) and queues the package
//   when it still has to be fetched. The digests compare letter case aside. With an
//   update public key (signed_offer.h), an offer counts as available only with a
//   three-part version higher than the installed one, and a package whose digest
//   matches counts as downloaded only when its signature verifies over the
//   statement of this offer (product, version, package name, SHA-256); otherwise
//   (or when the key setting is not valid) it is refused with a log line and does
//   not count as available, so nothing would install or fetch it again in a loop.
// Requires: main thread only; the log, the directory and the key setting outlive
// the record; setDownload before queueDownload.

#include <cstdint>
#include <optional>
#include <string>

namespace zevo {

class Log;
class PackageDirectory;
class ZDownload;
struct UpdateElement;
struct UpdatePublicKeySetting;

class sUpdate {
 public:
  sUpdate(Log& log, PackageDirectory& packageDirectory, const UpdatePublicKeySetting& publicKey);

  void setDownload(ZDownload* queue) { download = queue; }
  // `element` is null when the reply has none for this product.
  void fetchFromXML(const UpdateElement* element);
  // `current` is the installed version.
  void queueDownload(const std::string& current);

  bool available = false;
  bool downloaded = false;
  bool shouldInstall = false;
  std::string type;  // "App" or "Launcher"
  std::optional<std::string> trickleURL;
  std::optional<std::string> blastURL;
  std::int64_t installIn = 0;
  std::optional<std::string> version;
  std::optional<std::string> package;
  std::optional<std::string> remoteMD5;
  std::optional<std::string> localMD5;
  std::optional<std::string> localPath;
  std::optional<std::string> signature;  // the element's "signature" attribute
  ZDownload* download = nullptr;

 private:
  Log& log_;
  PackageDirectory& packageDirectory_;
  const UpdatePublicKeySetting& publicKey_;
};

}  // namespace zevo
