// A 256 MiB package from the stand-in update server on loopback: through the
// launcher's downloader (CurlFileDownloader: a temporary file renamed into place,
// progress handed to a run loop, as every update download goes) beside `curl -o`
// of the same URL. Best of 3 runs each, the package in the server's page cache,
// both written into the same scratch directory. Goal: at least 0.9 of curl's speed.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/update/bench_support.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/posix_run_loop.h"
#include "tools/update-server/update_server.h"

namespace {

using namespace zevo::bench;

}  // namespace

int main() {
  ScratchDir dir;
  const std::size_t mib = 256;
  std::string packages = dir.file("packages");
  ::mkdir(packages.c_str(), 0700);
  writeRandomFile(packages + "/ZEVO-9.9.9.zip", mib, 9);
  std::ofstream(dir.file("updates.manifest")) << "app version=9.9.9 package=ZEVO-9.9.9.zip installIn=0\n";
  zevo::tools::UpdateServer server(dir.file("updates.manifest"), packages);
  const std::string url = server.trickleURL() + "/ZEVO-9.9.9.zip";
  const std::string ourFile = dir.file("ours.zip"), curlFile = dir.file("curl.zip");

  if (runProgram({"curl", "--version"}) != 0) {
    std::printf("curl is not installed: bash scripts/install-deps.sh\n");
    return 1;
  }
  runProgram({"cat", packages + "/ZEVO-9.9.9.zip"});  // into the page cache

  zevo::PosixRunLoop loop;
  zevo::CurlFileDownloader downloader(loop);
  bool failed = false;
  double ours = bestOf(3, [&] {
    ::unlink(ourFile.c_str());
    bool ended = false;
    downloader.start(url, ourFile, nullptr, [&](const zevo::DownloadResult& r) {
      ended = true;
      if (!r.ok) {
        std::printf("download failed: %s\n", r.error.c_str());
        failed = true;
      }
    });
    loop.runUntil([&] { return ended; }, std::chrono::minutes(5));
  });
  double curl = bestOf(3, [&] {
    ::unlink(curlFile.c_str());
    if (runProgram({"curl", "-s", "-f", "-o", curlFile, url}) != 0) failed = true;
  });
  if (failed) return 1;

  std::printf("Download of a %zu MiB package from 127.0.0.1 (best of 3):\n", mib);
  std::printf("  CurlFileDownloader   %8.1f MiB/s  (%.3f s)\n", mibPerSecond(mib, ours), ours);
  std::printf("  curl -o              %8.1f MiB/s  (%.3f s)\n", mibPerSecond(mib, curl), curl);
  std::printf("  ratio                %8.2f        (goal >= 0.90)\n", curl / ours);
  return 0;
}
