// A 256 MiB package from the stand-in update server on loopback, cut off half way
// (the server closes the connection after 128 MiB), then fetched again through
// the same directory by a new downloader, as after a restart of the launcher. The
// figure is the bytes the second transfer fetched, beside the bytes a download
// from scratch fetches (the whole package): goal, at most half of them. The
// times of the resumed transfer and of a whole one are given beside.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/update/bench_support.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/file_md5.h"
#include "launcher/platform/posix_run_loop.h"
#include "tools/update-server/update_server.h"

namespace {

using namespace zevo::bench;
using Clock = std::chrono::steady_clock;

struct Fetch {
  zevo::DownloadResult result;
  double seconds = 0;
};

Fetch fetch(zevo::PosixRunLoop& loop, const std::string& url, const std::string& path) {
  zevo::CurlFileDownloader downloader(loop);  // a new one each time: a restarted launcher
  Fetch f;
  bool ended = false;
  auto start = Clock::now();
  downloader.start(url, path, nullptr, [&](const zevo::DownloadResult& r) {
    ended = true;
    f.result = r;
  });
  loop.runUntil([&] { return ended; }, std::chrono::minutes(5));
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return f;
}

double mib(std::int64_t bytes) { return double(bytes) / double(kMiB); }

}  // namespace

int main() {
  ScratchDir dir;
  const std::size_t size = 256;
  const std::string packages = dir.file("packages");
  ::mkdir(packages.c_str(), 0700);
  writeRandomFile(packages + "/ZEVO-9.9.9.zip", size, 9);
  std::ofstream(dir.file("updates.manifest")) << "app version=9.9.9 package=ZEVO-9.9.9.zip installIn=0\n";
  zevo::tools::UpdateServerBehaviour cut;
  cut.cutAfterBytes = std::int64_t(size / 2 * kMiB);
  zevo::tools::UpdateServer server(dir.file("updates.manifest"), packages, cut);
  const std::string url = server.trickleURL() + "/ZEVO-9.9.9.zip";
  runProgram({"cat", packages + "/ZEVO-9.9.9.zip"});  // into the page cache

  zevo::PosixRunLoop loop;
  Fetch first = fetch(loop, url, dir.file("resumed.zip"));
  if (first.result.ok) {
    std::printf("the cut transfer did not fail\n");
    return 1;
  }
  server.setBehaviour({});
  Fetch resumed = fetch(loop, url, dir.file("resumed.zip"));
  Fetch whole = fetch(loop, url, dir.file("whole.zip"));
  if (!resumed.result.ok || !whole.result.ok) {
    std::printf("download failed: %s%s\n", resumed.result.error.c_str(), whole.result.error.c_str());
    return 1;
  }
  const auto served = zevo::fileMd5Hex(packages + "/ZEVO-9.9.9.zip");
  if (zevo::fileMd5Hex(dir.file("resumed.zip")) != served || zevo::fileMd5Hex(dir.file("whole.zip")) != served) {
    std::printf("a downloaded package differs from the served one\n");
    return 1;
  }

  std::printf("A %zu MiB package cut off after %.1f MiB (\"%s\"), then fetched by a new downloader:\n", size,
              mib(first.result.bytes), first.result.error.c_str());
  std::printf("  resumed   fetched %8.1f MiB  (kept %.1f MiB; %.3f s)\n", mib(resumed.result.bytes),
              mib(resumed.result.resumedBytes), resumed.seconds);
  std::printf("  baseline  fetched %8.1f MiB  (a download from scratch; %.3f s)\n", mib(whole.result.bytes),
              whole.seconds);
  std::printf("  ratio              %8.2f      (goal <= 0.50)\n",
              double(resumed.result.bytes) / double(whole.result.bytes));
  return 0;
}
