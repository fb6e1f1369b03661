#pragma once
// Scripts and the programs that run them.
//
// parseShebang reads a "#!" line exactly as the Linux kernel does: the first
// 256 bytes of the file, the interpreter up to the first space, tab or NUL, and
// the rest of the line (trimmed of spaces and tabs) as one optional argument.
//
// scriptInterpreter says which program ends up running the script when it is
// executed, and which words that program gets before the script's path: the
// interpreter itself with its argument, or, for "env", the command env looks up
// through PATH (plain "env NAME" and "env -S NAME ARG..." with optional
// NAME=value assignments; quoting, escapes, variables and env's other options are
// not followed and give nothing). Paths are resolved (symbolic links followed).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevolib {

struct Shebang {
  std::string interpreter;              // as written, e.g. "/usr/bin/env"
  std::optional<std::string> argument;  // the rest of the line, e.g. "python3 -u"
  bool operator==(const Shebang&) const = default;
};

// Nothing when `head` (the start of a file) is not a script the kernel would run.
std::optional<Shebang> parseShebang(std::string_view head);

// The "#!" line of the file at `path`, or nothing.
std::optional<Shebang> readShebang(const std::string& path);

struct ScriptInterpreter {
  std::string program;                 // resolved absolute path
  std::vector<std::string> arguments;  // the words between the program's name and the script
  bool operator==(const ScriptInterpreter&) const = default;
};

// `pathVariable` is the PATH that env searches (nothing: unset, which means
// "/bin:/usr/bin"); `cwd` is the directory relative names are taken from.
std::optional<ScriptInterpreter> scriptInterpreter(const Shebang& shebang,
                                                   const std::optional<std::string>& pathVariable,
                                                   const std::string& cwd);

}  // namespace zevolib
