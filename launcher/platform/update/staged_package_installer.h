#pragma once
// StagedPackageInstaller: the PackageInstaller of this system, on POSIX file
// systems with renameat2(RENAME_EXCHANGE) (Linux).
//
// An install, step by step (B the bundle, P its parent directory):
//   1. finish or roll back an unfinished earlier install (recover);
//   2. write the journal (state "staging") beside B: P/.B.install-journal;
//   3. make the staged copy P/.B.staged: a hard-linked copy of B (tree_copy.h);
//   4. unpack the archive into the staged copy's unpack directory
//      (archive_extractor.h: every file written anew and renamed into place, so
//      the live bundle's files, which the copy shares, are never touched);
//   5. apply the prune rule, then the Info.plist values (again by rename);
//   6. check the staged copy: its Info.plist names the same bundle identifier,
//      and every required file is a regular file;
//   7. flush the file system (syncfs), then write the journal (state
//      "exchanging", with the staged copy's inode);
//   8. swap B and the staged copy with one renameat2(RENAME_EXCHANGE), flush P;
//   9. remove the old version (now at the staged name), then the journal.
// A failure in steps 2-8 removes the staged copy and the journal: B is as it was.
//
// Recovery after a cut-off (see install_journal.h for the file):
//   - no journal, no staged copy: nothing to do;
//   - journal "staging", or a staged copy without a journal: rolled back;
//   - journal "exchanging": the inode at B's path tells whether step 8 happened:
//     the staged copy's inode means finished (the old version, now at the staged
//     name, is removed), the old inode means rolled back (the staged copy is
//     removed); any other means someone replaced B meanwhile: B is left alone
//     and the staged copy removed;
//   - an unreadable journal: the staged copy is removed (B is whole in every case).
// In each case the journal goes last, so a recovery cut off in turn is simply
// done again. A bundle path that is a symbolic link is resolved first: the
// staged copy and the journal go beside the real directory.

#include <functional>
#include <string>

#include "launcher/platform/update/package_installer.h"

namespace zevo {

class StagedPackageInstaller final : public PackageInstaller {
 public:
  struct Options {
    // Step 7's syncfs, which makes the install survive a power cut (not only a
    // crash of the process). Tests that only kill processes may turn it off: on
    // a busy machine it waits for every other program's writes too.
    bool flushBeforeSwap = true;
  };

  StagedPackageInstaller() = default;
  explicit StagedPackageInstaller(Options options) : options_(options) {}

  InstallResult install(const PackageInstall& request) override;
  InstallRecovery recover(const std::string& bundlePath) override;

  // Test seam: called at every point an install may be cut off at (after each
  // step, and after each entry copied, unpacked or removed), with its name.
  using Checkpoint = std::function<void(const char* where)>;
  void setCheckpointForTesting(Checkpoint checkpoint) { checkpoint_ = std::move(checkpoint); }

 private:
  void checkpoint(const char* where) const {
    if (checkpoint_) checkpoint_(where);
  }

  Options options_;
  Checkpoint checkpoint_;
};

}  // namespace zevo
