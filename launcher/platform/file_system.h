#pragma once
// FileSystem: the files the launcher's logic reads and writes (the log file, the
// configuration file's presence, the user defaults, update packages). The
// post-update file has its own reader and writer (update/post_update_file.h).
//
// Promises: writeFileAtomically replaces a file in one step (readers see the old or
// the new content, never a mix, and a crash leaves one of them); an AppendFile
// hands every append to the system at once, so a line written is not lost when the
// process ends. No call throws; failures are results.
// Requires: main thread only (one thread at a time per object).

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The directory part of a "/"-separated path: "." for a bare name, "/" for a name
// at the root.
inline std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file opened for appending; closed when destroyed.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Appends the bytes; false when they could not all be written.
  virtual bool append(std::string_view bytes) = 0;
};

class FileSystem {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max() - 1;

  virtual ~FileSystem() = default;

  // The file's bytes; nothing when it does not exist or cannot be read. At most
  // `maxBytes` + 1 bytes are read, so a caller can tell a file that is too large.
  virtual std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) const = 0;
  std::optional<std::string> readFile(const std::string& path) const { return readFile(path, kNoLimit); }

  // Replaces (or creates) the file with `data` and permission bits `mode`, through
  // a flushed temporary file beside it that is renamed over it. The directory must
  // exist. False on failure, with the reason in `error` when given; the file is
  // then as it was.
  virtual bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                                   std::string* error) = 0;

  // Opens the file for appending, creating it when missing; `truncate` empties it
  // first. Only its owner may read or write it: it is created 0600, and a file of
  // ours that others could read or write is closed to them. Null when it cannot be
  // opened.
  virtual std::unique_ptr<AppendFile> openForAppending(const std::string& path, bool truncate) = 0;

  // Removes a file; false when it could not be removed (a missing file included).
  virtual bool remove(const std::string& path) = 0;
  // Whether something (file or directory) is there.
  virtual bool exists(const std::string& path) const = 0;
  // Creates the directory and its missing parents, new ones with `mode`; true when
  // it is a directory afterwards, otherwise the reason is in `error` when given.
  virtual bool makeDirectories(const std::string& path, unsigned mode, std::string* error) = 0;
};

}  // namespace zevo
