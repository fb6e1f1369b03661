/*
 * Answers GET requests with a generated XML reply or a package file, and records and logs each
 * answer. handle() runs on the HTTP server's connection threads, takes one copy of the behaviour
 * and passes it down to check() or package(), so a change through setBehaviour does not touch a
 * request already past that point. buildXml reads the manifest afresh and asks packageFacts for
 * digests, which come from a cache checked against the file's stat data. mutex_ covers the
 * behaviour and the record, factsMutex_ the cache.
 */
#include "tools/update-server/update_server.h"

#include <sys/stat.h>
#include <time.h>

#include <strings.h>

#include <cctype>

#include "launcher/platform/file_digest.h"
#include "launcher/platform/file_md5.h"
#include "launcher/platform/package_name.h"
#include "tools/update-server/manifest.h"

namespace zevo::tools {

// The digests of one package file, with the stat data that tells whether they still apply. Entries
// are read and filled under factsMutex_.
struct UpdateServer::FileFacts {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  std::string md5;
  std::optional<std::string> sha256;  // made when an offer of the file is first signed
};

namespace {

std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives a well-formed digest of the same length that differs in every digit: "0f3a" becomes
// "f0c5". It expects lower-case hex; any other character counts as 0 and comes out as 'f'.
std::string invertNibbles(const std::string& hex) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 0;
    out += kHex[15 - v];
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The inode catches a file replaced by another of the same size and time; the nanoseconds catch a
// rewrite within the same second.
bool samePlace(const struct stat& st, dev_t device, ino_t inode, off_t size, const timespec& modified) {
  return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
         st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
}

}  // namespace

UpdateServer::UpdateServer(std::string manifestPath, std::string packageDir, UpdateServerBehaviour behaviour,
                           int port, Log log)
    : manifestPath_(std::move(manifestPath)),
      packageDir_(std::move(packageDir)),
      log_(std::move(log)),
      behaviour_(std::move(behaviour)) {
  // Requests can arrive as soon as the server listens, even before http_ is assigned, so this
  // comes after every other member is set up and handle() must not use http_.
  http_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& r) { return handle(r); }, port);
}

// Ends and joins the connection threads while the members that handle() uses still exist.
UpdateServer::~UpdateServer() { http_.reset(); }

void UpdateServer::setBehaviour(UpdateServerBehaviour behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = std::move(behaviour);
}

UpdateServerBehaviour UpdateServer::behaviour() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return behaviour_;
}

std::vector<ServedRequest> UpdateServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Connection threads call this at the same time, so `log` must bear concurrent calls. packageFacts
// calls it with factsMutex_ held: a log that called updatesXml could then lock up.
void UpdateServer::note(const std::string& line) {
  if (log_) log_(line);
}

std::optional<std::string> UpdateServer::updatesXml(std::string* error) {
  return buildXml(port(), behaviour(), error);
}

HttpReply UpdateServer::handle(const HttpRequest& request) {
  UpdateServerBehaviour behaviour = this->behaviour();
  HttpReply reply;
  if (request.method != "GET") {
    reply.status = 405;
    reply.headers.emplace_back("Allow", "GET");
    reply.body = "only GET is served\n";
  } else if (request.path == "/ext/updates.php") {
    // The port comes from the request, not from port(), which would read http_.
    reply = check(request.serverPort, behaviour);
  } else if (request.path.rfind("/trickle/", 0) == 0) {
    // 9 is the length of "/trickle/", so "/trickle/a.zip" asks for "a.zip". The path is already
    // percent-decoded, so an escaped "/" reaches the name check in package() as a real one.
    reply = package(request.path.substr(9), behaviour);
  } else if (request.path.rfind("/blast/", 0) == 0) {
    reply = package(request.path.substr(7), behaviour);
  } else {
    reply.status = 404;
    reply.body = "not found\n";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the reply is returned for sending, so a client that has its answer will find
    // its request in requests().
    requests_.push_back({request.method, request.target, reply.status});
  }
  std::string what = reply.bodyFile.empty() ? std::to_string(reply.body.size()) + " bytes" : reply.bodyFile;
  if (!reply.sendLength) what += ", no length";
  if (reply.stallAfter) what += ", stalling after " + std::to_string(*reply.stallAfter) + " bytes";
  if (reply.cutAfter) what += ", cut after " + std::to_string(*reply.cutAfter) + " bytes";
  if (!reply.bodyFile.empty() && !reply.fileRanges) what += ", ranges ignored";
  if (std::string range = headerValue(request, "Range"); !range.empty()) what += ", asked for " + range;
  if (reply.bytesPerSecond) what += ", at " + std::to_string(*reply.bytesPerSecond) + " bytes/s";
  note(request.method + " " + request.target + " -> " + std::to_string(reply.status) + " (" + what + ")");
  return reply;
}

HttpReply UpdateServer::check(int port, const UpdateServerBehaviour& behaviour) {
  HttpReply reply;
  if (behaviour.checkFailure == CheckFailure::kStatus500) {
    reply.status = 500;
    reply.body = "the update check is set to fail\n";
    return reply;
  }
  std::string error;
  std::optional<std::string> xml = buildXml(port, behaviour, &error);
  if (!xml) {
    note("cannot serve the update check: " + error);
    reply.status = 500;
    reply.body = error + "\n";
    return reply;
  }
  reply.contentType = behaviour.checkFailure == CheckFailure::kWrongContentType ? "text/plain" : "application/xml";
  reply.body = std::move(*xml);
  return reply;
}

HttpReply UpdateServer::package(const std::string& name, const UpdateServerBehaviour& behaviour) {
  HttpReply reply;
  struct stat st {};
  std::string path = packageDir_ + "/" + name;
  // The name is checked before the path is looked up, and a directory or other non-regular file is
  // answered like a missing one.
  if (!isPlainFileName(name) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reply.status = 404;
    reply.body = "no such package\n";
    return reply;
  }
  reply.contentType = "application/zip";
  reply.bodyFile = path;
  reply.sendLength = behaviour.sendLength;
  reply.stallAfter = behaviour.stallAfterBytes;
  reply.cutAfter = behaviour.cutAfterBytes;
  reply.bytesPerSecond = behaviour.bytesPerSecond;
  reply.fileValidators = true;
  reply.fileRanges = !behaviour.ignoreRanges;
  return reply;
}

std::optional<std::string> UpdateServer::buildXml(int port, const UpdateServerBehaviour& behaviour,
                                                  std::string* error) {
  std::optional<Manifest> manifest = readManifestFile(manifestPath_, error);
  if (!manifest) return std::nullopt;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<updates URL-trickle=\"" + escapeXml(baseURL(port, "/trickle")) + "\" URL-blast=\"" +
         escapeXml(baseURL(port, "/blast")) + "\">\n";
  for (const ManifestElement& element : manifest->elements) {
    xml += "  <" + element.name;
    // Names and keys need no escaping, because the parser accepts only letters, digits, '_', '.'
    // and '-' in them; values can hold '&' or '<'.
    for (const auto& [key, value] : element.attributes) xml += " " + key + "=\"" + escapeXml(value) + "\"";
    const std::string* name = element.attribute("package");
    std::string md5, sha256;
    // Settled before packageFacts is called, so the SHA-256 is computed only for an offer that
    // will be signed.
    bool signing = behaviour.signingKey && !element.attribute("signature");
    if (name && packageFacts(*name, signing, &md5, &sha256)) {
      if (!element.attribute("md5")) {
        // Only the md5 sent is altered. The signature below is made over the true SHA-256,
        // whatever the digest mode.
        if (behaviour.digest == DigestMode::kWrong) md5 = invertNibbles(md5);
        if (behaviour.digest == DigestMode::kUpperCase) md5 = upper(md5);
        xml += " md5=\"" + md5 + "\"";
      }
      // An empty sha256 was already logged by packageFacts.
      if (signing && !sha256.empty()) {
        const std::string* version = element.attribute("version");
        // This local `error` hides the parameter: a failed signing is logged and the offer still
        // goes out, and the caller sees no error.
        std::string error;
        std::optional<std::string> signature = behaviour.signingKey->signOfferBase64(
            {element.name, version ? *version : std::string(), *name, sha256}, &error);
        if (signature) {
          xml += " signature=\"" + *signature + "\"";
        } else {
          note("manifest line " + std::to_string(element.line) + ": cannot sign this offer: " + error +
               ", so no signature is sent");
        }
      }
    } else if (name) {
      note("manifest line " + std::to_string(element.line) + ": " +
           (isPlainFileName(*name) ? "no package file \"" + *name + "\" in " + packageDir_
                                   : "\"" + *name + "\" is not a plain file name") +
           ", so no md5 is sent");
    }
    xml += "/>\n";
  }
  xml += "</updates>\n";
  return xml;
}

// The lock is held while digesting, so requests for the same new file wait and then share one
// result. The stat data is taken before the file is read: if the file changes during the read, the
// stored data no longer matches and the next request digests it again.
bool UpdateServer::packageFacts(const std::string& name, bool withSha256, std::string* md5, std::string* sha256) {
  if (!isPlainFileName(name)) return false;
  std::string path = packageDir_ + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  std::lock_guard<std::mutex> lock(factsMutex_);
  std::shared_ptr<FileFacts> facts = facts_[name];
  if (!facts || !samePlace(st, facts->device, facts->inode, facts->size, facts->modified)) {
    std::optional<std::string> digest = fileMd5Hex(path);
    // The cache entry stays null or outdated, so the next request tries again.
    if (!digest) return false;
    facts = std::make_shared<FileFacts>();
    facts->device = st.st_dev;
    facts->inode = st.st_ino;
    facts->size = st.st_size;
    facts->modified = st.st_mtim;
    facts->md5 = *digest;
    // A file changed within the last seconds could change again without its time
    // stamp moving (the stamps are coarse): it is digested afresh until it settles.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With a file modified at second 100, facts made at 102 are not kept and those made at 103
    // are. A time stamp in the future is not kept either. This request uses its own `facts` in
    // both cases.
    facts_[name] = now.tv_sec - st.st_mtim.tv_sec > 2 ? facts : nullptr;
  }
  *md5 = facts->md5;
  if (withSha256) {
    // Stored in the shared entry, so later requests reuse it as long as the entry is kept. After a
    // failure it stays unset and is tried again.
    if (!facts->sha256) facts->sha256 = fileSha256Hex(path);
    if (facts->sha256) {
      *sha256 = *facts->sha256;
    } else {
      note("cannot read " + path + " to sign its offer, so no signature is sent");
    }
  }
  return true;
}

}  // namespace zevo::tools
