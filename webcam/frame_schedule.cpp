/*
 * Thins a camera's frames to a chosen rate by comparing each frame time with a due time.
 */
#include "webcam/frame_schedule.h"

namespace Vesto {

bool FrameSchedule::accept(double t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nextFrameTime_ == 0) {
    nextFrameTime_ = t;
    return true;
  }
  if (t <= nextFrameTime_ - 0.2 * frameInterval_) return false;  // too early
  // Steps from the due time, not from t, so jitter does not add up: with interval 0.1 and due 1.0,
  // a frame at 0.99 makes it 1.1.
  nextFrameTime_ += frameInterval_;
  if (t > nextFrameTime_) nextFrameTime_ = t + frameInterval_;  // after a stall
  return true;
}

void FrameSchedule::restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  nextFrameTime_ = 0;
}

void FrameSchedule::changeRate(double fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double interval = 1.0 / fps;
  // Keeps the previous slot and adds the new interval: due 10.1 at 0.1 becomes 10.5 at 0.5.
  if (nextFrameTime_ != 0) nextFrameTime_ = nextFrameTime_ - frameInterval_ + interval;
  frameInterval_ = interval;
}

double FrameSchedule::nextFrameTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextFrameTime_;
}

double FrameSchedule::frameInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameInterval_;
}

}  // namespace Vesto
