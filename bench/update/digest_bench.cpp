// The package digest (fileMd5Hex, streamed through OpenSSL EVP in fixed chunks)
// beside `md5sum` of the same file, both reading from a warm page cache:
//
// - speed on a 256 MiB file, best of 5 runs each; goal: at least 0.9 of md5sum's;
// - resident memory: the peak resident size while a 64 MiB and a 256 MiB file are
//   digested, above the size before; it must stay flat in the file size (at most
//   one chunk of kMd5ChunkBytes, 0 when the allocator reuses memory it already
//   holds), beside the same measure for the 64 MiB file read whole into memory.

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/update/bench_support.h"
#include "launcher/platform/file_md5.h"

namespace {

using namespace zevo::bench;

long statusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// The peak resident growth (KiB) while `work` runs; -1 when the peak cannot be reset.
long residentGrowthKib(const std::function<void()>& work) {
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5" << std::flush;  // resets VmHWM to the current resident size
  if (!reset) return -1;
  long before = statusKib("VmRSS:");
  work();
  return statusKib("VmHWM:") - before;
}

std::string md5sumOf(const ScratchDir& dir, const std::string& path) {
  std::string out = dir.file("md5sum.out");
  if (runProgram({"md5sum", path}, out) != 0) return "(md5sum failed)";
  std::ifstream in(out);
  std::string digest;
  in >> digest;
  return digest;
}

}  // namespace

int main() {
  ScratchDir dir;
  const std::size_t small = 64, large = 256;
  writeRandomFile(dir.file("small.zip"), small, 64);
  writeRandomFile(dir.file("large.zip"), large, 256);

  for (auto [name, mib] : {std::pair{"small.zip", small}, std::pair{"large.zip", large}}) {
    std::string expected = md5sumOf(dir, dir.file(name));  // also warms the page cache
    std::string ours = zevo::fileMd5Hex(dir.file(name)).value_or("(none)");
    if (ours != expected) {
      std::printf("digest mismatch on %zu MiB: fileMd5Hex %s, md5sum %s\n", mib, ours.c_str(), expected.c_str());
      return 1;
    }
  }

  const std::string path = dir.file("large.zip");
  double ours = bestOf(5, [&] { zevo::fileMd5Hex(path); });
  double baseline = bestOf(5, [&] { runProgram({"md5sum", path}); });
  std::printf("MD5 of a %zu MiB file (best of 5, warm cache):\n", large);
  std::printf("  fileMd5Hex  %8.1f MiB/s  (%.3f s)\n", mibPerSecond(large, ours), ours);
  std::printf("  md5sum      %8.1f MiB/s  (%.3f s)\n", mibPerSecond(large, baseline), baseline);
  std::printf("  ratio       %8.2f        (goal >= 0.90)\n", baseline / ours);

  long growthSmall = residentGrowthKib([&] { zevo::fileMd5Hex(dir.file("small.zip")); });
  long growthLarge = residentGrowthKib([&] { zevo::fileMd5Hex(dir.file("large.zip")); });
  long growthWhole = residentGrowthKib([&] {  // what the measure shows for a file read into memory
    std::ifstream in(dir.file("small.zip"), std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), {});
    std::printf("%s", whole.empty() ? "(empty)" : "");
  });
  std::printf("Peak resident growth while digesting (chunk %zu KiB):\n", zevo::kMd5ChunkBytes >> 10);
  if (growthSmall < 0 || growthLarge < 0) {
    std::printf("  (cannot reset the peak through /proc/self/clear_refs here)\n");
  } else {
    std::printf("  %3zu MiB file  %6ld KiB\n", small, growthSmall);
    std::printf("  %3zu MiB file  %6ld KiB  (goal: flat, the same as for %zu MiB)\n", large, growthLarge, small);
    std::printf("  for contrast, the %zu MiB file read whole into memory: %ld KiB\n", small, growthWhole);
  }
  return 0;
}
