#pragma once
// InstallJournal: the record of a staged install, kept beside the bundle so that
// the next start can tell how far an install that was cut off had come.
//
// File: "<parent>/.<bundle name>.install-journal", a few "key value" lines:
//
//   ZEVO install journal 1
//   state staging | exchanging
//   bundle <bundle's name in its parent directory>
//   staged <staged copy's name in the same directory>
//   archive <archive path, for log lines only>
//   device <st_dev of the bundle>
//   bundle-inode <st_ino of the bundle directory when the install began>
//   staged-inode <st_ino of the staged copy; 0 while staging>
//
// "staging" is written before the staged copy is made; "exchanging" once the
// staged copy is complete, checked and on disk, just before the swap. Whether the
// swap happened is told by the inode now at the bundle's path: the staged copy's
// means it did, the old one's that it did not. Written atomically and durably
// (a temporary file of our own, fsync, rename, fsync of the directory); read only
// as a regular file (no symbolic link) of at most 64 KiB.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

struct InstallJournal {
  enum class State { Staging, Exchanging };
  State state = State::Staging;
  std::string bundleName;
  std::string stagedName;
  std::string archivePath;
  std::uint64_t device = 0;
  std::uint64_t bundleInode = 0;
  std::uint64_t stagedInode = 0;

  // nothing when a value holds a line break.
  std::optional<std::string> format() const;
  static std::optional<InstallJournal> parse(std::string_view text);
};

// The names beside a bundle called bundleName.
std::string journalFileName(const std::string& bundleName);
std::string stagedCopyName(const std::string& bundleName);

// parentDir: the directory that holds the bundle.
bool writeInstallJournal(const std::string& parentDir, const InstallJournal& journal, std::string* error);

enum class JournalRead { Absent, Read, Unreadable };
JournalRead readInstallJournal(int parentfd, const std::string& bundleName, InstallJournal* journal,
                               std::string* error);

// Removes the temporary files an interrupted write of the journal left.
void removeJournalLeftovers(int parentfd, const std::string& bundleName);

// Removes the journal (and those leftovers) and flushes the directory.
bool removeInstallJournal(int parentfd, const std::string& bundleName, std::string* error);

}  // namespace zevo
