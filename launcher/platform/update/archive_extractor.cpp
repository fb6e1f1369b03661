#include "launcher/platform/update/archive_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "launcher/platform/update/path_containment.h"
#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/temp_file.h"

namespace zevo {

// Makes a name printable for messages: a newline becomes \x0a and a quote \x22. Bytes from 0x80 up
// pass unchanged, so UTF-8 names stay readable.
std::string quotedEntryName(const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  // Taken as unsigned so that bytes from 0x80 up are not negative, which would make them pass the
  // test for control characters.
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
// What the owner keeps of what the archive makes, whatever its modes say, so that
// the next update or an uninstall can open, replace and remove it.
constexpr mode_t kOwnerDirectory = S_IRWXU, kOwnerFile = S_IRUSR | S_IWUSR;

timespec toTimespec(std::int64_t seconds) { return timespec{time_t(seconds), 0}; }

std::string refusal(const std::string& name, const std::string& why) {
  return "Refusing the archive entry " + quotedEntryName(name) + ": " + why;
}
std::string failure(const std::string& name, const std::string& why) {
  return "Could not unpack " + quotedEntryName(name) + ": " + why;
}

// Opens directories below a root one component at a time, never following a
// link, and keeps the directories of the last path open (archives list a
// directory's entries together).
class DirectoryWalker {
 public:
  explicit DirectoryWalker(int root) : root_(root) {}

  // The directory of the first `count` components, or -1 with errno set.
  // `create` is called for a missing component (it makes it, or sets errno and
  // returns false).
  template <typename Create>
  int open(const std::vector<std::string>& parts, std::size_t count, std::size_t* failedAt, Create create) {
    // Keeps the descriptors shared with the previous path: after a/b/c, a request for a/d keeps a,
    // drops b and c, and opens only d.
    std::size_t same = 0;
    while (same < names_.size() && same < count && names_[same] == parts[same]) ++same;
    fds_.resize(same);
    names_.resize(same);
    while (names_.size() < count) {
      const std::size_t i = names_.size();
      const int parent = i == 0 ? root_ : fds_.back().get();
      UniqueFd fd = openDirectory(parent, parts[i]);
      // Only a missing component is offered to `create`; any other error, such as a link or a file
      // in the way, ends the walk with errno as openDirectory left it.
      if (!fd && errno == ENOENT && create(parent, i)) fd = openDirectory(parent, parts[i]);
      if (!fd) {
        *failedAt = i;
        return -1;
      }
      fds_.push_back(std::move(fd));
      names_.push_back(parts[i]);
    }
    // The descriptor is only lent: the walker still owns it, and the next open() or reset() may
    // drop it. With no components it is the root itself.
    return count == 0 ? root_ : fds_[count - 1].get();
  }

  void reset() {
    fds_.clear();
    names_.clear();
  }

 private:
  const int root_;
  std::vector<UniqueFd> fds_;
  std::vector<std::string> names_;
};

// A file waiting to be written in the second phase.
struct FileJob {
  ZipEntry entry;
  ZipArchive::Position position;
  std::vector<std::string> parts;
  mode_t mode = 0644;
  std::optional<std::pair<uid_t, gid_t>> owner;  // of the file it replaces, when not ours
  bool cancelled = false;                        // a later entry of the same name replaced it
};

// One unpacking run: first every entry in the archive's order (names checked,
// directories and links made, files planned), then the files, on worker
// threads, then the links' final check and the directories' modes and dates.
class Extractor {
 public:
  Extractor(ZipArchive& archive, int destfd, const ExtractOptions& options)
      : archive_(archive), destfd_(destfd), options_(options), walker_(destfd) {}

  ExtractResult run() {
    ZipEntry entry;
    std::string error;
    bool ok = true;
    while (ok && archive_.next(&entry, &error)) {
      ok = plan(entry);
      if (ok && entry.type != ZipEntry::Type::File) checkpoint();
    }
    // next() returns false at the end of the archive as well as on an error; only the text in
    // `error` tells them apart.
    if (ok && !error.empty()) {
      result_.error = error;
      ok = false;
    }
    // Drops the descriptors of the first phase. Each worker walks with its own walker, and
    // finishDirectories() starts again from the root.
    walker_.reset();
    ok = ok && writeFiles();
    if (!ok) {
      removeEscapingLinks();  // what stays after a failure leads nowhere outside either
      return std::move(result_);
    }
    if (checkLinks() && finishDirectories()) result_.ok = true;
    return std::move(result_);
  }

 private:
  struct DirectoryFinish {
    // Having a value also marks the directory as made by this run; one that was there before keeps
    // its mode.
    std::optional<mode_t> mode;         // for directories made here
    std::optional<std::int64_t> mtime;  // for directories the archive lists
  };

  // Workers reach this from several threads, so the mutex lets only one callback run at a time.
  // The same mutex guards firstError_, so a slow callback also holds up a worker that has an error
  // to record.
  void checkpoint() {
    if (!options_.checkpoint) return;
    std::lock_guard<std::mutex> lock(mutex_);
    options_.checkpoint();
  }

  // Returns false, as failed() does, so that a caller can record the error and give up in one
  // statement.
  bool refuse(const ZipEntry& e, const std::string& why) {
    result_.error = refusal(e.name, why);
    return false;
  }
  bool failed(const ZipEntry& e, const std::string& why) {
    result_.error = failure(e.name, why);
    return false;
  }

  // ---- first phase, in the archive's order

  bool plan(const ZipEntry& e) {
    std::string why;
    std::optional<std::vector<std::string>> parts = entryComponents(e.name, &why);
    if (!parts) return refuse(e, why);
    for (const std::string& part : *parts)
      if (part.starts_with(kTempPrefix))
        return refuse(e, std::string("its name begins with ") + kTempPrefix + ", kept for unpacking's own files");
    if (e.uncompressedSize > options_.maxTotalBytes - announced_)
      return refuse(e, "the archive unpacks to more than " + std::to_string(options_.maxTotalBytes) + " bytes");
    announced_ += e.uncompressedSize;
    if (e.encrypted) return refuse(e, "it is encrypted");
    // A link's local header is checked when its target is read.
    if (e.type != ZipEntry::Type::Symlink && !archive_.checkLocalHeader(&why)) return refuse(e, why);
    if (e.type == ZipEntry::Type::Directory) return planDirectory(e, *parts);
    if (parts->empty()) return refuse(e, "it names the destination itself");
    return e.type == ZipEntry::Type::File ? planFile(e, *parts) : makeLink(e, *parts);
  }

  // The directory of the first `count` components, made where missing; -1 and
  // result_.error on failure.
  int directory(const ZipEntry& e, const std::vector<std::string>& parts, std::size_t count) {
    // Planned files are not on disk yet, so the walk cannot see them. Without this check, an entry
    // a/b after a file a would make a directory where the file has to go.
    for (std::size_t i = 1; i <= count && !pending_.empty(); ++i)
      if (pending_.count(joinComponents(parts, i))) {
        refuse(e, joinComponents(parts, i) + " is not a directory");
        return -1;
      }
    std::size_t at = 0;
    const int fd = walker_.open(parts, count, &at, [&](int parent, std::size_t i) {
      // EEXIST counts as success, because the walker then tries to open whatever is there and
      // reports it if it is no directory. Mode 0700 lets this run write inside until the final
      // modes are set.
      if (::mkdirat(parent, parts[i].c_str(), 0700) != 0 && errno != EEXIST) return false;
      // The mode for a directory that the archive only implies through a longer path;
      // planDirectory() overrides it when the directory has its own entry with a mode.
      directories_[joinComponents(parts, i + 1)].mode = 0755;
      ++result_.directories;
      return true;
    });
    if (fd >= 0) return fd;
    // Saved first, since the fstatat below may overwrite errno. That call only chooses the wording
    // of the error.
    const int err = errno;
    const std::string path = joinComponents(parts, at + 1);
    struct stat st;
    const bool link = ::fstatat(destfd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    if (link) refuse(e, "it would be written through the symbolic link " + path);
    else if (err == ENOTDIR || err == ELOOP) refuse(e, path + " is not a directory");
    else failed(e, errnoText("could not open or create the directory " + path, err));
    return -1;
  }

  static std::optional<struct stat> existing(int dirfd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
  }

  // A later entry of the same name replaces a file still waiting to be written.
  void cancelPending(const std::string& path) {
    auto it = pending_.find(path);
    if (it == pending_.end()) return;
    // The job is marked and not erased, because pending_ refers to jobs by their index in jobs_.
    jobs_[it->second].cancelled = true;
    pending_.erase(it);
  }

  bool planDirectory(const ZipEntry& e, const std::vector<std::string>& parts) {
    if (parts.empty()) return true;  // "./": the destination itself
    if (directory(e, parts, parts.size()) < 0) return false;
    DirectoryFinish& finish = directories_[joinComponents(parts, parts.size())];
    if (finish.mode && e.mode) finish.mode = *e.mode | kOwnerDirectory;  // made here: the archive's mode
    finish.mtime = e.mtime;
    return true;
  }

  bool planFile(const ZipEntry& e, const std::vector<std::string>& parts) {
    const int dir = directory(e, parts, parts.size() - 1);
    if (dir < 0) return false;
    FileJob job;
    job.entry = e;
    job.position = archive_.position();
    job.parts = parts;
    job.mode = e.mode ? *e.mode | kOwnerFile : 0644;
    const std::string path = joinComponents(parts, parts.size());
    if (std::optional<struct stat> old = existing(dir, parts.back())) {
      if (S_ISDIR(old->st_mode)) return refuse(e, "a directory of that name is in the way");
      if (S_ISREG(old->st_mode)) job.mode = old->st_mode & 0777;
      if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) job.owner.emplace(old->st_uid, old->st_gid);
    }
    cancelPending(path);
    pending_[path] = jobs_.size();
    jobs_.push_back(std::move(job));
    return true;
  }

  bool makeLink(const ZipEntry& e, const std::vector<std::string>& parts) {
    std::string target, error;
    bool tooLong = false;
    bool ok = archive_.read(
        [&](const char* data, std::size_t size) {
          // Checked before appending, so the target never grows past the limit. Returning false
          // stops the read, which is why tooLong is tested before `ok` below.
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
    // Looks only at the target's text, before anything is made. Links can also lead through each
    // other, so checkLinks() follows them again once the tree is complete.
    if (!linkTargetStaysInside(parts, target))
      return refuse(e, "its link target " + quotedEntryName(target) + " leaves the destination");

    const int dir = directory(e, parts, parts.size() - 1);
    if (dir < 0) return false;
    const std::string& name = parts.back();
    std::optional<struct stat> old = existing(dir, name);
    if (old && S_ISDIR(old->st_mode)) return refuse(e, "a directory of that name is in the way");
    std::string temp;
    // Tries up to 101 random names, moving on only when a name is already taken.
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
    // Otherwise an earlier file entry of this name would be written in the second phase and
    // replace the link.
    cancelPending(joinComponents(parts, parts.size()));
    links_.push_back({e.name, parts});
    ++result_.links;
    return true;
  }

  // ---- second phase: the files

  struct Worker {
    std::unique_ptr<ZipArchive> archive;
    ZipArchive* reader = nullptr;
    std::optional<DirectoryWalker> walker;
  };

  bool writeFiles() {
    std::vector<std::size_t> order;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < jobs_.size(); ++i)
      if (!jobs_[i].cancelled) {
        order.push_back(i);
        bytes += jobs_[i].entry.uncompressedSize;
      }
    // Threads pay off for more than a few files.
    unsigned threads = options_.threads == 0 ? 1 : options_.threads;
    // With 4 threads, 7 files are written by one thread and 8 files by all four.
    if (order.size() < 2 * threads) threads = 1;
    std::vector<Worker> workers(threads);
    for (unsigned w = 0; w < threads; ++w) {
      // The calling thread is worker 0 and uses the archive already open. Every other worker gets
      // a reader of its own, because seeking and reading depend on the reader's position.
      if (w == 0) {
        workers[w].reader = &archive_;
      } else {
        std::string error;
        workers[w].archive = archive_.reopen(&error);
        if (!workers[w].archive) {
          result_.error = error;
          return false;
        }
        workers[w].reader = workers[w].archive.get();
      }
      workers[w].walker.emplace(destfd_);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&](Worker& worker) {
      while (!stop) {
        // The atomic increment gives each job to exactly one worker.
        const std::size_t k = next++;
        if (k >= order.size()) return;
        std::string error = writeFile(worker, jobs_[order[k]]);
        if (!error.empty()) {
          std::lock_guard<std::mutex> lock(mutex_);
          // Several workers can fail before they see `stop`; the job that comes first in the
          // archive wins, so if jobs 5 and 3 both fail, the error of 3 is reported.
          if (!firstError_ || k < firstError_->first) firstError_.emplace(k, error);
          stop = true;
          return;
        }
        checkpoint();
      }
    };
    std::vector<std::thread> helpers;
    for (unsigned w = 1; w < threads; ++w) helpers.emplace_back(work, std::ref(workers[w]));
    work(workers[0]);
    for (std::thread& t : helpers) t.join();
    // Needs no lock, since all helpers have been joined.
    if (firstError_) {
      result_.error = firstError_->second;
      return false;
    }
    result_.files += order.size();
    result_.bytes += bytes;
    return true;
  }

  // Writes the job's file anew and renames it into place; the error, or "".
  std::string writeFile(Worker& worker, const FileJob& job) {
    const ZipEntry& e = job.entry;
    std::size_t at = 0;
    // The first phase made every directory, so a missing one is an error here and is not made
    // again.
    const int dir = worker.walker->open(job.parts, job.parts.size() - 1, &at, [](int, std::size_t) {
      errno = ENOENT;
      return false;
    });
    if (dir < 0) return failure(e.name, errnoText("its directory is gone", errno));
    std::string temp, error;
    // Only the owner can open the file while it is incomplete; the final mode is set just before
    // the rename.
    UniqueFd fd = createTempFile(dir, kTempPrefix, 0600, &temp, &error);
    if (!fd) return failure(e.name, error);
    ZipEntry again;
    std::string writeError;
    bool read = worker.reader->seek(job.position, &again, &error) &&
                worker.reader->read(
                    [&](const char* data, std::size_t size) {
                      if (writeAll(fd.get(), data, size)) return true;
                      writeError = errnoText("could not write it", errno);
                      return false;
                    },
                    &error);
    // Set after the last write, because writing would change the modification date again.
    const timespec times[2] = {toTimespec(e.mtime), toTimespec(e.mtime)};
    if (read && ::fchmod(fd.get(), job.mode) != 0) writeError = errnoText("could not set its mode", errno);
    else if (read && ::futimens(fd.get(), times) != 0) writeError = errnoText("could not set its dates", errno);
    if (read && writeError.empty()) {
      if (job.owner) (void)!::fchown(fd.get(), job.owner->first, job.owner->second);  // best effort
      const std::string& name = job.parts.back();
      // release() hands the descriptor over so that it is not closed twice. The rename waits for
      // close() to succeed, because some write errors show up only there.
      if (::close(fd.release()) != 0) writeError = errnoText("could not write it", errno);
      else if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
        writeError = errnoText("could not put it in place", errno);
    }
    if (read && writeError.empty()) return "";
    ::unlinkat(dir, temp.c_str(), 0);
    // A message from the archive reader makes it a refusal of the entry; without one, the fault
    // lay in writing the file.
    return error.empty() ? failure(e.name, writeError) : refusal(e.name, error);
  }

  // ---- last: links and directories

  // Every link the archive made, followed through the finished tree; those that
  // lead outside are removed. The first of them, or nothing.
  std::optional<std::pair<std::string, std::string>> removeEscapingLinks() {
    // All escaping links are removed, but only the first is reported.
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
    result_.error = refusal(escaping->first, "its link leads outside the destination: " + escaping->second);
    return false;
  }

  bool finishDirectories() {
    pending_.clear();
    for (const auto& [path, finish] : directories_) {
      std::string why;
      std::optional<std::vector<std::string>> parts = entryComponents(path, &why);
      ZipEntry e;
      // Used only in error messages; the slash shows that a directory is meant.
      e.name = path + "/";
      const int dir = parts ? directory(e, *parts, parts->size()) : -1;
      if (dir < 0) return false;
      if (finish.mode && ::fchmod(dir, *finish.mode) != 0) return failed(e, errnoText("could not set its mode", errno));
      // The zero is never applied, since futimens is called only when there is a date.
      const timespec times[2] = {toTimespec(finish.mtime.value_or(0)), toTimespec(finish.mtime.value_or(0))};
      if (finish.mtime && ::futimens(dir, times) != 0) return failed(e, errnoText("could not set its dates", errno));
    }
    return true;
  }

  ZipArchive& archive_;
  const int destfd_;
  const ExtractOptions& options_;
  DirectoryWalker walker_;
  ExtractResult result_;
  std::uint64_t announced_ = 0;
  std::vector<FileJob> jobs_;
  std::map<std::string, std::size_t> pending_;  // path -> its job, for files not yet written
  std::map<std::string, DirectoryFinish> directories_;
  std::vector<std::pair<std::string, std::vector<std::string>>> links_;
  std::mutex mutex_;
  std::optional<std::pair<std::size_t, std::string>> firstError_;
};

}  // namespace

// Each call needs a new Extractor, because its plans and totals are never reset. The descriptor
// `destfd` stays open and remains the caller's.
ExtractResult extractArchive(ZipArchive& archive, int destfd, const ExtractOptions& options) {
  return Extractor(archive, destfd, options).run();
}

}  // namespace zevo
