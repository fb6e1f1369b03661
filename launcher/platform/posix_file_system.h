#pragma once
// PosixFileSystem: FileSystem on the real files, through POSIX calls and the
// client-control library's atomic writer (zevolib/atomic_file.h).

#include "launcher/platform/file_system.h"

namespace zevo {

class PosixFileSystem final : public FileSystem {
 public:
  using FileSystem::readFile;
  std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) const override;
  bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                           std::string* error) override;
  std::unique_ptr<AppendFile> openForAppending(const std::string& path, bool truncate) override;
  bool remove(const std::string& path) override;
  bool exists(const std::string& path) const override;
  bool makeDirectories(const std::string& path, unsigned mode, std::string* error) override;
};

}  // namespace zevo
