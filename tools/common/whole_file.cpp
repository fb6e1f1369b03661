/*
 * Copies a file's bytes unchanged into a string through its stream buffer; an empty file gives an
 * empty string, not nullopt.
 */
#include "tools/common/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zevo::tools {

std::optional<std::string> readWholeFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zevo::tools
