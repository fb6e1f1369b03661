#include "tools/update-server/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <strings.h>
#include <stdexcept>

namespace zevo::tools {
namespace {

constexpr std::size_t kSendChunk = std::size_t(256) << 10;
constexpr auto kIdleLimit = std::chrono::seconds(30);  // a client that never finishes its head
constexpr auto kDrainLimit = std::chrono::seconds(1);  // waiting for the client to close after a reply

enum class HeadRead { kComplete, kTooLong, kGone };

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;  // no NUL in a path
    *out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool parseHead(const std::string& head, HttpRequest* request) {
  std::size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  std::size_t a = first.find(' ');
  std::size_t b = a == std::string::npos ? a : first.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos || first.find(' ', b + 1) != std::string::npos) return false;
  request->method = first.substr(0, a);
  request->target = first.substr(a + 1, b - a - 1);
  request->version = first.substr(b + 1);
  if (request->method.empty() || request->target.empty() || request->target[0] != '/' ||
      request->version.rfind("HTTP/1.", 0) != 0)
    return false;
  if (!percentDecode(request->target.substr(0, request->target.find('?')), &request->path)) return false;
  std::size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    request->headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    pos = end + 2;
  }
  return true;
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string headOf(const HttpReply& reply, std::int64_t length) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + httpReason(reply.status) + "\r\n";
  head += "Content-Type: " + reply.contentType + "\r\n";
  if (reply.sendLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

std::string hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string httpDate(std::time_t when) {
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// "bytes=FIRST-" or "bytes=FIRST-LAST" (one range); false for anything else.
bool parseRange(const std::string& value, std::int64_t* first, std::int64_t* last) {
  if (value.rfind("bytes=", 0) != 0) return false;
  std::string ranges = value.substr(6);
  std::size_t dash = ranges.find('-');
  if (dash == std::string::npos || dash == 0 || ranges.find(',') != std::string::npos) return false;
  auto number = [](const std::string& digits, std::int64_t* out) {
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *out = std::stoll(digits);
    return true;
  };
  *last = -1;
  return number(ranges.substr(0, dash), first) && (dash + 1 == ranges.size() || number(ranges.substr(dash + 1), last)) &&
         (*last < 0 || *last >= *first);
}

HttpReply plain(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

}  // namespace

std::string headerValue(const HttpRequest& request, const char* name) {
  for (const auto& [key, value] : request.headers)
    if (strcasecmp(key.c_str(), name) == 0) return value;
  return {};
}

const char* httpReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int port) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    std::string why = std::strerror(errno);
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    ::close(listenFd_);
    throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  }
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  std::uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
  acceptThread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);  // wakes a blocked send or read
  }
  for (auto& c : connections_)
    if (c->thread.joinable()) c->thread.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void LoopbackHttpServer::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { serve(raw); });
  }
}

void LoopbackHttpServer::serve(Connection* connection) {
  const int fd = connection->fd;
  // Waits until `fd` is readable; false when the server stops or `limit` passes.
  auto waitReadable = [&](std::chrono::steady_clock::duration limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      int r = ::poll(&p, 1, 100);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  };

  std::string head;
  HeadRead state = HeadRead::kGone;
  char buf[4096];
  while (waitReadable(kIdleLimit)) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buf, std::size_t(n));
    std::size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      head.resize(end + 2);
      state = end + 4 > kMaxHeadBytes ? HeadRead::kTooLong : HeadRead::kComplete;
      break;
    }
    if (head.size() > kMaxHeadBytes) {
      state = HeadRead::kTooLong;
      break;
    }
  }

  if (state != HeadRead::kGone) {
    HttpRequest request;
    HttpReply reply;
    request.serverPort = port_;
    if (state == HeadRead::kTooLong || !parseHead(head, &request)) {
      reply = plain(400, "bad request\n");
    } else {
      try {
        reply = handler_(request);
      } catch (const std::exception& e) {
        reply = plain(500, std::string("server error: ") + e.what() + "\n");
      }
    }
    int file = -1;
    std::int64_t length = std::int64_t(reply.body.size());
    std::int64_t start = 0;  // where a file body begins (a range)
    if (!reply.bodyFile.empty()) {
      file = ::open(reply.bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file >= 0) ::close(file);
        file = -1;
        reply = plain(404, "not found\n");
        length = std::int64_t(reply.body.size());
      } else {
        length = st.st_size;
        std::string etag = "\"" + hex(st.st_ino) + "-" + hex(std::uint64_t(st.st_size)) + "-" +
                           hex(std::uint64_t(st.st_mtim.tv_sec)) + "." + hex(std::uint64_t(st.st_mtim.tv_nsec)) + "\"";
        std::string modified = httpDate(st.st_mtim.tv_sec);
        if (reply.fileValidators) {
          reply.headers.emplace_back("ETag", etag);
          reply.headers.emplace_back("Last-Modified", modified);
        }
        std::int64_t first = 0, last = -1;
        std::string ifRange = headerValue(request, "If-Range");
        if (reply.fileRanges) reply.headers.emplace_back("Accept-Ranges", "bytes");
        if (reply.fileRanges && parseRange(headerValue(request, "Range"), &first, &last) &&
            (ifRange.empty() || ifRange == etag || ifRange == modified)) {
          if (first >= length) {
            ::close(file);
            file = -1;
            reply = plain(416, "");
            reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
            length = 0;
          } else {
            if (last < 0 || last >= length) last = length - 1;
            reply.status = 206;
            reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                            std::to_string(last) + "/" + std::to_string(length));
            start = first;
            length = last - first + 1;
          }
        }
      }
    }
    std::int64_t toSend = length;
    if (reply.stallAfter) toSend = std::clamp<std::int64_t>(*reply.stallAfter, 0, toSend);
    if (reply.cutAfter) toSend = std::clamp<std::int64_t>(*reply.cutAfter, 0, toSend);
    std::string out = headOf(reply, length);
    bool ok;
    if (file < 0) {
      out.append(reply.body, 0, std::size_t(toSend));
      ok = sendAll(fd, out.data(), out.size());
    } else {
      ok = sendAll(fd, out.data(), out.size());
      std::unique_ptr<char[]> chunk(new char[kSendChunk]);
      std::int64_t offset = 0;
      const auto started = std::chrono::steady_clock::now();
      const std::int64_t pace = reply.bytesPerSecond.value_or(0);
      // Paced, a piece is a tenth of a second's bytes, sent once the pace has
      // reached its end.
      const std::int64_t piece = pace > 0 ? std::clamp<std::int64_t>(pace / 10, 1, std::int64_t(kSendChunk))
                                          : std::int64_t(kSendChunk);
      while (ok && offset < toSend && !stopping_) {
        std::size_t want = std::size_t(std::min<std::int64_t>(toSend - offset, piece));
        if (pace > 0) {
          auto due = started + std::chrono::microseconds((offset + std::int64_t(want)) * 1000000 / pace);
          while (!stopping_ && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
          if (stopping_) break;
        }
        ssize_t n = ::pread(file, chunk.get(), want, start + offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: the client sees a short body
        ok = sendAll(fd, chunk.get(), std::size_t(n));
        offset += n;
      }
      ::close(file);
    }
    if (reply.cutAfter && toSend < length) {
      // Cut off: the connection ends here, without the rest of the body.
      std::lock_guard<std::mutex> lock(mutex_);
      ::shutdown(fd, SHUT_RDWR);
    }
    if (ok && reply.stallAfter) {
      // Hold the connection without sending until the client leaves or we stop.
      while (waitReadable(std::chrono::hours(24))) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
    }
  }

  ::shutdown(fd, SHUT_WR);  // the end of a body sent without a length
  while (waitReadable(kDrainLimit)) {  // let the client close first, so no reset cuts the reply short
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd);
    connection->fd = -1;
  }
  connection->done = true;
}

}  // namespace zevo::tools
