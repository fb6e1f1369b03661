#pragma once
// UpdateServer: the stand-in update server, in process, on 127.0.0.1. The
// launcher's tests, the update-server program (demo, screenshots) and the
// benchmarks all use it.
//
// What it serves (GET only; anything else is 405):
//   /ext/updates.php        the update reply, "application/xml", built from the
//                           manifest (manifest.h), which is read again at every
//                           request. The root element <updates> carries
//                           "URL-trickle" = trickleURL() and "URL-blast" = blastURL();
//                           each manifest line becomes one child element with the
//                           line's attributes in order, then "md5" (computed from
//                           the package file) and, with a signing key, "signature"
//                           (base64 Ed25519 over the statement of the line's offer:
//                           its element name as the product, its "version", its
//                           package name and the package's SHA-256; see
//                           launcher/platform/update_statement.h) unless the line
//                           gives them itself. A line whose package is not a plain
//                           file name in the package directory is sent without
//                           either, and one whose offer cannot be signed (an element
//                           that is no product, a version that is not three
//                           numbers) without a signature; both are logged.
//   /trickle/NAME, /blast/NAME
//                           the file NAME of the package directory, streamed from
//                           disk, "application/zip"; NAME must be a plain file name
//                           (no "/", not "." or "..", no leading ".").
// Everything else is 404. What a request is answered with can be changed at any time
// (setBehaviour): fail the check with status 500 or with a wrong content type,
// send packages without a length, stall a package after N bytes, send packages
// slowly, send a wrong or an upper-case digest, sign packages.
//
// Promises: every request is recorded (requests()) before its answer is sent, and
// logged through `log` when one is given. Digests are computed once per version
// of a file (its inode, size and modification time). The
// destructor ends every connection at once (see LoopbackHttpServer).
// Requires: the package directory and the manifest are the caller's; a manifest
// that cannot be read makes the check answer 500 until it is put right.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/package-signer/signing_key.h"
#include "tools/update-server/loopback_http_server.h"

namespace zevo::tools {

enum class CheckFailure { kNone, kStatus500, kWrongContentType };
enum class DigestMode { kRight, kWrong, kUpperCase };

struct UpdateServerBehaviour {
  CheckFailure checkFailure = CheckFailure::kNone;
  bool sendLength = true;                       // false: packages close-delimited
  std::optional<std::int64_t> stallAfterBytes;  // packages stop after this many bytes
  std::optional<std::int64_t> bytesPerSecond;   // packages are sent at this pace at most
  DigestMode digest = DigestMode::kRight;       // kWrong: every nibble inverted
  std::shared_ptr<const SigningKey> signingKey; // set: offers get a "signature"
};

struct ServedRequest {
  std::string method;
  std::string target;
  int status = 0;
};

class UpdateServer {
 public:
  using Log = std::function<void(const std::string&)>;

  // Listens on 127.0.0.1:port (0: an ephemeral port); throws std::runtime_error
  // when it cannot.
  UpdateServer(std::string manifestPath, std::string packageDir, UpdateServerBehaviour behaviour = {},
               int port = 0, Log log = {});
  ~UpdateServer();

  int port() const { return http_->port(); }
  std::string hostPort() const { return http_->hostPort(); }  // the value of ZEVO.conf's "server"
  std::string checkURL() const { return "http://" + hostPort() + "/ext/updates.php"; }
  std::string trickleURL() const { return baseURL(port(), "/trickle"); }
  std::string blastURL() const { return baseURL(port(), "/blast"); }

  void setBehaviour(UpdateServerBehaviour behaviour);
  UpdateServerBehaviour behaviour() const;
  std::vector<ServedRequest> requests() const;

  // The body /ext/updates.php would be answered with now, or no value and the
  // reason (a manifest that cannot be read).
  std::optional<std::string> updatesXml(std::string* error);

 private:
  struct FileFacts;
  HttpReply handle(const HttpRequest& request);
  static std::string baseURL(int port, const char* path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  HttpReply check(int port, const UpdateServerBehaviour& behaviour);
  HttpReply package(const std::string& name, const UpdateServerBehaviour& behaviour);
  std::optional<std::string> buildXml(int port, const UpdateServerBehaviour& behaviour, std::string* error);
  // md5 and (when asked) SHA-256 of a package file; false when it is not there,
  // an empty SHA-256 (logged) when only that could not be made.
  bool packageFacts(const std::string& name, bool withSha256, std::string* md5, std::string* sha256);
  void note(const std::string& line);

  const std::string manifestPath_;
  const std::string packageDir_;
  const Log log_;

  mutable std::mutex mutex_;  // guards behaviour_ and requests_
  UpdateServerBehaviour behaviour_;
  std::vector<ServedRequest> requests_;

  std::mutex factsMutex_;
  std::map<std::string, std::shared_ptr<FileFacts>> facts_;

  std::unique_ptr<LoopbackHttpServer> http_;  // last: stops before the rest goes
};

}  // namespace zevo::tools
