/*
 * Decides whether archive names and symbolic links stay below a destination directory. Names and
 * single link targets are judged as text alone, while resolvesInside() walks the real tree and
 * reads its links through rootfd. These checks share split(), which keeps empty pieces, so each
 * caller drops "" and "." itself.
 */
#include "launcher/platform/update/path_containment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace zevo {

namespace {

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With <=, text that ends in a slash yields a last empty piece: "a/" gives "a" and "".
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    parts.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string joinComponents(const std::vector<std::string>& components, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count && i < components.size(); ++i) {
    if (i) path += '/';
    path += components[i];
  }
  return path;
}

std::optional<std::vector<std::string>> entryComponents(std::string_view name, std::string* why) {
  if (name.empty()) {
    *why = "the name is empty";
    return std::nullopt;
  }
  if (name.find('\0') != std::string_view::npos) {
    *why = "the name holds a NUL byte";
    return std::nullopt;
  }
  if (name.front() == '/') {
    *why = "the name is absolute";
    return std::nullopt;
  }
  std::vector<std::string> components;
  for (std::string& part : split(name)) {
    if (part == "..") {
      *why = "the name climbs out with \"..\"";
      return std::nullopt;
    }
    if (part.empty() || part == ".") continue;
    components.push_back(std::move(part));
  }
  // A name such as "./" passes with an empty list, meaning the destination itself; a caller that
  // needs a file must check for that.
  return components;
}

bool linkTargetStaysInside(const std::vector<std::string>& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // For the link a/b/l the depth starts at 2: "../../x" goes 1, 0, 1 and stays inside, while
  // "../../../x" needs a step up at 0 and is refused, whatever follows it.
  std::size_t depth = link.empty() ? 0 : link.size() - 1;  // the directory holding the link
  for (const std::string& part : split(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

bool resolvesInside(int rootfd, const std::vector<std::string>& path, std::string* why) {
  std::deque<std::string> todo(path.begin(), path.end());
  std::vector<std::string> done;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (done.empty()) {
        *why = "it leads above the destination";
        return false;
      }
      done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    const std::string here = joinComponents(done, done.size());
    struct stat st;
    if (::fstatat(rootfd, here.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      continue;
    // The limit also ends the walk when links point at each other in a circle.
    if (++links > kMaxLinks) {
      *why = "it goes through too many symbolic links";
      return false;
    }
    std::string target(4096, '\0');
    ssize_t n = ::readlinkat(rootfd, here.c_str(), target.data(), target.size());
    // A target that fills the buffer may have been cut short, so it is refused rather than judged
    // in part.
    if (n <= 0 || std::size_t(n) >= target.size()) {
      *why = "the symbolic link " + here + " cannot be read";
      return false;
    }
    target.resize(std::size_t(n));
    if (target.front() == '/') {
      *why = "it goes through " + here + ", which points to the absolute path " + target;
      return false;
    }
    // A relative target starts at the link's own directory, so the link's name goes and the target
    // is walked before the rest. With a/l -> ../b, the path a/l/c leaves "a" done and "..", "b",
    // "c" to do, which ends at b/c.
    done.pop_back();
    std::vector<std::string> parts = split(target);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  return true;
}

}  // namespace zevo
