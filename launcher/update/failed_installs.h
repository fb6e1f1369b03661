#pragma once
// FailedInstalls: the update packages whose install failed, remembered by product
// ("App" or "Launcher"), path and digest, so that the same package is passed over
// later, by this launcher and by the ones started after it.
//
// Promises:
// - remember() keeps one package per product (the latest one replaces the one
//   before) and writes the memory at once to its file (atomically, mode 0600, the
//   directory made 0700), when there is one; when the file cannot be written the
//   package is still remembered for this process and the reason is given.
// - contains() is true for the same product and path with the same digest
//   (letter case aside); a package whose digest or path differs is not contained,
//   so a later release is tried again.
// - The file holds one line per product: "<product>\t<digest>\t<path>". Lines
//   that do not read so are ignored; a file that is missing or larger than
//   kMaxFileBytes is read as empty.
// Requires: main thread only; the file system outlives the memory.

#include <cstddef>
#include <map>
#include <string>

namespace zevo {

class FileSystem;
class sUpdate;

class FailedInstalls {
 public:
  static constexpr std::size_t kMaxFileBytes = 16 * 1024;

  // `path` empty: remembered in memory only.
  FailedInstalls(FileSystem& files, std::string path);

  bool contains(const sUpdate& update) const;
  // False, with the reason in `error`, when it could not be written to the file.
  bool remember(const sUpdate& update, std::string* error);

  const std::string& path() const { return path_; }

 private:
  struct Package {
    std::string digest;
    std::string path;
  };
  void load();

  FileSystem& files_;
  const std::string path_;
  std::map<std::string, Package> packages_;  // by product
};

}  // namespace zevo
