#pragma once
// Small POSIX helpers shared by the package installer and the post-update file:
// whole writes and bounded reads on descriptors, opening a directory without
// following a symbolic link, fsync of a directory, error texts, and the last
// component and the parent of a path.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/platform/update/unique_fd.h"

namespace zevo {

// "what: strerror(err)".
std::string errnoText(std::string_view what, int err);

// Writes all bytes, retrying after EINTR and short writes; false with errno set.
bool writeAll(int fd, const void* data, std::size_t size);

// Reads from the descriptor until end of file, at most limit + 1 bytes (so a
// caller can tell "more than limit"); nothing on a read error (errno set).
std::optional<std::string> readUpTo(int fd, std::size_t limit);

// Opens the directory `name` inside dirfd (AT_FDCWD for a path) for reading,
// refusing a symbolic link in its last component.
UniqueFd openDirectory(int dirfd, const std::string& name);

// The names in the directory dirfd (without "." and ".."), read from its start
// through a descriptor of its own; nothing (errno set) when it cannot be listed.
std::optional<std::vector<std::string>> listNames(int dirfd);

// fsync of a directory, so that renames and removals in it are on disk.
bool syncDirectory(int dirfd);

// "/a/b/c" -> "/a/b" and "c"; "c" -> "." and "c". Trailing slashes are dropped.
std::string parentPath(std::string_view path);
std::string lastComponent(std::string_view path);

// A name no one else can guess for a temporary file: prefix + 16 random hex digits.
std::string randomName(std::string_view prefix);

}  // namespace zevo
