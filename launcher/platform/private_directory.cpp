/*
 * Makes a directory, then judges whatever stands at the path from one lstat, whether this call
 * made it or found it there. The first check that fails writes its reason into error and ends the
 * call. ensure() and removeLeftovers() repeat the check each time they are called, and use the
 * stored path only after it passes.
 */
#include "launcher/platform/private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform/partial_download.h"
#include "launcher/text/text_format.h"

namespace zevo {
namespace {

std::string octal(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

std::string userTemporaryBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

bool ensurePrivateDirectory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = formatText("cannot make %@: %@", {path, std::strerror(errno)});
    return false;
  }
  struct stat st {};
  // lstat describes a link itself; stat would describe its target, and the link test below could
  // never match.
  if (::lstat(path.c_str(), &st) != 0) {
    *error = formatText("cannot look at %@: %@", {path, std::strerror(errno)});
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = formatText("%@ is a symbolic link", {path});
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = formatText("%@ is not a directory", {path});
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = formatText("%@ belongs to another user (uid %d)", {path, static_cast<long>(st.st_uid)});
    return false;
  }
  // Any group or other bit refuses the directory: 0755 & 0077 is 0055, while 0700 gives 0. The
  // mode is reported, not changed.
  if ((st.st_mode & 0077) != 0) {
    *error = formatText("%@ is open to other users (mode %@)", {path, octal(st.st_mode & 07777)});
    return false;
  }
  return true;
}

std::string PrivateTemporaryDirectory::defaultPath() {
  return formatText("%@/zevo-%d", {userTemporaryBase(), static_cast<long>(::geteuid())});
}

std::optional<std::string> PrivateTemporaryDirectory::ensure(std::string* error) {
  if (!ensurePrivateDirectory(path_, error)) return std::nullopt;
  return path_;
}

std::vector<std::string> PrivateTemporaryDirectory::removeLeftovers(const std::vector<std::string>& offered) {
  std::string error;
  // The reason is dropped here, so a refused directory gives an empty list and nothing in it is
  // touched.
  if (!ensurePrivateDirectory(path_, &error)) return {};
  return removePartialDownloads(path_, offered);
}

}  // namespace zevo
