#include "launcher/platform/update/archive_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "launcher/platform/update/atomic_write.h"
#include "launcher/platform/update/path_containment.h"
#include "launcher/platform/update/posix_io.h"

namespace zevo {

std::string quotedEntryName(const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

namespace {

constexpr char kTempPrefix[] = ".zevo-unpack-";
constexpr std::size_t kMaxLinkTarget = 4095;

timespec toTimespec(std::int64_t seconds) { return timespec{time_t(seconds), 0}; }

// One unpacking run. Keeps the directories of the last entry open (most archives
// list a directory's entries together), creates missing ones, and remembers what
// must be done to directories and links once every entry is in place.
class Extractor {
 public:
  Extractor(ZipArchive& archive, int destfd, const ExtractOptions& options)
      : archive_(archive), destfd_(destfd), options_(options) {}

  ExtractResult run() {
    ZipEntry entry;
    std::string error;
    bool ok = true;
    while (ok && archive_.next(&entry, &error)) {
      ok = unpack(entry);
      if (ok && options_.checkpoint) options_.checkpoint();
    }
    if (ok && !error.empty()) {
      result_.error = error;
      ok = false;
    }
    if (!ok) {
      removeEscapingLinks();  // what stays after a failure leads nowhere outside either
      return finish();
    }
    if (checkLinks() && finishDirectories()) result_.ok = true;
    return finish();
  }

 private:
  struct DirectoryFinish {
    std::optional<mode_t> mode;         // for directories made here
    std::optional<std::int64_t> mtime;  // for directories the archive lists
  };

  ExtractResult finish() {
    open_.clear();
    openNames_.clear();
    return std::move(result_);
  }

  bool refuse(const ZipEntry& e, const std::string& why) {
    result_.error = "Refusing the archive entry " + quotedEntryName(e.name) + ": " + why;
    return false;
  }
  bool failed(const ZipEntry& e, const std::string& why) {
    result_.error = "Could not unpack " + quotedEntryName(e.name) + ": " + why;
    return false;
  }

  bool unpack(const ZipEntry& e) {
    std::string why;
    std::optional<std::vector<std::string>> parts = entryComponents(e.name, &why);
    if (!parts) return refuse(e, why);
    if (e.uncompressedSize > options_.maxTotalBytes - announced_)
      return refuse(e, "the archive unpacks to more than " +
                           std::to_string(options_.maxTotalBytes) + " bytes");
    announced_ += e.uncompressedSize;
    if (e.encrypted) return refuse(e, "it is encrypted");
    switch (e.type) {
      case ZipEntry::Type::Directory: return unpackDirectory(e, *parts);
      case ZipEntry::Type::File: return parts->empty() ? refuse(e, "it names the destination itself")
                                                       : unpackFile(e, *parts);
      case ZipEntry::Type::Symlink:
        return parts->empty() ? refuse(e, "it names the destination itself") : unpackLink(e, *parts);
      case ZipEntry::Type::Other: break;
    }
    return refuse(e, "it is a device, FIFO or socket");
  }

  // The directory of the first `count` components, opened without following a
  // link and created when missing. -1 and result_.error on failure.
  int directory(const ZipEntry& e, const std::vector<std::string>& parts, std::size_t count) {
    std::size_t same = 0;
    while (same < openNames_.size() && same < count && openNames_[same] == parts[same]) ++same;
    open_.resize(same);
    openNames_.resize(same);
    while (openNames_.size() < count) {
      const std::size_t i = openNames_.size();
      const int parent = i == 0 ? destfd_ : open_.back().get();
      const std::string& name = parts[i];
      UniqueFd fd = openDirectory(parent, name);
      if (!fd && errno == ENOENT) {
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
          failed(e, errnoText("could not create the directory " + joinComponents(parts, i + 1), errno));
          return -1;
        }
        directories_[joinComponents(parts, i + 1)].mode = 0755;
        ++result_.directories;
        fd = openDirectory(parent, name);
      }
      if (!fd) {
        const int err = errno;
        struct stat st;
        const std::string path = joinComponents(parts, i + 1);
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          refuse(e, "it would be written through the symbolic link " + path);
        else if (err == ENOTDIR || err == ELOOP)
          refuse(e, path + " is not a directory");
        else
          failed(e, errnoText("could not open the directory " + path, err));
        return -1;
      }
      open_.push_back(std::move(fd));
      openNames_.push_back(name);
    }
    return count == 0 ? destfd_ : open_[count - 1].get();
  }

  // What is at `name` in the directory: nothing, or its lstat.
  static std::optional<struct stat> existing(int dirfd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
  }

  bool unpackDirectory(const ZipEntry& e, const std::vector<std::string>& parts) {
    if (parts.empty()) return true;  // "./": the destination itself
    if (directory(e, parts, parts.size()) < 0) return false;
    DirectoryFinish& finish = directories_[joinComponents(parts, parts.size())];
    if (finish.mode && e.mode) finish.mode = *e.mode;  // made here: the archive's mode
    finish.mtime = e.mtime;
    return true;
  }

  bool unpackFile(const ZipEntry& e, const std::vector<std::string>& parts) {
    const int dir = directory(e, parts, parts.size() - 1);
    if (dir < 0) return false;
    const std::string& name = parts.back();
    mode_t mode = e.mode.value_or(0644);
    std::optional<struct stat> old = existing(dir, name);
    if (old && S_ISDIR(old->st_mode)) return refuse(e, "a directory of that name is in the way");
    if (old && S_ISREG(old->st_mode)) mode = old->st_mode & 0777;

    std::string temp, error;
    UniqueFd fd = createTempFile(dir, kTempPrefix, 0600, &temp, &error);
    if (!fd) return failed(e, error);
    // Fills the new file and puts it in place; the reason when that fails.
    std::string writeError;
    auto put = [&]() -> bool {
      const bool read = archive_.read(
          [&](const char* data, std::size_t size) {
            if (writeAll(fd.get(), data, size)) return true;
            writeError = errnoText("could not write it", errno);
            return false;
          },
          &error);
      if (!read) return false;
      const timespec times[2] = {toTimespec(e.mtime), toTimespec(e.mtime)};
      if (::fchmod(fd.get(), mode) != 0) writeError = errnoText("could not set its mode", errno);
      else if (::futimens(fd.get(), times) != 0) writeError = errnoText("could not set its dates", errno);
      if (!writeError.empty()) return false;
      if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
        (void)!::fchown(fd.get(), old->st_uid, old->st_gid);  // best effort: keep the owner
      if (::close(fd.release()) != 0) writeError = errnoText("could not write it", errno);
      else if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
        writeError = errnoText("could not put it in place", errno);
      return writeError.empty();
    };
    if (!put()) {
      ::unlinkat(dir, temp.c_str(), 0);
      return error.empty() ? failed(e, writeError) : refuse(e, error);
    }
    ++result_.files;
    result_.bytes += e.uncompressedSize;
    return true;
  }

  bool unpackLink(const ZipEntry& e, const std::vector<std::string>& parts) {
    std::string target, error;
    bool tooLong = false;
    bool ok = archive_.read(
        [&](const char* data, std::size_t size) {
          if (target.size() + size > kMaxLinkTarget) {
            tooLong = true;
            return false;
          }
          target.append(data, size);
          return true;
        },
        &error);
    if (tooLong) return refuse(e, "its link target is longer than " + std::to_string(kMaxLinkTarget) + " bytes");
    if (!ok) return refuse(e, error);
    if (target.empty() || target.find('\0') != std::string::npos)
      return refuse(e, "its link target is empty or holds a NUL byte");
    if (!linkTargetStaysInside(parts, target))
      return refuse(e, "its link target " + quotedEntryName(target) + " leaves the destination");

    const int dir = directory(e, parts, parts.size() - 1);
    if (dir < 0) return false;
    const std::string& name = parts.back();
    std::optional<struct stat> old = existing(dir, name);
    if (old && S_ISDIR(old->st_mode)) return refuse(e, "a directory of that name is in the way");
    std::string temp;
    for (int attempt = 0;; ++attempt) {
      temp = randomName(kTempPrefix);
      if (::symlinkat(target.c_str(), dir, temp.c_str()) == 0) break;
      if (errno != EEXIST || attempt == 100) return failed(e, errnoText("could not make the link", errno));
    }
    const timespec times[2] = {toTimespec(e.mtime), toTimespec(e.mtime)};
    if (::utimensat(dir, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(dir, temp.c_str(), 0);
      return failed(e, errnoText("could not put the link in place", err));
    }
    links_.push_back({e.name, parts});
    ++result_.links;
    return true;
  }

  // Every link the archive made, followed through the finished tree; those that
  // lead outside are removed. The first of them, or nothing.
  std::optional<std::pair<std::string, std::string>> removeEscapingLinks() {
    open_.clear();
    openNames_.clear();
    std::optional<std::pair<std::string, std::string>> first;
    for (const auto& [name, parts] : links_) {
      std::string why;
      if (resolvesInside(destfd_, parts, &why)) continue;
      ::unlinkat(destfd_, joinComponents(parts, parts.size()).c_str(), 0);
      if (!first) first.emplace(name, why);
    }
    return first;
  }

  bool checkLinks() {
    std::optional<std::pair<std::string, std::string>> escaping = removeEscapingLinks();
    if (!escaping) return true;
    ZipEntry e;
    e.name = escaping->first;
    return refuse(e, "its link leads outside the destination: " + escaping->second);
  }

  bool finishDirectories() {
    for (const auto& [path, finish] : directories_) {
      std::string why;
      std::optional<std::vector<std::string>> parts = entryComponents(path, &why);
      ZipEntry e;
      e.name = path + "/";
      const int dir = parts ? directory(e, *parts, parts->size()) : -1;
      if (dir < 0) return false;
      if (finish.mode && ::fchmod(dir, *finish.mode) != 0)
        return failed(e, errnoText("could not set its mode", errno));
      const timespec times[2] = {toTimespec(finish.mtime.value_or(0)), toTimespec(finish.mtime.value_or(0))};
      if (finish.mtime && ::futimens(dir, times) != 0)
        return failed(e, errnoText("could not set its dates", errno));
    }
    return true;
  }

  ZipArchive& archive_;
  const int destfd_;
  const ExtractOptions& options_;
  ExtractResult result_;
  std::uint64_t announced_ = 0;
  std::vector<UniqueFd> open_;
  std::vector<std::string> openNames_;
  std::map<std::string, DirectoryFinish> directories_;
  std::vector<std::pair<std::string, std::vector<std::string>>> links_;
};

}  // namespace

ExtractResult extractArchive(ZipArchive& archive, int destfd, const ExtractOptions& options) {
  return Extractor(archive, destfd, options).run();
}

}  // namespace zevo
