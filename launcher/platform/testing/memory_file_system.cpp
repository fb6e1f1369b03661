#include "launcher/platform/testing/memory_file_system.h"

namespace zevo::testing {
namespace {

class MemoryAppendFile final : public AppendFile {
 public:
  MemoryAppendFile(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  bool append(std::string_view bytes) override {
    if (fs_.failWrites) return false;
    // Looked up anew each time, so a file removed after opening comes back with just these bytes.
    fs_.files[path_].append(bytes);
    return true;
  }

 private:
  // The file system must outlive the files it opens.
  MemoryFileSystem& fs_;
  std::string path_;
};

}  // namespace

std::optional<std::string> MemoryFileSystem::readFile(const std::string& path, std::size_t maxBytes) const {
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  // One byte past the limit shows that a file is too long: with a limit of 4, a 6-byte file gives
  // 5 bytes.
  return it->second.substr(0, maxBytes + 1);
}

bool MemoryFileSystem::writeFileAtomically(const std::string& path, std::string_view data, unsigned,
                                           std::string* error) {
  if (failWrites || !directories.count(parentOf(path))) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  files[path] = std::string(data);
  return true;
}

std::unique_ptr<AppendFile> MemoryFileSystem::openForAppending(const std::string& path, bool truncate) {
  if (failWrites || !directories.count(parentOf(path))) return nullptr;
  // operator[] creates a missing file, so it exists, empty, before the first append.
  std::string& content = files[path];
  if (truncate) content.clear();
  return std::make_unique<MemoryAppendFile>(*this, path);
}

bool MemoryFileSystem::remove(const std::string& path) { return !failWrites && files.erase(path) > 0; }

bool MemoryFileSystem::exists(const std::string& path) const {
  return files.count(path) > 0 || directories.count(path) > 0;
}

bool MemoryFileSystem::makeDirectories(const std::string& path, unsigned, std::string* error) {
  if (directories.count(path)) return true;
  if (failWrites || files.count(path)) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // Parents are inserted first, on the way back from the recursion, so a file in the way higher up
  // leaves nothing created below it.
  const std::string parent = parentOf(path);
  if (parent != path && parent != "." && !makeDirectories(parent, 0, error)) return false;
  directories.insert(path);
  return true;
}

}  // namespace zevo::testing
