/*
 * Wraps raw descriptor calls so that callers get whole results: loops resume after EINTR and short
 * transfers, and failures leave errno for errnoText(). The path helpers work on the text alone and
 * never touch the disk.
 */
#include "launcher/platform/update/posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zevo {

std::string errnoText(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that makes no progress would loop for ever; it becomes an error, with errno set
    // because write() did not set it.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readUpTo(int fd, std::size_t limit) {
  std::string data;
  char buf[16384];
  // At exactly `limit` bytes one more read is needed to tell end of file from excess. That read
  // may bring a whole buffer, so the data is cut to limit + 1 afterwards.
  while (data.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (data.size() > limit + 1) data.resize(limit + 1);
  return data;
}

UniqueFd openDirectory(int dirfd, const std::string& name) {
  return UniqueFd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool syncDirectory(int dirfd) { return ::fsync(dirfd) == 0; }

namespace {
std::string_view trimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}
}  // namespace

std::optional<std::vector<std::string>> listNames(int dirfd) {
  // closedir() closes the descriptor it was given, so the listing works on a copy and the caller's
  // dirfd stays open.
  UniqueFd listing(::dup(dirfd));
  DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
  if (!dir) return std::nullopt;
  // From here the DIR owns the copy; keeping it in UniqueFd as well would close it twice.
  listing.release();
  ::rewinddir(dir);  // the copy shares its position with dirfd
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string parentPath(std::string_view path) {
  path = trimTrailingSlashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Doubled slashes go too: "/a//b" is cut at the second slash to "/a/" and then trimmed to "/a".
  return std::string(trimTrailingSlashes(path.substr(0, slash)));
}

std::string lastComponent(std::string_view path) {
  path = trimTrailingSlashes(path);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string randomName(std::string_view prefix) {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string name(prefix);
  // Each byte gives two digits, high half first, so 8 bytes make 16: 0x3f becomes "3f".
  for (unsigned char b : bytes) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name;
}

}  // namespace zevo
