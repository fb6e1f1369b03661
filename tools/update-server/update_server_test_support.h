#pragma once
// What the tests of the downloader and of the stand-in update server share: a
// private temporary directory, one transfer run to its end on a real-clock loop,
// and a raw HTTP exchange over a loopback socket.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/platform/file_downloader.h"
#include "launcher/platform/posix_run_loop.h"

namespace zevo::tools::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zevo-update-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("chmod -R u+rwx '" + path_ + "'; rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const {
    struct stat st {};
    return ::lstat(file(name).c_str(), &st) == 0;
  }
  // Every name in the directory (or in `sub` below it), hidden ones included, sorted.
  std::vector<std::string> entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(sub.empty() ? path_.c_str() : file(sub).c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

struct DownloadOutcome {
  bool ended = false;
  DownloadResult result;
  std::vector<DownloadProgress> pieces;
  std::int64_t pieceSum() const {
    std::int64_t sum = 0;
    for (const DownloadProgress& p : pieces) sum += p.pieceBytes;
    return sum;
  }
};

// Starts one transfer and serves `loop` until it has ended (or `limit` of real
// time has passed: `ended` stays false).
inline DownloadOutcome downloadNow(PosixRunLoop& loop, FileDownloader& downloader, const std::string& url,
                                   const std::string& path,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  DownloadOutcome outcome;
  downloader.start(
      url, path, [&](const DownloadProgress& p) { outcome.pieces.push_back(p); },
      [&](const DownloadResult& r) {
        outcome.ended = true;
        outcome.result = r;
      });
  loop.runUntil([&] { return outcome.ended; }, limit);
  return outcome;
}

// Sends `request` as it stands to 127.0.0.1:`port` and gives everything the server
// sends back until it closes ("" when the connection cannot be made).
inline std::string rawHttp(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(port));
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, std::size_t(n));
    }
  }
  ::close(fd);
  return reply;
}

// The value of header `name` in a raw reply ("" when it has none).
inline std::string headerOf(const std::string& reply, const std::string& name) {
  std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

inline std::string bodyOf(const std::string& reply) {
  std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace zevo::tools::testing
