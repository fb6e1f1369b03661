/*
 * Moves whole files and streams to and from strings in binary mode, so line ends and zero bytes
 * survive.
 */
#include "testing/files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace zevo::testing {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // A bare file name has no parent, and create_directories would get an empty path.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written before the
  // mode changes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string readStream(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string s;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) s.append(buf, n);
  return s;
}

}  // namespace zevo::testing
