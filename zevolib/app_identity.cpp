#include "zevolib/app_identity.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "zevolib/bundle.h"
#include "zevolib/process_info.h"

namespace zevolib {
namespace {

// The script's path is looked for among the first words of a command line: the
// interpreter, the words of the "#!" line (one, or a few after "env -S"), the script.
constexpr size_t kMaxScriptWord = 8;

}  // namespace

const ApplicationMatcher::Bundle& ApplicationMatcher::bundle(const std::string& path) {
  auto it = bundles_.find(path);
  if (it != bundles_.end()) return it->second;
  Bundle b;
  if (std::optional<BundleInfo> info = readBundleInfo(path)) {
    b.identifier = info->identifier;
    if (!info->executable.empty()) {
      const std::string program = path + "/Contents/MacOS/" + info->executable;
      char buffer[PATH_MAX];
      // A program that is gone keeps its place: a client still running from it
      // ran from there.
      b.mainExecutable = realpath(program.c_str(), buffer) ? std::string(buffer) : program;
      b.shebang = readShebang(b.mainExecutable);
    }
  }
  return bundles_.emplace(path, std::move(b)).first->second;
}

bool ApplicationMatcher::runsScript(const std::string& procDir, const std::string& executable,
                                    const std::vector<std::string>& words, size_t scriptWord,
                                    const Shebang& shebang) {
  std::optional<ScriptInterpreter> interpreter =
      scriptInterpreter(shebang, processEnvironmentValue(procDir, "PATH"), processCwd(procDir));
  if (!interpreter || interpreter->program != executable) return false;
  if (scriptWord == 1) return true;
  const std::vector<std::string>& args = interpreter->arguments;
  return scriptWord == 1 + args.size() && std::equal(args.begin(), args.end(), words.begin() + 1);
}

std::optional<ApplicationOf> ApplicationMatcher::applicationOf(const std::string& procDir) {
  std::optional<std::string> executable = processExecutable(procDir);
  if (!executable) return std::nullopt;

  for (const std::string& path : enclosingBundles(*executable)) {
    const Bundle& b = bundle(path);
    if (!b.identifier.empty() && b.mainExecutable == *executable) return ApplicationOf{path, b.identifier};
  }

  const std::vector<std::string> words = processWords(procDir, kMaxScriptWord + 1);
  for (size_t i = 1; i < words.size(); ++i) {
    std::optional<std::string> file = resolveForProcess(procDir, words[i]);
    if (!file) continue;
    for (const std::string& path : enclosingBundles(*file)) {
      const Bundle& b = bundle(path);
      if (b.identifier.empty() || !b.shebang || b.mainExecutable != *file) continue;
      if (runsScript(procDir, *executable, words, i, *b.shebang)) return ApplicationOf{path, b.identifier};
    }
  }
  return std::nullopt;
}

}  // namespace zevolib
