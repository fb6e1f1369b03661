/*
 * Changes string values in a bundle's Info.plist with libplist: the file is opened, checked and
 * parsed, the keys are set in memory, and the whole list is written out again in the format it
 * came in. The file is replaced only in the last step, so an earlier failure leaves it as it was.
 */
#include "launcher/platform/update/info_plist_update.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/unique_fd.h"
#include "zevolib/atomic_file.h"

namespace zevo {

namespace {
// Also keeps the length well within the uint32_t that libplist takes.
constexpr std::size_t kMaxInfoPlist = 1 << 20;
}

bool setInfoPlistStrings(const std::string& bundlePath,
                         const std::vector<std::pair<std::string, std::string>>& values, std::string* error) {
  UniqueFd bundle = openDirectory(AT_FDCWD, bundlePath);
  UniqueFd contents = bundle ? openDirectory(bundle.get(), "Contents") : UniqueFd();
  if (!contents) {
    *error = errnoText("Could not open Contents/ to update Contents/Info.plist", errno);
    return false;
  }
  UniqueFd fd(::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // Once the open has succeeded, errno need not describe the problem (a directory, for instance),
  // so EINVAL is reported instead.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = errnoText("Could not read Contents/Info.plist", fd ? EINVAL : errno);
    return false;
  }
  std::optional<std::string> data = readUpTo(fd.get(), kMaxInfoPlist);
  if (!data || data->size() > kMaxInfoPlist || data->empty()) {
    *error = "Could not read Contents/Info.plist: it is empty, unreadable or larger than 1 MiB";
    return false;
  }
  plist_t root = nullptr;
  plist_from_memory(data->data(), uint32_t(data->size()), &root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) {
    if (root) plist_free(root);
    *error = "Contents/Info.plist is not a property list dictionary";
    return false;
  }
  // The dictionary takes ownership of each new node and replaces the value of an existing key;
  // plist_free(root) later frees them all.
  for (const auto& [key, value] : values) plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str()));
  char* out = nullptr;
  uint32_t length = 0;
  const bool binary = plist_is_binary(data->data(), uint32_t(data->size()));
  if (binary) plist_to_bin(root, &out, &length);
  else plist_to_xml(root, &out, &length);
  plist_free(root);
  if (!out) {
    *error = "Could not write the property list of Contents/Info.plist";
    return false;
  }
  // Copied so that libplist's buffer can be released at once, with the free function that matches
  // the format.
  std::string text(out, length);
  if (binary) plist_to_bin_free(out);
  else plist_to_xml_free(out);
  std::string why;
  if (!zevolib::writeFileAtomically(bundlePath + "/Contents/Info.plist", text, st.st_mode & 0777, &why)) {
    *error = "Could not update Contents/Info.plist: " + why;
    return false;
  }
  return true;
}

}  // namespace zevo
