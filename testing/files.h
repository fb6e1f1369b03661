#pragma once
// Whole files for tests: read as bytes (empty when missing) and written with their
// directories made as needed; and all that a stream holds.

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zevo::testing {

std::string readFile(const std::filesystem::path& path);
// Creates the parent directories, writes `text` and sets `mode`.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644);
// Everything written to `stream` so far (flushed, then read from its start; a
// further write lands after it). For the temporary files a test hands a writer.
std::string readStream(std::FILE* stream);

}  // namespace zevo::testing
