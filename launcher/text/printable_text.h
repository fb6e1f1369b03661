#pragma once
// printableName shows any text from outside in a log line: printable ASCII as it
// stands, every other byte as "\xNN" and a backslash as "\\", so a line never
// carries control characters or bytes that are not text.

#include <string>
#include <string_view>

namespace zevo {

std::string printableName(std::string_view name);

}  // namespace zevo
