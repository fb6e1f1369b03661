#pragma once
// Whole files for tests: read as bytes (empty when missing) and written with their
// directories made as needed.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zevo::testing {

std::string readFile(const std::filesystem::path& path);
// Creates the parent directories, writes `text` and sets `mode`.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644);

}  // namespace zevo::testing
