#pragma once
// setInfoPlistStrings: sets string values in a bundle's Contents/Info.plist.
//
// Promises: the property list (XML or binary) keeps its other keys and its
// format; the file is replaced by rename (a new file of our own beside it, with
// the old file's permission bits, flushed: zevolib::writeFileAtomically), never
// written in place, so a staged copy that
// shares the file with the live bundle leaves the live one untouched. A missing,
// oversized (over 1 MiB) or malformed Info.plist, or one whose root is not a
// dictionary, is left alone and reported. Nothing is followed: Contents and
// Info.plist must not be symbolic links.

#include <string>
#include <utility>
#include <vector>

namespace zevo {

bool setInfoPlistStrings(const std::string& bundlePath,
                         const std::vector<std::pair<std::string, std::string>>& values, std::string* error);

}  // namespace zevo
