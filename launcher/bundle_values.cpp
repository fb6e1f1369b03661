/*
 * Reads one string from a bundle's property list: the file is loaded up to a limit, parsed by
 * libplist, and the text copied out before the tree is freed.
 */
#include "launcher/bundle_values.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>

namespace zevo {
namespace {

constexpr std::streamsize kMaxInfoPlist = 1 << 20;

}  // namespace

std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key) {
  std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(size_t(kMaxInfoPlist) + 1, '\0');
  // Asks for one byte beyond the limit: 1048576 bytes are accepted, 1048577 mean the file is too
  // large.
  in.read(data.data(), kMaxInfoPlist + 1);
  std::streamsize got = in.gcount();
  if (got <= 0 || got > kMaxInfoPlist) return std::nullopt;
  data.resize(size_t(got));

  plist_t root = nullptr;
  plist_from_memory(data.data(), uint32_t(data.size()), &root);
  if (!root) return std::nullopt;
  std::optional<std::string> value;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t node = plist_dict_get_item(root, key);
    if (node && plist_get_node_type(node) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      if (text) value = std::string(text);
      // The text is a copy owned by the caller, while the node belongs to root.
      std::free(text);
    }
  }
  plist_free(root);
  return value;
}

}  // namespace zevo
