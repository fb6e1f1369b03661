#include "zevolib/shebang.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zevolib {
namespace {

// The kernel reads this much of a file to find its "#!" line.
constexpr size_t kHeadSize = 256;
constexpr const char* kDefaultPath = "/bin:/usr/bin";

bool spaceTab(char c) { return c == ' ' || c == '\t'; }
bool terminator(char c) { return spaceTab(c) || c == '\0'; }

std::optional<std::string> resolved(const std::string& path, const std::string& cwd) {
  if (path.empty()) return std::nullopt;
  std::string full = path[0] == '/' ? path : cwd + "/" + path;
  char buffer[PATH_MAX];
  if (!realpath(full.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

bool executableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What execvp runs for `command`: a name with a slash as it is, else the first
// executable file of that name in the PATH directories (an empty entry is cwd).
std::optional<std::string> lookUp(const std::string& command, const std::optional<std::string>& pathVariable,
                                  const std::string& cwd) {
  if (command.empty()) return std::nullopt;
  if (command.find('/') != std::string::npos) return resolved(command, cwd);
  const std::string path = pathVariable.value_or(kDefaultPath);
  size_t from = 0;
  for (;;) {
    size_t colon = path.find(':', from);
    std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = cwd;
    else if (dir[0] != '/') dir = cwd + "/" + dir;
    const std::string candidate = dir + "/" + command;
    if (executableFile(candidate)) return resolved(candidate, cwd);
    if (colon == std::string::npos) return std::nullopt;
    from = colon + 1;
  }
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && spaceTab(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !spaceTab(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool namesEnv(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1) == "env";
}

// The command and its leading arguments of env's one argument; nothing for
// anything but a plain name or a simple -S string.
std::optional<std::vector<std::string>> envCommand(const std::string& argument) {
  std::string_view split;
  if (argument.rfind("-S", 0) == 0) {
    split = std::string_view(argument).substr(2);
  } else if (argument.rfind("--split-string=", 0) == 0) {
    split = std::string_view(argument).substr(15);
  } else {
    // One plain word: the command itself (env would take "A=b" as an
    // assignment and "-x" as options).
    if (argument.empty() || argument[0] == '-' || argument.find('=') != std::string::npos) return std::nullopt;
    return std::vector<std::string>{argument};
  }
  // Quotes, escapes, variables and comments change what -S makes of the words.
  if (split.find_first_of("\"'\\$#") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> words = splitWords(split);
  size_t i = 0;
  while (i < words.size() && words[i].find('=') != std::string::npos) ++i;  // NAME=value
  if (i == words.size() || words[i][0] == '-') return std::nullopt;          // env's own options
  return std::vector<std::string>(words.begin() + long(i), words.end());
}

}  // namespace

std::optional<Shebang> parseShebang(std::string_view head) {
  // As the kernel sees it: a NUL-padded buffer whose last byte is never used.
  std::string buf(head.substr(0, kHeadSize));
  buf.resize(kHeadSize, '\0');
  if (buf[0] != '#' || buf[1] != '!') return std::nullopt;
  const size_t bufEnd = kHeadSize - 1;

  size_t end = buf.find('\n');
  if (end == std::string::npos) {
    // No line end in the buffer: only an interpreter name that ends inside it.
    size_t first = 2;
    while (first < bufEnd && spaceTab(buf[first])) ++first;
    if (first == bufEnd) return std::nullopt;
    size_t t = first;
    while (t < bufEnd && !terminator(buf[t])) ++t;
    if (t == bufEnd) return std::nullopt;
    end = bufEnd;
  }
  while (end > 2 && spaceTab(buf[end - 1])) --end;

  size_t name = 2;
  while (name < end && spaceTab(buf[name])) ++name;
  if (name >= end) return std::nullopt;
  size_t sep = name;
  while (sep < end && !terminator(buf[sep])) ++sep;

  Shebang out;
  out.interpreter = buf.substr(name, sep - name);
  if (out.interpreter.empty()) return std::nullopt;  // a NUL right after "#!"
  if (sep < end && buf[sep] != '\0') {
    size_t arg = sep;
    while (arg < end && spaceTab(buf[arg])) ++arg;
    if (arg < end) {
      std::string text = buf.substr(arg, end - arg);
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      if (!text.empty()) out.argument = text;
    }
  }
  return out;
}

std::optional<Shebang> readShebang(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  char head[kHeadSize];
  in.read(head, kHeadSize);
  std::streamsize got = in.gcount();
  if (got <= 0) return std::nullopt;
  return parseShebang(std::string_view(head, size_t(got)));
}

std::optional<ScriptInterpreter> scriptInterpreter(const Shebang& shebang,
                                                   const std::optional<std::string>& pathVariable,
                                                   const std::string& cwd) {
  std::optional<std::string> interpreter = resolved(shebang.interpreter, cwd);
  if (!interpreter) return std::nullopt;
  if (!namesEnv(shebang.interpreter) && !namesEnv(*interpreter)) {
    ScriptInterpreter out{*interpreter, {}};
    if (shebang.argument) out.arguments.push_back(*shebang.argument);
    return out;
  }
  if (!shebang.argument) return std::nullopt;
  std::optional<std::vector<std::string>> command = envCommand(*shebang.argument);
  if (!command) return std::nullopt;
  std::optional<std::string> program = lookUp(command->front(), pathVariable, cwd);
  if (!program) return std::nullopt;
  return ScriptInterpreter{*program, std::vector<std::string>(command->begin() + 1, command->end())};
}

}  // namespace zevolib
