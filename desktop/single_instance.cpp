/*
 * Makes a launcher either the one that listens on a Unix stream socket or a client that sends its
 * requests to the one already listening. acquire() decides which: it tries to connect first and
 * binds only when that fails. serve() then accepts connections on the run loop, and each becomes a
 * Peer that collects bytes until its sender closes. Whatever ends a Peer, be it end of data, an
 * error, the size limit, the time-out or stopServing(), goes through finish(), which releases its
 * watch, timer and descriptor. The loop and the log must outlive the serving.
 */
#include "desktop/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desktop/hand_over_message.h"
#include "launcher/platform/private_directory.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"
#include "launcher/link/peer_identity.h"
#include "zevolib/atomic_file.h"
#include "zevolib/running_apps.h"
#include "zevolib/zevo_ids.h"

namespace zevo {
namespace {

// A hand-over is one message (hand_over_message.h); the sender then closes its end.
constexpr size_t kMaxMessage = 64 * 1024;

// Fails when the path leaves no room for its terminating zero: with Linux's 108-byte sun_path, 107
// characters fit and 108 do not. Cutting the path short instead would name a different socket.
bool fillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Asks the kernel who is at the other end, which the peer cannot forge in its message. Both sides
// use it: acquire() before sending, acceptOne() before reading. A failed query counts as a
// stranger.
bool peerIsMe(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// send() may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL turns a
// peer that has closed into an error return; without it SIGPIPE would by default end the process.
bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

int otherLauncherOnLinkPort(std::uint16_t linkPort, const std::string& launcherBundleId) {
  // The link of a socket under /proc/<pid>/fd reads like "socket:[12345]", so a process that holds
  // the listener is found by comparing that number with the listener's inode.
  const std::vector<std::uint64_t> inodes = loopbackListenerInodes(linkPort);
  if (inodes.empty()) return 0;
  // A launcher of this user (runningApps lists no others) that has one of them open.
  for (const zevolib::RunningApp& app : zevolib::runningApps(launcherBundleId)) {
    if (app.pid == ::getpid()) continue;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(app.pid) + "/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      for (std::uint64_t inode : inodes)
        if (!ec && target == "socket:[" + std::to_string(inode) + "]") return app.pid;
    }
  }
  return 0;
}

// A hand-over still arriving.
struct SingleInstance::Peer {
  int fd = -1;
  RunLoop::WatchId watch = 0;
  RunLoop::TimerId timer = 0;
  std::string bytes;
};

SingleInstance::SingleInstance(std::string socketPath) : path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  stopServing();
  // Only the instance that listens removes the socket file. One that handed over must leave it,
  // since it belongs to the running launcher.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

std::string SingleInstance::defaultSocketPath() {
  const std::string name = std::string(ZEVO_LAUNCHER_BUNDLE_ID) + ".sock";
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/" + name;
  // Not under the shared temporary directory: there another user could make the
  // directory first and so keep this user's launchers from finding each other.
  std::string cache;
  // A relative value is passed over, as the socket's place would then depend on each launcher's
  // working directory and two launchers could miss each other.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    cache = std::string(home) + "/.cache";
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') {
    cache = std::string(pw->pw_dir) + "/.cache";
  } else {
    cache = formatText("%@/zevo-launcher-%d", {userTemporaryBase(), long(geteuid())});  // checked like the others
    return cache + "/" + name;
  }
  return cache + "/zevo-launcher/" + name;
}

SingleInstance::Outcome SingleInstance::acquire(const std::vector<DesktopRequest>& requests, std::string* error) {
  sockaddr_un addr;
  if (!fillAddress(path_, &addr)) {
    *error = formatText("Socket path too long: %@", {path_});
    return Outcome::kFailed;
  }
  // Without a runtime directory the socket lives in a directory of our own; it must
  // be ours and private, or another user could stand in for the first launcher.
  std::string dir = path_.substr(0, path_.rfind('/'));
  // The directory's parent (the user's cache directory, say) may not exist yet.
  if (const std::string parent = dir.substr(0, dir.rfind('/')); !parent.empty() && ::access(parent.c_str(), F_OK) != 0)
    zevolib::makeDirectories(parent, 0700);  // what fails shows below
  if (std::string why; !dir.empty() && !ensurePrivateDirectory(dir, &why)) {
    *error = formatText("Refusing unsafe directory %@ for the single-instance socket: %@", {dir, why});
    return Outcome::kFailed;
  }

  // Connecting and binding are separate steps, so another launcher can bind in between. The next
  // round then connects to that launcher; the limit keeps the loop from going on forever.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string message = encodeHandOver(requests);
      // The size is checked before anything is sent, because the receiver refuses more than the
      // same limit. A failure here does not lead on to bind(): a listener is alive and holds the
      // path.
      bool ok = message.size() <= kMaxMessage && peerIsMe(fd) && sendAll(fd, message);
      ::close(fd);
      if (ok) return Outcome::kHandedOver;
      *error = message.size() > kMaxMessage ? formatText("The hand-over is longer than %d bytes", {kMaxMessage})
                                            : std::string("The running launcher did not take the hand-over");
      return Outcome::kFailed;
    }
    ::close(fd);
    // Nobody listens: a socket file left by a launcher that died is removed.
    if (errno == ECONNREFUSED) ::unlink(path_.c_str());

    // Unlike the sending socket above, the listener is non-blocking, so accept4() in acceptOne()
    // cannot stall the run loop if the waiting connection is already gone.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    // The socket file is created without access for group and others from the start, leaving no
    // gap as a later chmod would. The mask belongs to the whole process and is therefore put back
    // at once.
    mode_t old = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound == 0 && ::listen(fd, 8) == 0) {
      listenFd_ = fd;
      return Outcome::kFirst;
    }
    ::close(fd);
    if (errno != EADDRINUSE) break;
    // Another launcher bound it between our connect and bind: try to hand over.
  }
  *error = formatText("Single-instance socket %@: %@", {path_, std::strerror(errno)});
  return Outcome::kFailed;
}

void SingleInstance::serve(RunLoop& loop, Log& log, HandOverHandler onHandOver) {
  log_ = &log;
  if (listenFd_ < 0) return;
  loop_ = &loop;
  onHandOver_ = std::move(onHandOver);
  watch_ = loop.watchFd(listenFd_, RunLoop::kReadable, [this](unsigned) { acceptOne(); });
}

void SingleInstance::stopServing() {
  if (loop_ && watch_) loop_->unwatchFd(watch_);
  watch_ = 0;
  while (!peers_.empty()) finish(peers_.begin()->first, nullptr);
  // Cleared last, because finish() still needs the loop to remove each peer's watch and timer. A
  // second call, such as the destructor's, finds nothing left to do.
  loop_ = nullptr;
}

void SingleInstance::acceptOne() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (!peerIsMe(fd)) {
    log_->log("Ignoring a launcher hand-over from another user");
    ::close(fd);
    return;
  }
  auto owned = std::make_unique<Peer>();
  Peer& peer = *owned;
  peer.fd = fd;
  peers_[fd] = std::move(owned);
  // The callbacks hold the descriptor and look the peer up again, so one that runs after finish()
  // finds no entry instead of a destroyed Peer.
  peer.watch = loop_->watchFd(fd, RunLoop::kReadable, [this, fd](unsigned) {
    if (auto it = peers_.find(fd); it != peers_.end()) readFrom(*it->second);
  });
  // The timer covers the whole hand-over and is not restarted by arriving data, so a sender that
  // trickles bytes is cut off as well.
  peer.timer = loop_->scheduleOnce(kHandOverTimeout, [this, fd] {
    log_->log("Dropping a launcher hand-over that was not complete within %d seconds",
              {std::chrono::duration_cast<std::chrono::seconds>(kHandOverTimeout).count()});
    finish(fd, nullptr);
  });
}

// Reads until the socket is drained, keeping partial data in the Peer for the next call. finish()
// destroys `peer`, so each call to it is also the return.
void SingleInstance::readFrom(Peer& peer) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(peer.fd, buf, sizeof buf);
    if (n > 0) {
      peer.bytes.append(buf, size_t(n));
      // Exactly 65536 bytes pass; byte 65537 ends the hand-over before any decoding.
      if (peer.bytes.size() > kMaxMessage) {
        log_->log("Refusing a launcher hand-over of more than %d bytes", {kMaxMessage});
        return finish(peer.fd, nullptr);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      log_->log("Dropping a launcher hand-over: %@", {std::strerror(errno)});
      return finish(peer.fd, nullptr);
    }
    // Moved into a local because finish() destroys the Peer before it decodes the message.
    std::string bytes = std::move(peer.bytes);  // the sender closed: the message is complete
    return finish(peer.fd, &bytes);
  }
}

void SingleInstance::finish(int fd, const std::string* complete) {
  auto it = peers_.find(fd);
  if (it == peers_.end()) return;
  std::unique_ptr<Peer> peer = std::move(it->second);
  peers_.erase(it);
  // The watch goes before the descriptor is closed: the next accept may get the same number, which
  // a leftover watch would then report on.
  loop_->unwatchFd(peer->watch);
  loop_->cancelTimer(peer->timer);
  ::close(fd);
  if (!complete) return;

  DecodedHandOver handOver = decodeHandOver(*complete);
  if (!handOver.ok) {
    log_->log("Refusing a malformed launcher hand-over: %@", {handOver.error});
    return;
  }
  for (const DesktopRequest& r : handOver.requests) {
    if (r.kind == DesktopRequest::Kind::kOpenFile) {
      log_->DebugLog("Another launcher handed over %@", {r.path});
    } else {
      log_->DebugLog("Another launcher handed over the action %@", {desktopActionName(r.action)});
    }
  }
  if (onHandOver_) onHandOver_(handOver.requests);
}

}  // namespace zevo
