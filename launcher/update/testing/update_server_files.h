#pragma once
// UpdateServerFiles: what the updater's tests share: a private root with the stand-in update server's
// manifest and package directory, the package directory of the launcher under test,
// and the server itself on 127.0.0.1.

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/platform/file_md5.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "tools/update-server/update_server.h"

namespace zevo::testing {

class UpdateServerFiles {
 public:
  UpdateServerFiles() {
    std::filesystem::create_directories(root / "packages");
    std::filesystem::create_directories(root / "tmp");  // the package directory's parent
  }

  // Replaces what the server offers (manifest lines, read again at every check).
  void offer(const std::string& manifest) { writeFile(root / "updates.manifest", manifest); }
  // A package file on the server.
  void package(const std::string& name, const std::string& bytes) { writeFile(root / "packages" / name, bytes); }
  // The same bytes already downloaded into the launcher's package directory.
  void downloaded(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(local());
    std::filesystem::permissions(local(), std::filesystem::perms::owner_all);
    writeFile(local() / name, bytes);
  }
  // Starts the server (once the manifest exists).
  tools::UpdateServer& start(tools::UpdateServerBehaviour behaviour = {}) {
    server = std::make_unique<tools::UpdateServer>((root / "updates.manifest").string(),
                                                   (root / "packages").string(), behaviour);
    return *server;
  }
  std::filesystem::path local() const { return root / "tmp" / "zevo-test"; }

  TempDir root{"zevo-updates"};
  std::unique_ptr<tools::UpdateServer> server;
};

}  // namespace zevo::testing
