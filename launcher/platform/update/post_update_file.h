#pragma once
// PostUpdateFile: the file that carries the restore state across a launcher
// relaunch. It lives in a directory anyone can write (/var/tmp by default; the
// path is a setting), so nothing found there is trusted.
//
// Promises:
// - take() reads the file only when it is a regular file owned by the effective
//   user, with no other hard link, of at most kMaxBytes, opened without following
//   a symbolic link (O_NOFOLLOW) or blocking on a FIFO. It returns the bytes (the
//   caller checks that they are UTF-8) and removes the file. A refused file is
//   removed when it is ours (a link of ours: the link itself, never its target)
//   and left alone when it is not; the answer says why it was refused. A file is
//   removed only while it is still the one that was looked at.
// - write() puts the bytes there through a new file of our own in the same
//   directory (O_EXCL, a random name, mode 0600), flushed and renamed over the
//   path (zevolib::writeFileAtomically). A link at the path is replaced, never
//   followed; a file of another user in the way is reported.

#include <cstddef>
#include <string>
#include <string_view>

namespace zevo {

class PostUpdateFile {
 public:
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  explicit PostUpdateFile(std::string path) : path_(std::move(path)) {}

  struct Taken {
    enum class Status { Absent, Read, Refused };
    Status status = Status::Absent;
    std::string bytes;    // Read: the content
    std::string reason;   // Refused: why, for a log line
    bool removed = false; // whether the file was removed
  };
  Taken take();

  bool write(std::string_view bytes, std::string* error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zevo
