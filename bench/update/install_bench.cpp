// Installing a 200 MiB update package of a few thousand files through the staged
// installer, beside Info-ZIP `unzip -o -q` of the same archive into an empty
// directory. A small driver, not Google Benchmark: each run takes seconds.
//
// Everything lives in a scratch directory made at run time (TMPDIR or /tmp):
// a tree of files (mostly incompressible bytes, some text) is zipped with
// Info-ZIP `zip`, then, in turns, three times each:
//   - baseline: `unzip -o -q package.zip -d <empty directory>`;
//   - ours: StagedPackageInstaller::install of the same archive (files unpacked on
//     4 threads, and again on 1) into a bundle's
//     Contents/Resources that already holds an older version of the same files
//     (an update), staging included: the hard-linked copy of the bundle, the
//     unpacking (every file written anew and renamed into place), the check, the
//     flush of the file system (syncfs) before the swap, the swap and the removal
//     of the old version.
// The best of each is compared as a speed ratio (goal: ours at least 0.8 of
// unzip's). unzip writes without flushing; the "unzip + sync" line shows what a
// flush costs it, and ours is broken down by step.
//
// Usage: update_install_bench [total MiB of files, default 232]

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/update/bench_support.h"
#include "launcher/platform/update/staged_package_installer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a program (no shell) in dir; its exit status.
int run(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// A tree of files: `count` files of 16-150 KiB in 3 levels of directories, 85%
// random bytes and 15% text; `salt` changes every byte (an older version).
std::uint64_t makeTree(const std::string& root, int count, std::uint64_t totalBytes, unsigned salt) {
  std::mt19937_64 random(42 + salt);
  std::uint64_t written = 0;
  const std::uint64_t average = totalBytes / std::uint64_t(count);
  std::uniform_int_distribution<std::uint64_t> size(average / 4, average * 7 / 4);
  const std::string text = "Object subclass: #ZevoRoom instanceVariableNames: 'members topic' category: 'ZEVO'\n";
  for (int i = 0; i < count; ++i) {
    std::string data(size(random), '\0');
    const std::size_t randomPart = data.size() * 85 / 100;
    for (std::size_t j = 0; j + 8 <= randomPart; j += 8) {
      const std::uint64_t r = random();
      std::memcpy(&data[j], &r, 8);
    }
    for (std::size_t j = randomPart; j < data.size(); ++j) data[j] = text[(j + salt) % text.size()];
    char name[64];
    std::snprintf(name, sizeof name, "/lib%02d/part%d/file%04d.bin", i % 24, (i / 24) % 5, i);
    writeFile(root + name, data);
    written += data.size();
  }
  return written;
}

struct Figures {
  double best = 1e9;
  std::vector<double> all;
  void add(double s) {
    all.push_back(s);
    best = std::min(best, s);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t totalMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 232;
  const int files = 3000;
  const zevo::bench::ScratchDir scratch;
  const std::string dir = scratch.path();
  const std::string archive = dir + "/package.zip";

  std::printf("Preparing %d files (%llu MiB) in %s ...\n", files, (unsigned long long)totalMiB, dir.c_str());
  const std::uint64_t bytes = makeTree(dir + "/new", files, totalMiB * zevo::bench::kMiB, 0);
  if (run({"zip", "-q", "-r", "-X", archive, "."}, dir + "/new") != 0) {
    std::fprintf(stderr, "zip failed (is Info-ZIP zip installed?)\n");
    return 1;
  }
  fs::remove_all(dir + "/new");
  const std::string bundle = dir + "/Apps/ZEVO.app";
  writeFile(bundle + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>example.bench.ZEVO</string>"
            "<key>CFBundleExecutable</key><string>ZEVO</string></dict></plist>\n");
  makeTree(bundle + "/Contents/Resources", files, totalMiB * zevo::bench::kMiB, 1);
  std::printf("Archive: %.1f MiB holding %.1f MiB in %d files\n\n", double(fs::file_size(archive)) / 1048576.0,
              double(bytes) / 1048576.0, files);

  zevo::PackageInstall request;
  request.archivePath = archive;
  request.bundlePath = bundle;
  request.unpackInto = "Contents/Resources";
  request.infoPlistStrings = {{"CFBundleShortVersionString", "ZEVO 2.0.0"}};

  Figures unzip, unzipSync, ours, oursOneThread;
  std::map<std::string, double> steps;  // of the best run of ours
  for (int round = 0; round < 3; ++round) {
    const std::string out = dir + "/unzip" + std::to_string(round);
    fs::create_directory(out);
    auto start = Clock::now();
    if (run({"unzip", "-o", "-q", archive, "-d", out}, dir) != 0) {
      std::fprintf(stderr, "unzip failed (is Info-ZIP unzip installed?)\n");
      return 1;
    }
    unzip.add(seconds(Clock::now() - start));
    int fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    syncfs(fd);
    close(fd);
    unzipSync.add(seconds(Clock::now() - start));
    fs::remove_all(out);

    for (unsigned threads : {4u, 1u}) {
      zevo::StagedPackageInstaller installer;
      std::map<std::string, double> at;
      request.unpackThreads = threads;
      start = Clock::now();
      installer.setCheckpointForTesting([&](const char* where) { at[where] = seconds(Clock::now() - start); });
      zevo::InstallResult result = installer.install(request);
      const double took = seconds(Clock::now() - start);
      if (!result.ok) {
        std::fprintf(stderr, "install failed: %s\n", result.error.c_str());
        return 1;
      }
      Figures& figures = threads == 1 ? oursOneThread : ours;
      if (threads != 1 && took < ours.best) steps = at;
      figures.add(took);
    }
    // The next round updates the bundle again (its files are now the new ones).
  }

  auto line = [&](const char* what, const Figures& f) {
    std::printf("%-44s best %6.3f s  %7.1f MiB/s   (runs:", what, f.best, double(bytes) / 1048576.0 / f.best);
    for (double s : f.all) std::printf(" %.3f", s);
    std::printf(")\n");
  };
  line("unzip -o -q into an empty directory", unzip);
  line("unzip -o -q, then syncfs", unzipSync);
  line("staged install (copy, unpack, syncfs, swap)", ours);
  line("the same, unpacking on one thread", oursOneThread);
  std::printf("\nSteps of the best staged install (seconds from its start):\n");
  std::vector<std::pair<double, std::string>> ordered;
  for (const auto& [name, t] : steps) ordered.emplace_back(t, name);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [t, name] : ordered) std::printf("  %7.3f  %s\n", t, name.c_str());
  std::printf("  %7.3f  done\n", ours.best);
  std::printf("\nSpeed of the staged install relative to unzip: %.2f (goal >= 0.80); relative to unzip + syncfs: %.2f\n"
              "On one unpacking thread: %.2f relative to unzip\n",
              unzip.best / ours.best, unzipSync.best / ours.best, unzip.best / oursOneThread.best);
  return 0;
}
