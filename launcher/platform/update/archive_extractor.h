#pragma once
// extractArchive: unpacks a zip archive into a destination directory and never
// writes outside it.
//
// Promises:
// - Each entry is checked before anything is written for it. Refused: the names
//   entryComponents refuses (absolute, "..", empty, NUL); a symbolic link whose
//   target leaves the destination; any path that goes through a symbolic link,
//   whether an earlier entry made it or it was there before (every component is
//   opened with O_NOFOLLOW, relative to its parent); encrypted entries; a name
//   with a component that begins with ".zevo-unpack-" (the prefix of the
//   extractor's own temporary files, so that a leftover is always told from an
//   entry); an entry whose local header gives another name than the directory (a
//   damaged archive); an entry whose data outgrows what the archive announces;
//   and an archive whose announced sizes add up to more than maxTotalBytes (each
//   entry is stopped at its announced size, so nothing inflates beyond that).
//   When everything is unpacked, every link the archive made is followed through
//   the finished tree (resolvesInside); one that leads outside is removed and
//   refused. The first refusal or failure ends the unpacking; the error names
//   the entry and why.
// - An entry that says it is a device, FIFO or socket is written as a plain file
//   of its data (as unzip does); no special file is ever made.
// - Files are never written in place: each is written to a new file of our own in
//   its directory and renamed over its name, so a file hard-linked elsewhere keeps
//   its content. Links are made the same way.
// - An existing file keeps its permission bits; a new file takes the archive's
//   (the 0777 bits only: never setuid, setgid or sticky) with read and write for
//   the owner added, or 0644 when the archive records none; a new directory the
//   archive's with rwx for the owner added, or 0755 (so that nothing unpacked
//   keeps its owner from replacing or removing it). Existing directories keep
//   their modes. A directory is never replaced by a file or a link, nor a file by a
//   directory.
// - The archive's modification times are applied to files, links and directories
//   (to directories at the end, once nothing more is written into them).
// - On failure, what was unpacked before the failing entry stays: callers unpack
//   into a staging copy that they throw away.
// - Nothing is written for files until every entry has been checked, so a refused
//   entry anywhere stops the unpacking before any file's data is written.
// Requires: destfd is a directory of the caller's own, which nobody else changes
// meanwhile.

#include <cstdint>
#include <functional>
#include <string>

#include "launcher/platform/update/package_installer.h"
#include "launcher/platform/update/zip_archive.h"

namespace zevo {

struct ExtractOptions {
  std::uint64_t maxTotalBytes = kMaxUnpackedBytes;
  // Files are inflated and written by this many threads (each with its own
  // reader of the archive); names, directories and links are always handled in
  // the archive's order on the calling thread first, so the rules above and the
  // result (a later entry of the same name wins) do not depend on it.
  unsigned threads = kDefaultUnpackThreads;
  // Called after each entry (a seam for tests that cut an install off); never
  // by two threads at once.
  std::function<void()> checkpoint;
};

struct ExtractResult {
  bool ok = false;
  std::string error;
  std::uint64_t files = 0, directories = 0, links = 0, bytes = 0;
};

ExtractResult extractArchive(ZipArchive& archive, int destfd, const ExtractOptions& options);

// An entry name fit for a log line: in double quotes, control bytes as \xNN.
std::string quotedEntryName(const std::string& name);

}  // namespace zevo
