#pragma once
// Names of update packages. The update server names each package, and the name
// becomes one path component of a local directory and of a URL, so only a plain
// file name is taken: not empty, no "/", no NUL, not "." or "..", no leading "."
// (which also keeps it clear of the downloader's hidden partial files), and short
// enough that the downloader's partial files for it are file names too (at most
// kMaxPackageNameBytes bytes, partial_download.h).
// urlPathComponent gives a name as one URL path segment: every byte other than
// letters, digits and "-._~" percent-encoded ("x y.zip" is "x%20y.zip"); the
// file on disk keeps the name as it stands.
// printableName (launcher/text/printable_text.h) shows such a name in a log line.

#include <string>
#include <string_view>

namespace zevo {

bool isPlainFileName(std::string_view name);
std::string urlPathComponent(std::string_view name);

}  // namespace zevo
