#pragma once
// Replacing a file atomically: the new content goes to a new file of our own in
// the same directory (created with O_EXCL under a random name, so nothing planted
// there is ever written through), which is then renamed over the target name.
// Readers see the old or the new file, never a mix, and a file hard-linked
// elsewhere is never written in place: the rename gives the name a new inode.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "launcher/platform/update/unique_fd.h"

namespace zevo {

// Creates a new, empty file inside dirfd named prefix + random digits, with the
// given mode (the umask does not apply). Its name goes to *name. An invalid fd
// and *error on failure.
UniqueFd createTempFile(int dirfd, std::string_view prefix, mode_t mode, std::string* name,
                        std::string* error);

struct AtomicWriteOptions {
  mode_t mode = 0600;
  // fsync the file before the rename and the directory after it.
  bool durable = true;
};

// Writes data to `name` inside dirfd as above. false and *error (naming the
// step) on failure; the temporary file is then removed and `name` untouched.
bool replaceFileAtomically(int dirfd, const std::string& name, std::string_view data,
                           const AtomicWriteOptions& options, std::string* error);

}  // namespace zevo
