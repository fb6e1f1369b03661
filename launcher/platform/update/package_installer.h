#pragma once
// PackageInstaller: installs an update package (a .zip archive) into an
// application bundle, all or nothing, and finishes or rolls back an install that
// was cut off (a crash, SIGKILL, a power cut) the next time it is asked.
//
// An install is described, not scripted (PackageInstall): which archive, which
// bundle, where inside the bundle the archive's names start, and optionally which
// entries of that directory to delete afterwards and which Info.plist strings to
// set. The installer unpacks safely (nothing lands outside the unpack directory;
// see archive_extractor.h), applies the prune rule and the Info.plist values, and
// checks the result, all on a staged copy of the bundle; only a complete, checked
// copy replaces the bundle, in one step. Either the old or the new version is in
// place at every moment.
//
// Errors are descriptions fit for a log line ("Error updating ZEVO App: %@"):
// they name the archive entry or the step that failed.
//
// Requires: one install or recovery of a bundle at a time (the launcher is a
// single instance); the bundle's parent directory is writable.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo {

// The most an update archive may unpack to, and the threads that inflate and
// write its files, unless a request says otherwise.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(4) << 30;  // 4 GiB
constexpr unsigned kDefaultUnpackThreads = 4;

// After unpacking, every entry directly inside the unpack directory (no
// recursion) whose extension (the text after its last ".", a leading "." not
// counting) is exactly one of `extensions`, and whose name does not contain
// `keepNamesContaining` (case-sensitive), is deleted; a directory with all it
// holds. E.g. {"changes", "image"} and "ZEVO-V1.2.3": ZEVO-V1.2.2.image goes,
// ZEVO-V1.2.3.image and ZEVO-V1.2.30.image stay.
struct PackagePruneRule {
  std::vector<std::string> extensions;
  std::string keepNamesContaining;
};

struct PackageInstall {
  std::string archivePath;
  std::string bundlePath;  // the client's ZEVO.app
  // Where the archive's names start, relative to the bundle: "Contents/Resources"
  // for a client package, "" for a launcher package (the bundle root). Created
  // when missing; it holds no "." or ".." component.
  std::string unpackInto;
  std::optional<PackagePruneRule> prune;
  // String values set in the staged bundle's Contents/Info.plist (other keys kept).
  std::vector<std::pair<std::string, std::string>> infoPlistStrings;
  // Paths relative to the bundle that must be regular files in the new version
  // (e.g. the new image, or the new launcher's program); checked before the swap.
  std::vector<std::string> requiredFiles;
  // The most the archive may unpack to.
  std::uint64_t maxUnpackedBytes = kMaxUnpackedBytes;
  // Threads that inflate and write files (the result does not depend on it).
  unsigned unpackThreads = kDefaultUnpackThreads;
};

// What was done about an install that an earlier run left unfinished.
struct InstallRecovery {
  enum class Action {
    Nothing,     // no install was unfinished
    RolledBack,  // the old version stays; the staged copy was removed
    Finished,    // the new version was already in place; the old one was removed
    Failed,      // could not clean up (description says what); the bundle is whole
  };
  Action action = Action::Nothing;
  std::string description;  // a log line; empty for Nothing
};

struct InstallResult {
  bool ok = false;
  std::string error;         // when !ok: what failed, naming the entry or step
  InstallRecovery recovery;  // what install() first did about an unfinished install
  explicit operator bool() const { return ok; }
};

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;

  // Installs the package. On failure the bundle is as it was.
  virtual InstallResult install(const PackageInstall& request) = 0;

  // Finishes or rolls back an install of the bundle that was cut off. Call once
  // at start-up, before anything reads the bundle's files.
  virtual InstallRecovery recover(const std::string& bundlePath) = 0;
};

}  // namespace zevo
