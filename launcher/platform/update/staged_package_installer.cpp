/*
 * Installs a package by building the new version beside the bundle and exchanging the two
 * directories in one rename. install() first lets recover() clear an earlier attempt, then
 * journals "staging", copies, unpacks, prunes, edits Info.plist, checks, flushes, journals
 * "exchanging", swaps and removes the old version. The journal and the fixed staged name are the
 * only state shared between runs: recover() reads them to tell on which side of the swap an
 * install stopped. Hence each journal entry must reach the disk before the step it announces, and
 * the journal goes only after the staged tree.
 */
#include "launcher/platform/update/staged_package_installer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "launcher/platform/update/archive_extractor.h"
#include "launcher/platform/update/bundle_prune.h"
#include "launcher/platform/update/info_plist_update.h"
#include "launcher/platform/update/install_journal.h"
#include "launcher/platform/update/path_containment.h"
#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/tree_copy.h"
#include "launcher/platform/update/tree_removal.h"
#include "launcher/platform/update/unique_fd.h"
#include "launcher/platform/update/zip_archive.h"
#include "zevolib/bundle.h"

namespace zevo {

namespace {

// A bundle's resolved path, its parent directory and its name there.
struct BundleLocation {
  std::string path, parent, name;
};

// Links in the path are resolved first, so the journal and the staged copy lie beside the real
// directory and the swap exchanges that directory, not a link to it. A path that cannot be
// resolved is used as given and fails in later steps.
BundleLocation locate(const std::string& bundlePath) {
  char buffer[PATH_MAX];
  std::string path = ::realpath(bundlePath.c_str(), buffer) ? std::string(buffer) : bundlePath;
  return {path, parentPath(path), lastComponent(path)};
}

// The directory of the components below root, opened without following a link
// and created (0755) where missing when `create` is set.
UniqueFd openInside(int root, const std::vector<std::string>& parts, std::size_t count, bool create,
                    std::string* error) {
  // The walk starts from a copy, so `root` stays open for the caller; with count 0 the result is
  // simply the root directory again.
  UniqueFd fd(::dup(root));
  for (std::size_t i = 0; fd && i < count; ++i) {
    if (create && ::mkdirat(fd.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) break;
    // Opening one component at a time refuses a link at every level, whereas O_NOFOLLOW on a whole
    // path guards just the last component.
    fd = openDirectory(fd.get(), parts[i]);
  }
  if (!fd) *error = errnoText(joinComponents(parts, count) + " is not a directory we can open", errno);
  return fd;
}

// Inode numbers are unique only within one file system, so the device must match as well.
bool sameInode(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return std::uint64_t(st.st_dev) == device && std::uint64_t(st.st_ino) == inode;
}

// Step 6: the staged copy is a bundle of the same identifier and holds every
// required file.
bool checkStaged(int stagedfd, const std::string& stagedPath, const std::string& livePath,
                 const PackageInstall& request, std::string* error) {
  std::optional<zevolib::BundleInfo> staged = zevolib::readBundleInfo(stagedPath);
  if (!staged) {
    *error = "The new version's Contents/Info.plist is missing, unreadable or names no bundle identifier";
    return false;
  }
  std::optional<zevolib::BundleInfo> live = zevolib::readBundleInfo(livePath);
  // When the live bundle's information cannot be read there is nothing to compare with, and the
  // check is skipped; a damaged bundle can thus still be replaced.
  if (live && live->identifier != staged->identifier) {
    *error = "The new version's Contents/Info.plist names the bundle " + staged->identifier + " instead of " +
             live->identifier;
    return false;
  }
  for (const std::string& required : request.requiredFiles) {
    std::string why;
    std::optional<std::vector<std::string>> parts = entryComponents(required, &why);
    // An empty list comes from a path like "."; it must be refused here, because size() - 1 and
    // back() below need at least one component.
    if (!parts || parts->empty()) {
      *error = "The required file " + quotedEntryName(required) + " is not a path inside the bundle";
      return false;
    }
    // Opens the directories above the file and examines the last name without following it, so a
    // link to a regular file does not count. For "Contents/Resources/x" two directories are opened
    // and "x" is examined.
    UniqueFd dir = openInside(stagedfd, *parts, parts->size() - 1, false, &why);
    struct stat st;
    if (!dir || ::fstatat(dir.get(), parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      *error = "The new version lacks the file " + required;
      return false;
    }
  }
  return true;
}

std::string describeInstall(const InstallJournal& journal, const std::string& bundlePath) {
  return "An install of " + journal.archivePath + " into " + bundlePath + " was cut off";
}

}  // namespace

// Decides from the journal, the staged name and the inode at the bundle's path what happened, and
// then runs the same clean-up in each case. The bundle itself is never changed here; only the
// description and the action differ.
InstallRecovery StagedPackageInstaller::recover(const std::string& bundlePath) {
  InstallRecovery recovery;
  const BundleLocation where = locate(bundlePath);
  UniqueFd parent = openDirectory(AT_FDCWD, where.parent);
  if (!parent) return recovery;
  const std::string staged = stagedCopyName(where.name);
  InstallJournal journal;
  std::string why;
  const JournalRead read = readInstallJournal(parent.get(), where.name, &journal, &why);
  struct stat st;
  // Looked up apart from the journal, since either can exist alone: a cut-off just after the first
  // journal write leaves a journal without a copy.
  const bool hasStaged = ::fstatat(parent.get(), staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (read == JournalRead::Absent && !hasStaged) {
    removeJournalLeftovers(parent.get(), where.name);  // a cut-off before the first journal
    return recovery;
  }

  // The default for the branches below; only a finished swap or a failed clean-up changes it.
  recovery.action = InstallRecovery::Action::RolledBack;
  if (read == JournalRead::Absent) {
    recovery.description = "Removed " + staged + ", a staged copy of " + where.path +
                           " that no install journal describes";
  } else if (read == JournalRead::Unreadable) {
    recovery.description = "An install into " + where.path + " was cut off and " + why +
                           "; removed it and the staged copy (the bundle holds a whole version)";
  } else if (journal.state == InstallJournal::State::Staging) {
    recovery.description = describeInstall(journal, where.path) +
                           " while it was being staged; rolled back: the bundle keeps its old version";
  } else if (::fstatat(parent.get(), where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             sameInode(st, journal.device, journal.stagedInode)) {
    // The exchange moves names, not inodes. If the journal has bundle inode 10 and staged inode
    // 20, then 20 at the bundle's path means the swap happened, 10 that it did not, and any other
    // number that something else replaced the bundle.
    recovery.action = InstallRecovery::Action::Finished;
    recovery.description = describeInstall(journal, where.path) +
                           " after the new version was put in place; finished: removed the old version";
  } else if (::fstatat(parent.get(), where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             sameInode(st, journal.device, journal.bundleInode)) {
    recovery.description = describeInstall(journal, where.path) +
                           " before the new version was put in place; rolled back: the bundle keeps its old version";
  } else {
    recovery.description = describeInstall(journal, where.path) +
                           ", and the bundle is no longer the one it began with; left the bundle alone and "
                           "removed the staged copy";
  }
  // The staged name holds the unfinished new version or the replaced old one:
  // never the only whole version. The journal goes last.
  if (!removeTree(parent.get(), staged, nullptr, &why) || !syncDirectory(parent.get()) ||
      !removeInstallJournal(parent.get(), where.name, &why)) {
    // If the staged tree could not be removed, the journal is still there, so the next call finds
    // the same situation and tries again.
    recovery.action = InstallRecovery::Action::Failed;
    recovery.description += "; but the clean-up failed: " + why;
  }
  return recovery;
}

InstallResult StagedPackageInstaller::install(const PackageInstall& request) {
  InstallResult result;
  // The staged name depends only on the bundle's name, so a leftover copy would occupy the very
  // name this install needs. A failed clean-up therefore stops the install.
  result.recovery = recover(request.bundlePath);
  if (result.recovery.action == InstallRecovery::Action::Failed) {
    result.error = "An unfinished earlier install could not be cleaned up: " + result.recovery.description;
    return result;
  }
  const BundleLocation where = locate(request.bundlePath);
  std::string why;
  std::vector<std::string> unpackParts;
  // An empty unpackInto leaves the list empty, and openInside() then returns the staged bundle's
  // root.
  if (!request.unpackInto.empty()) {
    std::optional<std::vector<std::string>> parts = entryComponents(request.unpackInto, &why);
    if (!parts) {
      result.error = "The unpack directory " + quotedEntryName(request.unpackInto) + " is not inside the bundle";
      return result;
    }
    unpackParts = *parts;
  }
  // Opened before anything is written, so an archive that cannot be opened leaves neither a
  // journal nor a copy behind.
  std::unique_ptr<ZipArchive> archive = ZipArchive::open(request.archivePath, &why);
  if (!archive) {
    result.error = why;
    return result;
  }
  UniqueFd parent = openDirectory(AT_FDCWD, where.parent);
  struct stat bundleStat;
  if (!parent || ::fstatat(parent.get(), where.name.c_str(), &bundleStat, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(bundleStat.st_mode)) {
    result.error = "The bundle " + where.path + " is not a directory";
    return result;
  }
  const std::string staged = stagedCopyName(where.name);
  InstallJournal journal;
  journal.bundleName = where.name;
  journal.stagedName = staged;
  journal.archivePath = request.archivePath;
  // Taken before the copy is made; recover() later compares these numbers with what it finds at
  // the bundle's path.
  journal.device = std::uint64_t(bundleStat.st_dev);
  journal.bundleInode = std::uint64_t(bundleStat.st_ino);
  // Comes before the copy, so that a copy cut off halfway already has a journal describing it. No
  // copy exists yet, so a failure can return without abandon().
  if (!writeInstallJournal(where.parent, journal, &why)) {
    result.error = why;
    return result;
  }
  checkpoint("journal written: staging");

  // Until the swap, a failure leaves the bundle as it was.
  auto abandon = [&](const std::string& error) {
    // The journal is removed only once the staged tree is gone; otherwise both stay for recover().
    // Clean-up errors are dropped so that the caller sees the failure that stopped the install.
    std::string ignored;
    if (removeTree(parent.get(), staged, nullptr, &ignored)) {
      syncDirectory(parent.get());
      removeInstallJournal(parent.get(), where.name, &ignored);
    }
    result.error = error;
    return result;
  };
  if (!linkCopyTree(parent.get(), where.name, parent.get(), staged, [&] { checkpoint("copying"); },
                    &why))
    return abandon("Could not make the staged copy of the bundle: " + why);
  checkpoint("staged copy made");
  UniqueFd stagedDir = openDirectory(parent.get(), staged);
  // This inode stays with the directory through the rename, which is what lets recover() recognise
  // the new version at the bundle's path.
  struct stat stagedStat;
  if (!stagedDir || ::fstat(stagedDir.get(), &stagedStat) != 0)
    return abandon(errnoText("Could not open the staged copy", errno));
  UniqueFd unpackDir = openInside(stagedDir.get(), unpackParts, unpackParts.size(), true, &why);
  if (!unpackDir) return abandon("Could not open the unpack directory: " + why);

  ExtractOptions options;
  options.maxTotalBytes = request.maxUnpackedBytes;
  options.threads = request.unpackThreads;
  options.checkpoint = [&] { checkpoint("unpacking"); };
  ExtractResult extracted = extractArchive(*archive, unpackDir.get(), options);
  // Nothing after the extraction reads the archive, so it is let go before the remaining steps.
  archive.reset();
  if (!extracted.ok) return abandon(extracted.error);
  checkpoint("unpacked");

  // Pruning and the Info.plist changes come before checkStaged(), so the check sees the final
  // tree. If the prune rule deleted a required file, the install would stop here with the old
  // bundle untouched.
  if (request.prune && !pruneDirectory(unpackDir.get(), *request.prune, &why)) return abandon(why);
  checkpoint("pruned");
  const std::string stagedPath = where.parent + "/" + staged;
  if (!request.infoPlistStrings.empty() && !setInfoPlistStrings(stagedPath, request.infoPlistStrings, &why))
    return abandon(why);
  checkpoint("Info.plist updated");
  if (!checkStaged(stagedDir.get(), stagedPath, where.path, request, &why)) return abandon(why);
  checkpoint("checked");

  // Everything staged reaches the disk before the journal says it may be swapped in.
  if (options_.flushBeforeSwap && ::syncfs(stagedDir.get()) != 0)
    return abandon(errnoText("Could not flush the staged copy to disk", errno));
  // The state and the staged inode go out in one write, since recover() needs the inode as soon as
  // it reads "exchanging". A cut-off before the rename still finds the old inode at the bundle's
  // path and rolls back.
  journal.state = InstallJournal::State::Exchanging;
  journal.stagedInode = std::uint64_t(stagedStat.st_ino);
  if (!writeInstallJournal(where.parent, journal, &why)) return abandon(why);
  checkpoint("journal written: exchanging");
  // RENAME_EXCHANGE swaps both names in one step, so the bundle's path is never empty. Afterwards
  // the staged name holds the old version; if the call fails it still holds the new one, which
  // abandon() may delete.
  if (::renameat2(parent.get(), where.name.c_str(), parent.get(), staged.c_str(), RENAME_EXCHANGE) != 0)
    return abandon(errnoText("Could not swap the new version of " + where.path + " in", errno));
  // Flushed before the old version is deleted, so that a power cut does not bring back the old
  // names after their files have gone.
  syncDirectory(parent.get());
  checkpoint("swapped");

  // The new version is in place. A clean-up cut off here is finished by recover().
  result.ok = true;
  // The result is already ok, so trouble in removing the old version does not turn the install
  // into a failure. The journal then stays, and the next recover() reports Finished once it has
  // removed the rest.
  if (removeTree(parent.get(), staged, [&] { checkpoint("removing the old version"); }, &why) &&
      syncDirectory(parent.get()))
    removeInstallJournal(parent.get(), where.name, &why);
  return result;
}

}  // namespace zevo
