/*
 * Opens the path, asks fstat() for the type of what was opened, and turns the first failure into
 * the refusal line.
 */
#include "desktop/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/text/text_format.h"

namespace zevo {

std::optional<std::string> openedFileRefusal(const std::string& path) {
  std::optional<std::string> problem;
  // O_NOCTTY keeps a terminal opened by this test from becoming the launcher's controlling
  // terminal.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
  } else {
    struct stat st {};
    // Asking the descriptor judges the very file that was opened, even if the path changes
    // meanwhile.
    if (::fstat(fd, &st) != 0) {
      problem = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
      problem = "a directory";
    } else if (!S_ISREG(st.st_mode)) {
      problem = "not a regular file";
    }
    ::close(fd);
  }
  if (!problem) return std::nullopt;
  return formatText("Not opening %@: it is not a readable regular file (%@)", {path, *problem});
}

}  // namespace zevo
