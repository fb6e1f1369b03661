#pragma once
// Whether a file opened through the desktop can be handed to the client: it must
// be a regular file this user can read. Opening it is the test (with O_NONBLOCK,
// so a FIFO or a device never blocks the launcher), then its type is looked at.

#include <functional>
#include <optional>
#include <string>

namespace zevo {

// Nothing when `path` is a readable regular file, else the log line that says why
// it is not opened.
std::optional<std::string> openedFileRefusal(const std::string& path);

// The check in use (tests hand in their own).
using OpenedFileCheck = std::function<std::optional<std::string>(const std::string& path)>;

}  // namespace zevo
