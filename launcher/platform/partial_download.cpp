#include "launcher/platform/partial_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace zevo {
namespace {

constexpr std::string_view kIdHeader = "zevo-partial-download 1";
constexpr std::size_t kMaxIdBytes = 4096;

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool printableLine(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The package name a file of the directory keeps a partial download for; none
// for other files. `old` tells a file of the earlier scheme.
std::optional<std::string> partialOwner(std::string_view file, bool* old) {
  *old = false;
  if (file.size() < 2 || file[0] != '.') return std::nullopt;
  for (std::string_view suffix : {kPartialSuffix, kPartialIdSuffix, kPartialIdNewSuffix})
    if (endsWith(file, suffix) && file.size() > suffix.size() + 1)
      return std::string(file.substr(1, file.size() - 1 - suffix.size()));
  // .NAME.part-XXXXXX: six letters or digits, as mkstemp makes them.
  constexpr std::string_view kOld = ".part-";
  if (file.size() > 1 + kOld.size() + 6) {
    std::string_view tail = file.substr(file.size() - 6);
    if (file.substr(file.size() - 6 - kOld.size(), kOld.size()) == kOld &&
        std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      *old = true;
      return std::string(file.substr(1, file.size() - 1 - kOld.size() - 6));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PartialDownloadPaths> partialDownloadPaths(const std::string& localPath) {
  std::size_t slash = localPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : localPath.substr(0, slash);
  std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  std::string base = (slash == 0 ? "" : dir) + "/." + name;
  return PartialDownloadPaths{base + std::string(kPartialSuffix), base + std::string(kPartialIdSuffix),
                              base + std::string(kPartialIdNewSuffix)};
}

std::optional<PartialId> readPartialId(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxIdBytes) text.append(buf, std::size_t(n));
  ::close(fd);
  if (n < 0 || text.size() > kMaxIdBytes) return std::nullopt;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kIdHeader) return std::nullopt;
  PartialId id;
  while (std::getline(in, line)) {
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "etag") {
      id.etag = value;
    } else if (key == "last-modified") {
      id.lastModified = value;
    } else if (key == "size") {
      if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), ::isdigit))
        return std::nullopt;
      id.size = std::stoll(value);
    } else {
      return std::nullopt;
    }
  }
  // The validator goes into a request header as it stands.
  if (id.validator().empty() || !printableLine(id.etag) || !printableLine(id.lastModified)) return std::nullopt;
  return id;
}

bool writePartialId(const PartialDownloadPaths& paths, const PartialId& id) {
  if (!printableLine(id.etag) || !printableLine(id.lastModified)) {
    errno = EINVAL;
    return false;
  }
  std::string text = std::string(kIdHeader) + "\n";
  if (!id.etag.empty()) text += "etag " + id.etag + "\n";
  if (!id.lastModified.empty()) text += "last-modified " + id.lastModified + "\n";
  if (id.size >= 0) text += "size " + std::to_string(id.size) + "\n";  // an unknown size is left out
  int fd = ::open(paths.idNew.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::rename(paths.idNew.c_str(), paths.id.c_str()) == 0) return true;
  if (ok) e = errno;
  ::unlink(paths.idNew.c_str());
  errno = e;
  return false;
}

std::vector<std::string> removePartialDownloads(const std::string& directory, const std::vector<std::string>& keep) {
  std::vector<std::string> removed;
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dirFd < 0) return removed;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return removed;
  }
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d)) {
    bool old = false;
    std::optional<std::string> owner = partialOwner(e->d_name, &old);
    if (!owner) continue;
    if (!old && std::find(keep.begin(), keep.end(), *owner) != keep.end()) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    doomed.push_back(e->d_name);
  }
  for (const std::string& name : doomed)
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
  ::closedir(d);
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace zevo
