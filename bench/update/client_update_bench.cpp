// One client update on loopback, the way the launcher makes it, beside the same
// work done by `curl -o` and `unzip -o -q`: a 100 MiB package (a zip of the new
// image, made with Info-ZIP zip) from the stand-in update server.
//
//   ours:      the download through CurlFileDownloader, the package digest the
//              next check computes (fileMd5Hex), and the staged install of the
//              client package (clientPackageInstall: unpacked into a hard-linked
//              copy of the bundle, pruned, Info.plist set, flushed, swapped);
//   baseline:  curl -s -f -o of the same URL, then unzip -o -q into an empty
//              directory.
//
// The runs take turns, 3 of each; the best of each counts (medians beside).
// Goal: ours at most 1.2 times the baseline.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/update/bench_support.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/file_md5.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/update/package_installs.h"
#include "tools/update-server/update_server.h"

namespace {

namespace fs = std::filesystem;
using namespace zevo::bench;
using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
  ScratchDir dir;
  const std::size_t mib = 100;
  const int runs = 3;
  const std::string packages = dir.file("packages");
  fs::create_directories(dir.file("image"));
  writeRandomFile(dir.file("image/ZEVO-V9.9.9.image"), mib, 5);
  fs::create_directories(packages);
  if (runProgram({"zip", "-q", "-j", packages + "/ZEVO-9.9.9.zip", dir.file("image/ZEVO-V9.9.9.image")}) != 0) {
    std::printf("zip failed (is Info-ZIP zip installed? bash scripts/install-deps.sh)\n");
    return 1;
  }
  std::ofstream(dir.file("updates.manifest")) << "app version=9.9.9 package=ZEVO-9.9.9.zip installIn=0\n";
  zevo::tools::UpdateServer server(dir.file("updates.manifest"), packages);
  const std::string url = server.trickleURL() + "/ZEVO-9.9.9.zip";
  runProgram({"cat", packages + "/ZEVO-9.9.9.zip"});  // into the page cache

  const std::string bundle = dir.file("Apps/ZEVO.app");
  fs::create_directories(bundle + "/Contents/Resources");
  fs::create_directories(bundle + "/Contents/MacOS");
  std::ofstream(bundle + "/Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>example.bench.ZEVO</string>"
         "<key>CFBundleExecutable</key><string>ZEVO</string>"
         "<key>SqueakImageName</key><string>ZEVO-V9.9.8.image</string></dict></plist>\n";
  writeRandomFile(bundle + "/Contents/Resources/ZEVO-V9.9.8.image", mib, 4);
  fs::create_directories(dir.file("local"));

  zevo::PosixRunLoop loop;
  zevo::CurlFileDownloader downloader(loop);
  Times ours, baseline, download, digest, install;
  for (int round = 0; round < runs; ++round) {
    const std::string local = dir.file("local/ZEVO-9.9.9.zip");
    fs::remove(local);
    auto start = Clock::now();
    bool ended = false, ok = false;
    std::string error;
    downloader.start(url, local, nullptr, [&](const zevo::DownloadResult& r) {
      ended = true;
      ok = r.ok;
      error = r.error;
    });
    loop.runUntil([&] { return ended; }, std::chrono::minutes(5));
    download.all.push_back(since(start));
    auto step = Clock::now();
    std::optional<std::string> md5 = zevo::fileMd5Hex(local);
    digest.all.push_back(since(step));
    step = Clock::now();
    std::optional<zevo::PackageInstall> request = zevo::clientPackageInstall(local, bundle, "9.9.9", &error);
    zevo::StagedPackageInstaller installer;
    zevo::InstallResult result = request ? installer.install(*request) : zevo::InstallResult{};
    install.all.push_back(since(step));
    ours.all.push_back(since(start));
    if (!ok || !md5 || !result.ok) {
      std::printf("our update failed: %s%s\n", error.c_str(), result.error.c_str());
      return 1;
    }

    const std::string curlFile = dir.file("curl.zip"), out = dir.file("unzip");
    fs::remove(curlFile);
    fs::remove_all(out);
    fs::create_directories(out);
    start = Clock::now();
    if (runProgram({"curl", "-s", "-f", "-o", curlFile, url}) != 0 ||
        runProgram({"unzip", "-o", "-q", curlFile, "-d", out}) != 0) {
      std::printf("curl or unzip failed (bash scripts/install-deps.sh)\n");
      return 1;
    }
    baseline.all.push_back(since(start));
  }
  if (!fs::exists(bundle + "/Contents/Resources/ZEVO-V9.9.9.image")) {
    std::printf("the new image is not in the bundle\n");
    return 1;
  }

  std::printf("A client update of a %zu MiB package from 127.0.0.1 (best of %d, in turns; medians beside):\n", mib,
              runs);
  std::printf("  download + digest + staged install  %.3f s  (median %.3f s: %.3f + %.3f + %.3f)\n", ours.best(),
              ours.median(), download.median(), digest.median(), install.median());
  std::printf("  curl -o + unzip -o -q               %.3f s  (median %.3f s)\n", baseline.best(), baseline.median());
  std::printf("  ratio                               %.2f     (goal <= 1.20; of the medians %.2f)\n",
              ours.best() / baseline.best(), ours.median() / baseline.median());
  return 0;
}
