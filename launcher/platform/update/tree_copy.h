#pragma once
// linkCopyTree: a copy of a directory tree that shares the files' data with the
// original, for staging an install beside it on the same file system.
//
// Promises: directories are recreated with their permission bits and dates (set
// once each directory is filled); symbolic links are recreated with their targets
// and dates; every other entry is hard-linked. Where the file system refuses a
// hard link (another file system, a link limit, protected hard links) a regular
// file is copied with its mode and dates instead. Nothing is followed: a link is
// copied as a link. The copy's files are the original's inodes, so a caller must
// never write into them in place (replace them by rename instead).
// Requires: dstName does not exist in dstParent; nobody changes the source meanwhile.

#include <functional>
#include <string>

namespace zevo {

// checkpoint runs after each entry (a seam for tests that cut an install off).
bool linkCopyTree(int srcParent, const std::string& srcName, int dstParent,
                  const std::string& dstName, const std::function<void()>& checkpoint,
                  std::string* error);

}  // namespace zevo
