/*
 * Turns a directory tree into text so that two trees can be compared with a plain string
 * comparison. listTree walks the tree, builds an entry's line from lstat (a link is described, not
 * followed) and reads regular files whole through fileContent to hash them. The lines gather in a
 * set, so the result does not depend on the order in which the file system lists its entries.
 */
#include "launcher/platform/update/testing/tree_listing.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zevo::testing {

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string listTree(const std::string& root, const std::set<std::string>& ignoreTimes) {
  namespace fs = std::filesystem;
  std::set<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::ostringstream line;
    // Cutting off root leaves the leading "/" that ignoreTimes expects: with root "/tmp/a",
    // "/tmp/a/bin/x" becomes "/bin/x". So root must come without a trailing slash.
    const std::string relative = path.substr(root.size());
    const bool timed = !ignoreTimes.count(relative);
    line << relative << " " << std::oct << (st.st_mode & 07777) << std::dec;
    if (S_ISDIR(st.st_mode)) {
      line << " dir";
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code linkError;
      line << " link -> " << fs::read_symlink(path, linkError).string() << " " << (timed ? st.st_mtim.tv_sec : 0);
    } else if (S_ISREG(st.st_mode)) {
      const std::string data = fileContent(path);
      std::uint64_t fnv = 1469598103934665603ull;
      // Xor, then multiply modulo 2^64; the unsigned char keeps bytes above 127 from being
      // sign-extended.
      for (unsigned char c : data) fnv = (fnv ^ c) * 1099511628211ull;
      line << " file " << data.size() << " " << (timed ? st.st_mtim.tv_sec : 0) << "."
           << (timed ? st.st_mtim.tv_nsec : 0) << " "
           << std::hex << crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())) << ":" << fnv;
    } else {
      line << " other";
    }
    lines.insert(line.str());
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace zevo::testing
