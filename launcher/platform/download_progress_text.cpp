/*
 * Turns byte counts and seconds into short phrases, and works out a download rate from a sliding
 * queue of timed samples. add() prunes the queue, rate() compares its oldest sample with its
 * newest, and text() joins the parts, leaving out those not known yet.
 */
#include "launcher/platform/download_progress_text.h"

#include <cmath>
#include <cstdio>

namespace zevo {

std::string byteAmountText(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes < 0 ? 0 : bytes) + " bytes";
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = double(bytes) / 1000;
  int unit = 0;
  // 999.95 kB would print as "1000.0 kB": it is 1.0 MB.
  while (value >= 999.95 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string timeLeftText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    std::int64_t s = seconds % 60;
    return std::to_string(seconds / 60) + " min" + (s ? " " + std::to_string(s) + " s" : "");
  }
  // Seconds are dropped from one hour up: 3959 leaves 359 after the hour, and 359 / 60 gives "1 h
  // 5 min".
  std::int64_t m = seconds % 3600 / 60;
  return std::to_string(seconds / 3600) + " h" + (m ? " " + std::to_string(m) + " min" : "");
}

void DownloadProgressMeter::add(Clock::time_point now, std::int64_t done, std::int64_t expected) {
  // Without this a smaller count would make the rate negative.
  if (!samples_.empty() && done < samples_.back().done) samples_.clear();
  expected_ = expected;
  samples_.push_back({now, done});
  // Keep one sample at or before the window's start, so the rate spans it all.
  while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<double> DownloadProgressMeter::rate() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  std::chrono::duration<double> span = last.at - first.at;
  // Also keeps a zero span, from samples at the same instant, out of the division.
  if (last.at - first.at < kMinSpan) return std::nullopt;
  return double(last.done - first.done) / span.count();
}

std::string DownloadProgressMeter::text() const {
  if (samples_.empty()) return {};
  const std::int64_t done = samples_.back().done;
  std::string text = byteAmountText(done);
  if (expected_ >= 0) text += " of " + byteAmountText(expected_);
  std::optional<double> r = rate();
  if (!r) return text;
  text += ", " + byteAmountText(std::int64_t(std::llround(*r))) + "/s";
  // A zero rate would divide by zero. With 32,900,000 bytes left at 3,100,000 a second, 10.6
  // rounds up to "11 s left".
  if (expected_ >= 0 && *r > 0 && done <= expected_)
    text += ", " + timeLeftText(std::int64_t(std::ceil(double(expected_ - done) / *r))) + " left";
  return text;
}

}  // namespace zevo
