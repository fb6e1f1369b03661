/*
 * Recreates a directory tree by recursion: copyDirectory makes a directory and copyEntries runs
 * copyEntry on what the source lists, which links, copies or goes back to copyDirectory. Entries
 * are reached by name from their parent's open descriptor; the path strings serve only for
 * messages. The first failure sets *error and passes false up through all levels, and what was
 * copied so far stays for the caller to deal with.
 */
#include "launcher/platform/update/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/unique_fd.h"

namespace zevo {

namespace {

// Keeps a reference and a pointer to the caller's arguments, so it must not outlive the
// linkCopyTree call that makes it.
class TreeCopier {
 public:
  TreeCopier(const std::function<void()>& checkpoint, std::string* error)
      : checkpoint_(checkpoint), error_(error) {}

  bool copyDirectory(int srcParent, const std::string& srcName, int dstParent,
                     const std::string& dstName, const std::string& path) {
    struct stat st;
    if (::fstatat(srcParent, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return fail("Could not look at " + path, errno);
    UniqueFd src = openDirectory(srcParent, srcName);
    if (!src) return fail("Could not open " + path, errno);
    // The owner gets full access while the directory is filled, whatever the source's mode is. An
    // existing dstName makes this fail.
    if (::mkdirat(dstParent, dstName.c_str(), 0700) != 0) return fail("Could not create the copy of " + path, errno);
    UniqueFd dst = openDirectory(dstParent, dstName);
    if (!dst) return fail("Could not open the copy of " + path, errno);
    if (!copyEntries(src.get(), dst.get(), path)) return false;
    // Mode and dates come after the entries: adding an entry changes the modification time, and a
    // mode such as 0555 set earlier would keep an ordinary user from adding any.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(dst.get(), st.st_mode & 07777) != 0 || ::futimens(dst.get(), times) != 0)
      return fail("Could not set the mode and dates of the copy of " + path, errno);
    return true;
  }

 private:
  bool fail(const std::string& what, int err) {
    *error_ = errnoText(what, err);
    return false;
  }

  bool copyEntries(int src, int dst, const std::string& path) {
    // closedir closes the descriptor that fdopendir was given, so the listing runs on a duplicate
    // and src stays open for the calls on its entries.
    UniqueFd listing(::dup(src));
    DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
    if (!dir) return fail("Could not list " + path, errno);
    // The DIR owns the descriptor from here; keeping it in listing too would close it twice.
    listing.release();
    bool ok = true;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero before the call.
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      if (!(ok = copyEntry(src, dst, name, d->d_type, child))) break;
      if (checkpoint_) checkpoint_();
      // A successful entry can still leave errno set, for instance when a refused link was
      // followed by a copy; that must not pass for a listing error.
      errno = 0;
    }
    if (ok && errno != 0) ok = fail("Could not list " + path, errno);
    ::closedir(dir);
    return ok;
  }

  // Tries the cheapest way first. An entry listed as DT_REG is linked without a stat; one of
  // another or unknown type is looked at, directories and links are handled apart, and the rest is
  // linked then.
  bool copyEntry(int src, int dst, const std::string& name, unsigned char type, const std::string& path) {
    // Most entries are regular files, and the listing says so: link them at once.
    const bool tried = type == DT_REG;
    if (tried && ::linkat(src, name.c_str(), dst, name.c_str(), 0) == 0) {
      return true;
    }
    struct stat st;
    if (::fstatat(src, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail("Could not look at " + path, errno);
    if (S_ISDIR(st.st_mode)) return copyDirectory(src, name, dst, name, path);
    if (S_ISLNK(st.st_mode)) return copyLink(src, dst, name, st, path);
    if (!tried && ::linkat(src, name.c_str(), dst, name.c_str(), 0) == 0) {
      return true;
    }
    // A fifo, socket or device has no content to copy, so a refused link is final; errno is still
    // linkat's.
    if (!S_ISREG(st.st_mode)) return fail("Could not link " + path, errno);
    return copyFile(src, dst, name, st, path);
  }

  bool copyLink(int src, int dst, const std::string& name, const struct stat& st, const std::string& path) {
    // st_size is the target's length, and the spare bytes show whether it grew: for 7 bytes the
    // buffer has 9, so a result of 9 may be cut short and is refused.
    std::string target(std::size_t(st.st_size) + 2, '\0');
    ssize_t n = ::readlinkat(src, name.c_str(), target.data(), target.size());
    if (n < 0 || std::size_t(n) >= target.size()) return fail("Could not read the link " + path, n < 0 ? errno : EOVERFLOW);
    target.resize(std::size_t(n));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::symlinkat(target.c_str(), dst, name.c_str()) != 0 ||
        ::utimensat(dst, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return fail("Could not recreate the link " + path, errno);
    return true;
  }

  bool copyFile(int src, int dst, const std::string& name, const struct stat& st, const std::string& path) {
    UniqueFd in(::openat(src, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return fail("Could not open " + path, errno);
    // O_EXCL insists on a new file, and 0600 keeps it private until its final mode is set below.
    UniqueFd out(::openat(dst, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return fail("Could not create the copy of " + path, errno);
    bool useRead = false;
    while (!useRead) {
      // Null offsets make both descriptors' own positions advance, so the next call, or the read
      // loop below, carries on where this one stopped.
      ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t(1) << 30, 0);
      if (n == 0) break;
      if (n > 0) continue;
      if (errno == EINTR) continue;
      // These errors mean that the kernel or file system cannot copy this way, so plain reads and
      // writes take over; others are real failures.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) useRead = true;
      else return fail("Could not copy " + path, errno);
    }
    if (useRead) {
      char buf[65536];
      while (true) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Could not read " + path, errno);
        if (n == 0) break;
        if (!writeAll(out.get(), buf, std::size_t(n))) return fail("Could not copy " + path, errno);
      }
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The owner goes before the mode, since changing it can clear the setuid and setgid bits that
    // fchmod then restores.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      (void)!::fchown(out.get(), st.st_uid, st.st_gid);  // best effort: keep the owner
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
      return fail("Could not set the mode and dates of the copy of " + path, errno);
    // Some file systems report a failed write only on close, so its result counts; release() keeps
    // the destructor from closing again.
    if (::close(out.release()) != 0) return fail("Could not copy " + path, errno);
    return true;
  }

  const std::function<void()>& checkpoint_;
  std::string* error_;
};

}  // namespace

bool linkCopyTree(int srcParent, const std::string& srcName, int dstParent,
                  const std::string& dstName, const std::function<void()>& checkpoint,
                  std::string* error) {
  return TreeCopier(checkpoint, error)
      .copyDirectory(srcParent, srcName, dstParent, dstName, srcName);
}

}  // namespace zevo
