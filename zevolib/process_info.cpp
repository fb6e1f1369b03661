#include "zevolib/process_info.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zevolib {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";
// The environment of a process is at most a few hundred KiB; more is not read.
constexpr size_t kMaxEnvironment = 4u << 20;
// How long an empty command line of a running program is waited for: it lasts
// microseconds, a little longer on a loaded machine.
constexpr int kEmptyCommandLineRereads = 20;
constexpr useconds_t kEmptyCommandLinePauseMicroseconds = 500;

}  // namespace

std::optional<std::string> processExecutable(const std::string& procDir) {
  const std::string link = procDir + "/exe";
  char buffer[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer, size_t(n));
  if (path.size() > kDeletedMark.size() && path.ends_with(kDeletedMark)) {
    // The mark, unless a file of that very name is the program.
    struct stat program, named;
    if (stat(link.c_str(), &program) != 0) return std::nullopt;
    const bool namedSo = stat(path.c_str(), &named) == 0 && named.st_dev == program.st_dev &&
                         named.st_ino == program.st_ino;
    if (!namedSo) path.resize(path.size() - kDeletedMark.size());
  }
  return path;
}

std::vector<std::string> processWords(const std::string& procDir, size_t max) {
  auto read = [&] {
    std::ifstream in(procDir + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string word;
    while (words.size() < max && std::getline(in, word, '\0')) words.push_back(word);
    return words;
  };
  std::vector<std::string> words = read();
  // Kernel threads and zombies have no program (and stay without words).
  for (int again = 0; again < kEmptyCommandLineRereads && words.empty() && processExecutable(procDir); ++again) {
    usleep(kEmptyCommandLinePauseMicroseconds);
    words = read();
  }
  return words;
}

std::optional<std::string> processEnvironmentValue(const std::string& procDir, const std::string& name) {
  std::ifstream in(procDir + "/environ", std::ios::binary);
  const std::string prefix = name + "=";
  std::string entry;
  size_t read = 0;
  while (read < kMaxEnvironment && std::getline(in, entry, '\0')) {
    read += entry.size() + 1;
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

std::string processCwd(const std::string& procDir) { return procDir + "/cwd"; }

std::optional<std::string> resolveForProcess(const std::string& procDir, const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::string full = path[0] == '/' ? path : processCwd(procDir) + "/" + path;
  char buffer[PATH_MAX];
  if (!realpath(full.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace zevolib
