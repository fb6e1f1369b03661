// A 256 MiB package from the stand-in update server on loopback: through the
// launcher's downloader (CurlFileDownloader: the package's partial file renamed
// into place, progress handed to a run loop, as every update download goes)
// beside `curl -o` of the same URL, then the package digest of each downloaded
// file (fileMd5Hex beside md5sum, the file just written and still in the page
// cache). The runs take turns, ours then curl's, 5 of each, and the best of each
// counts, so that a busy machine slows both alike; both write into the same
// scratch directory. Goals: the download at least 0.95 of curl's speed, the
// digest at least 0.9 of md5sum's.
//
// Usage: update_download_bench [receive buffer KiB (default: the downloader's)] [runs]

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/update/bench_support.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/file_md5.h"
#include "launcher/platform/posix_run_loop.h"
#include "tools/update-server/update_server.h"

namespace {

using namespace zevo::bench;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  ScratchDir dir;
  const std::size_t mib = 256;
  zevo::CurlFileDownloader::Options options;
  if (argc > 1) options.receiveBufferBytes = std::size_t(std::atol(argv[1])) << 10;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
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
  zevo::CurlFileDownloader downloader(loop, options);
  bool failed = false;
  std::int64_t progressCalls = 0;
  double ourDigest = 1e300, md5sum = 1e300;
  Times ourTimes, curlTimes;
  for (int i = 0; i < runs && !failed; ++i) {
    ::unlink(ourFile.c_str());
    auto start = Clock::now();
    bool ended = false;
    downloader.start(
        url, ourFile, [&](const zevo::DownloadProgress&) { ++progressCalls; },
        [&](const zevo::DownloadResult& r) {
          ended = true;
          if (!r.ok) {
            std::printf("download failed: %s\n", r.error.c_str());
            failed = true;
          }
        });
    loop.runUntil([&] { return ended; }, std::chrono::minutes(5));
    ourTimes.all.push_back(since(start));
    start = Clock::now();
    zevo::fileMd5Hex(ourFile);
    ourDigest = std::min(ourDigest, since(start));

    ::unlink(curlFile.c_str());
    start = Clock::now();
    if (runProgram({"curl", "-s", "-f", "-o", curlFile, url}) != 0) failed = true;
    curlTimes.all.push_back(since(start));
    start = Clock::now();
    runProgram({"md5sum", curlFile});
    md5sum = std::min(md5sum, since(start));
  }
  if (failed) return 1;
  const double ours = ourTimes.best(), curl = curlTimes.best();
  const double ourMedian = ourTimes.median(), curlMedian = curlTimes.median();
  if (zevo::fileMd5Hex(ourFile) != zevo::fileMd5Hex(packages + "/ZEVO-9.9.9.zip")) {
    std::printf("the downloaded package differs from the served one\n");
    return 1;
  }

  std::printf("Download of a %zu MiB package from 127.0.0.1 (best of %d, in turns; receive buffer %zu KiB):\n", mib,
              runs, options.receiveBufferBytes >> 10);
  std::printf("  CurlFileDownloader   %8.1f MiB/s  (%.3f s, %lld progress calls a run)\n", mibPerSecond(mib, ours), ours,
              static_cast<long long>(progressCalls / runs));
  std::printf("  curl -o              %8.1f MiB/s  (%.3f s)\n", mibPerSecond(mib, curl), curl);
  std::printf("  ratio                %8.2f        (goal >= 0.95; of the medians %.2f: %.3f s and %.3f s)\n",
              curl / ours, curlMedian / ourMedian, ourMedian, curlMedian);
  std::printf("Digest of the downloaded file (still in the page cache):\n");
  std::printf("  fileMd5Hex           %8.1f MiB/s  (%.3f s)\n", mibPerSecond(mib, ourDigest), ourDigest);
  std::printf("  md5sum               %8.1f MiB/s  (%.3f s)\n", mibPerSecond(mib, md5sum), md5sum);
  std::printf("  ratio                %8.2f        (goal >= 0.90)\n", md5sum / ourDigest);
  return 0;
}
