#pragma once
// What /proc tells of one process (procDir is "/proc/<pid>" or "/proc/self").
// A process can end at any moment: every read may find nothing, and callers
// treat nothing as "not this process".

#include <optional>
#include <string>
#include <vector>

namespace zevolib {

// The path of the program the process runs, as the kernel resolved it when the
// process started. When that file has since been deleted or replaced, the
// kernel's " (deleted)" mark is removed, so the path is where the program was.
// Nothing for a process that is gone, a zombie or a kernel thread.
std::optional<std::string> processExecutable(const std::string& procDir);

// The first `max` words of the process's command line. A program that has just
// been started shows an empty command line for a moment (the kernel lets the
// starting process go on before it has put the new one's arguments in place), so
// an empty one of a process that runs a program is read again, for at most a few
// milliseconds.
std::vector<std::string> processWords(const std::string& procDir, size_t max);

// The value of `name` in the environment the process was started with.
std::optional<std::string> processEnvironmentValue(const std::string& procDir, const std::string& name);

// The directory that relative paths of the process are taken from (its current
// working directory, as a path that the file functions follow).
std::string processCwd(const std::string& procDir);

// `path` resolved (symbolic links followed, relative to the process's current
// working directory), or nothing when there is no such file.
std::optional<std::string> resolveForProcess(const std::string& procDir, const std::string& path);

}  // namespace zevolib
