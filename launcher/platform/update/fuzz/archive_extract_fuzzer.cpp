// archive_extract_fuzzer: arbitrary bytes as a zip archive, unpacked by the real
// extractor into a private destination directory. After each input:
//   - nothing outside the destination has changed: a canary file (bytes and
//     modification time) and a directory beside it, no new name beside them or
//     in the two directories above, and the canary at the top;
//   - after a successful unpacking no temporary file is left, and every link in
//     the destination that resolves at all resolves inside it;
// otherwise the fuzzer aborts. The destination is then emptied for the next input.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "launcher/platform/update/archive_extractor.h"
#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/tree_removal.h"
#include "launcher/platform/update/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// root/canary, root/outer/inner/{canary, outside/file, dest/}: an escape of up
// to three levels lands where it is seen.
struct Place {
  std::string root, inner, dest, canary, outside;
  std::string canaryBytes;
  timespec canaryTime{};
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive_extract_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Made once and never destroyed, so that the clean-up at exit can still use it.
Place& place() {
  static Place* made = [] {
    Place* made = new Place;
    Place& p = *made;
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (shm ? std::string("/dev/shm") : std::string(tmp && *tmp ? tmp : "/tmp")) +
                          "/zevo-extract-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) fail("mkdtemp", pattern);
    p.root = pattern;
    p.inner = p.root + "/outer/inner";
    p.dest = p.inner + "/dest";
    p.canary = p.inner + "/canary";
    p.outside = p.inner + "/outside";
    std::ofstream(p.root + "/canary") << "canary bytes\n";
    fs::create_directories(p.dest);
    fs::create_directories(p.outside);
    std::ofstream(p.canary) << "canary bytes\n";
    std::ofstream(p.outside + "/file") << "outside\n";
    struct stat st;
    ::stat(p.canary.c_str(), &st);
    p.canaryBytes = slurp(p.canary);
    p.canaryTime = st.st_mtim;
    std::atexit([] { fs::remove_all(place().root); });
    return made;
  }();
  return *made;
}

void checkOutside(const Place& p) {
  struct stat st;
  if (::lstat(p.canary.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || slurp(p.canary) != p.canaryBytes ||
      st.st_mtim.tv_sec != p.canaryTime.tv_sec || st.st_mtim.tv_nsec != p.canaryTime.tv_nsec)
    fail("the canary changed", p.canary);
  auto names = [](const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  if (names(p.inner) != std::set<std::string>{"canary", "dest", "outside"} ||
      names(p.root + "/outer") != std::set<std::string>{"inner"} ||
      names(p.root) != std::set<std::string>{"canary", "outer"} || slurp(p.root + "/canary") != p.canaryBytes)
    fail("a new or changed name above the destination", p.root);
  std::set<std::string> outside;
  for (const auto& e : fs::directory_iterator(p.outside)) outside.insert(e.path().filename().string());
  if (outside != std::set<std::string>{"file"} || slurp(p.outside + "/file") != "outside\n")
    fail("the directory beside the destination changed", p.outside);
}

void checkInside(const Place& p) {
  const std::string dest = fs::canonical(p.dest).string();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p.dest, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".zevo-unpack-")) fail("a temporary file was left", it->path().string());
    if (!it->is_symlink(ec)) continue;
    std::error_code resolveError;
    const fs::path resolved = fs::canonical(it->path(), resolveError);
    if (resolveError) continue;  // dangling
    const std::string r = resolved.string();
    if (r != dest && !r.starts_with(dest + "/")) fail("a link resolves outside", it->path().string() + " -> " + r);
  }
}

void empty(const Place& p) {
  zevo::UniqueFd dest = zevo::openDirectory(AT_FDCWD, p.dest);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(p.dest)) names.insert(e.path().filename().string());
  std::string error;
  for (const std::string& n : names)
    if (!zevo::removeTree(dest.get(), n, nullptr, &error)) fail("could not empty the destination", error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Place& p = place();
  zevo::UniqueFd fd(::memfd_create("archive", MFD_CLOEXEC));
  if (!fd || !zevo::writeAll(fd.get(), data, size)) return 0;
  std::string error;
  std::unique_ptr<zevo::ZipArchive> archive = zevo::ZipArchive::fromFd(std::move(fd), &error);
  if (archive) {
    zevo::UniqueFd dest = zevo::openDirectory(AT_FDCWD, p.dest);
    zevo::ExtractOptions options;
    options.maxTotalBytes = 1 << 20;
    options.threads = size % 2 ? 2 : 1;
    zevo::ExtractResult result = zevo::extractArchive(*archive, dest.get(), options);
    checkOutside(p);
    if (result.ok) checkInside(p);
  }
  empty(p);
  return 0;
}
