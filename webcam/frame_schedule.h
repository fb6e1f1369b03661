#pragma once
// FrameSchedule: the rate thinning of one camera. It holds the time the next
// frame is due (`nextFrameTime`, 0 for none yet) and the interval between
// frames (`frameInterval`, 1 / fps), and decides per frame time whether the
// frame goes through.
//
// Promises:
// - accept(t): with no due time yet, t becomes the due time and the frame goes
//   through. Otherwise a frame at or before (due - 0.2 x interval) is dropped;
//   any later one goes through and the due time advances by one interval, or,
//   when t is already past the advanced value, re-anchors at t + interval.
// - changeRate moves a pending due time by the change of interval.
// - Every operation may be called from any thread: the capture thread decides
//   while the VM thread restarts or changes the rate, under one small lock.
// Requires: fps given to the constructor and changeRate is finite and > 0 for
// the schedule to mean anything (the camera checks it).

#include <mutex>

namespace Vesto {

class FrameSchedule {
 public:
  explicit FrameSchedule(double fps) : frameInterval_(1.0 / fps) {}

  bool accept(double t);
  void restart();               // nextFrameTime = 0: the next two frames both go through
  void changeRate(double fps);  // new interval 1 / fps
  double nextFrameTime() const;
  double frameInterval() const;

 private:
  mutable std::mutex mutex_;
  double nextFrameTime_ = 0;
  double frameInterval_;
};

}  // namespace Vesto
