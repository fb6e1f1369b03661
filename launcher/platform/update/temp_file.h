#pragma once
// createTempFile: a new, empty file of our own inside a directory, for writing a
// file's new content before it is renamed over the old one (so that a file
// hard-linked elsewhere is never written in place). Made with O_EXCL under a
// random name, so nothing planted there is ever written through. Whole small
// files are replaced with zevolib::writeFileAtomically instead.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "launcher/platform/update/unique_fd.h"

namespace zevo {

// The file is named prefix + random digits (its name goes to *name) and has the
// given mode (the umask does not apply). An invalid fd and *error on failure.
UniqueFd createTempFile(int dirfd, std::string_view prefix, mode_t mode, std::string* name,
                        std::string* error);

}  // namespace zevo
