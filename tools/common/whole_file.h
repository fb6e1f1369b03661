#pragma once
// readWholeFile: the tools' way to take in a small input file (a key, a manifest)
// in one piece. No value when it cannot be opened, with "cannot read PATH: reason"
// in `error` when given.

#include <optional>
#include <string>

namespace zevo::tools {

std::optional<std::string> readWholeFile(const std::string& path, std::string* error);

}  // namespace zevo::tools
