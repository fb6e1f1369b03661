#pragma once
// MemoryFileSystem: a FileSystem for tests, kept in memory. `files` maps a path to
// its bytes and `directories` lists the directories there are; tests may preset
// and read both. `failWrites` makes writes, appends and removals fail (as a full
// or read-only disk would) and leaves everything as it was.
// Requires: one thread at a time.

#include <map>
#include <set>
#include <string>

#include "launcher/platform/file_system.h"

namespace zevo::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  using FileSystem::readFile;
  std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) const override;
  bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                           std::string* error) override;
  std::unique_ptr<AppendFile> openForAppending(const std::string& path, bool truncate) override;
  bool remove(const std::string& path) override;
  bool exists(const std::string& path) const override;
  bool makeDirectories(const std::string& path, unsigned mode, std::string* error) override;

  std::map<std::string, std::string> files;
  std::set<std::string> directories{"/"};
  bool failWrites = false;
};

}  // namespace zevo::testing
