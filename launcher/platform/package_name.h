#pragma once
// Names of update packages. The update server names each package, and the name
// becomes one path component of a local directory and of a URL, so only a plain
// file name is taken: not empty, no "/", no NUL, not "." or "..", and no leading "."
// (which also keeps it clear of the downloader's hidden temporary files).
// printableName shows any name in a log line: bytes outside printable ASCII as
// "\xNN", a backslash as "\\".

#include <string>
#include <string_view>

namespace zevo {

bool isPlainFileName(std::string_view name);
std::string printableName(std::string_view name);

}  // namespace zevo
