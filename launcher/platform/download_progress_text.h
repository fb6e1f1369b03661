#pragma once
// How far a download is, in words, for the progress windows of both front ends:
// the bytes done and their total, the rate, and the time left.
//
// Promises:
// - byteAmountText writes an amount in decimal units with one decimal: "512 bytes",
//   "12.4 kB", "12.4 MB", "1.2 GB"; timeLeftText a number of seconds as "8 s",
//   "3 min 20 s" or "1 h 5 min".
// - DownloadProgressMeter follows one transfer: add() takes the bytes in hand and
//   the expected total (-1: unknown) at a moment of the caller's clock. The rate
//   is measured over the last kWindow of samples, once they span kMinSpan; bytes
//   taken over from before the transfer (a resume) never count towards it. text()
//   gives "12.4 MB of 48.0 MB, 3.1 MB/s, 12 s left", without a known total
//   "12.4 MB, 3.1 MB/s", and before a rate is known just the bytes
//   ("12.4 MB of 48.0 MB"); empty before the first add(). Fewer bytes than the
//   last sample start the meter afresh (another transfer).
// Requires: one thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace zevo {

std::string byteAmountText(std::int64_t bytes);
std::string timeLeftText(std::int64_t seconds);

class DownloadProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{3000};
  static constexpr std::chrono::milliseconds kMinSpan{500};

  void reset() { samples_.clear(); }
  void add(Clock::time_point now, std::int64_t done, std::int64_t expected);
  // Bytes per second, once measured.
  std::optional<double> rate() const;
  std::string text() const;

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t done;
  };
  std::deque<Sample> samples_;
  std::int64_t expected_ = -1;
};

}  // namespace zevo
