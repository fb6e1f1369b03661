#pragma once
// Files replaced in one step, and directories made as needed: the one writer that
// the profile files, the login item and the launcher's own files (user defaults,
// FileSystem) share.
//
// writeFileAtomically promises: readers of `path` see the old file or the new one,
// never a mix, and a crash leaves one of the two. The data goes to a temporary file
// beside `path` (".<name>.XXXXXX", same directory, so the rename cannot cross file
// systems), is flushed to disk, gets `mode`, and is renamed over `path`; then the
// directory is flushed so that the rename itself lasts. On failure the temporary
// file is removed, `path` is as it was, and `error` (when given) and errno say why.
// Requires: the directory of `path` exists (makeDirectories).

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zevolib {

bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string* error = nullptr);

// Creates `path` and its missing parents ("mkdir -p"), each new one with `mode`.
// True when `path` is a directory afterwards; `error` says why not.
bool makeDirectories(const std::string& path, mode_t mode, std::string* error = nullptr);

// The directory part of a path ("." when it has none, "/" for a file in the root).
std::string directoryOf(const std::string& path);

}  // namespace zevolib
