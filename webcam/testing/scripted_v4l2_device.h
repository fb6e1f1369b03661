#pragma once
// A V4L2 capture device that exists only in the tests: a V4l2Io (the capture
// layer's seam to the system) that answers open, close, ioctl, mmap, munmap and
// poll for one device node from a small script, so the V4L2 source, and the whole
// plug-in above it, run as they would against a camera.
//
// The script says what the device offers (formats, frame sizes, frame intervals as
// lists or ranges, row padding, what S_FMT answers, whether it has rate control),
// what its frames hold, and what happens while it streams: frames (good, flagged
// damaged, with a monotonic, zero, copied or unknown time stamp), gaps (a stall),
// an EAGAIN from DQBUF, an EINTR from the next poll and ioctl, a hook that runs
// while a frame is being taken, and unplugging (loud: the wait reports an error;
// silent: only the ioctls fail with ENODEV). Another program can be played too
// (EBUSY, or asking whether the claim on the buffers is free).
//
// Time: by default the device runs on a virtual clock that starts at
// config.startTime; a poll that would wait for the next frame advances it at once,
// so a 6-second stall takes no time. Past the end of the script nothing more comes
// and a poll waits in real time (for its time-out, or until another descriptor it
// watches, such as the source's wake-up, is ready); a silently unplugged device
// lets the virtual clock run by the poll's time-out instead. With config.realTime
// the device uses the monotonic clock and really waits, one frame per interval.
//
// Every descriptor the device hands out is a real (event) descriptor, so poll()
// passes the others it is given to the system. The device records what was asked
// of it (record()).
//
// Requires: the device outlives the sources made over it. Thread-safe: one
// source's thread and the test's threads may call it at once.

#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webcam/capture/v4l2_format_choice.h"
#include "webcam/capture/v4l2_ioctl.h"
#include "webcam/capture/v4l2_source.h"

namespace Vesto {
namespace testing {

// One frame size of one format, with the intervals it offers.
struct ScriptedMode {
  std::uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  int width = 640;
  int height = 480;
  capture::IntervalOffer intervals;  // kNone: the driver lists none
};

// The intervals of a list, for ScriptedMode.
capture::IntervalOffer listedIntervals(std::initializer_list<capture::Fraction> intervals);

using FrameBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
// The bytes of frame number n for the format in force.
using FrameContent = std::function<FrameBytes(const v4l2_pix_format& format, std::uint64_t n)>;

struct ScriptedDeviceConfig {
  std::string path = "/dev/video-scripted";
  std::string card = "Scripted Camera";
  std::string busInfo = "usb-scripted-1";
  std::vector<ScriptedMode> modes;
  int rowPadding = 0;  // bytes added at the end of every row (bytesperline)
  // Runs after S_FMT has picked the listed mode nearest the request and may change
  // the answer (a driver that gives another size); bytesperline and sizeimage are
  // worked out again afterwards.
  std::function<void(v4l2_pix_format&)> setFormat;
  bool timePerFrame = true;  // G_PARM reports V4L2_CAP_TIMEPERFRAME
  bool busy = false;         // another program streams: REQBUFS answers EBUSY
  // The frames' content; empty: bandsPicture rendered for the format (once).
  FrameContent content;
  bool realTime = false;
  double startTime = 1000.0;
};

struct ScriptStep {
  enum class Kind { kFrame, kGap, kEagain, kEintr, kUnplug, kSilentUnplug };
  enum class Stamp { kMonotonic, kZero, kCopy, kUnknown };
  Kind kind = Kind::kFrame;
  double seconds = 0;  // kGap
  bool damaged = false;  // kFrame: V4L2_BUF_FLAG_ERROR
  Stamp stamp = Stamp::kMonotonic;
  std::function<void()> onDequeue;  // kFrame: runs (unlocked) while DQBUF hands it over

  static ScriptStep frame() { return {}; }
  static ScriptStep stamped(Stamp stamp) {
    ScriptStep s;
    s.stamp = stamp;
    return s;
  }
  static ScriptStep damagedFrame() {
    ScriptStep s;
    s.damaged = true;
    return s;
  }
  static ScriptStep gap(double seconds) {
    ScriptStep s;
    s.kind = Kind::kGap;
    s.seconds = seconds;
    return s;
  }
  static ScriptStep of(Kind kind) {
    ScriptStep s;
    s.kind = kind;
    return s;
  }
};

class ScriptedV4l2Device : public capture::V4l2Io {
 public:
  struct Record {
    int opens = 0;
    int claims = 0;          // REQBUFS that gave buffers to an owner that had none
    int claimReleases = 0;   // REQBUFS 0 by the owner, which frees the device for others
    int streamOns = 0;
    int polls = 0;
    std::vector<int> pollTimeouts;  // milliseconds, as asked
    std::vector<capture::Fraction> requestedIntervals;  // S_PARM, as asked
    std::vector<v4l2_pix_format> requestedFormats;      // S_FMT, as asked
    v4l2_pix_format format{};                           // in force
    std::uint64_t framesTaken = 0;                      // DQBUF that handed out a frame
    int openFds = 0;
    int mappedBuffers = 0;
    double unpluggedAt = -1;  // device time of the unplugging, -1 while plugged in
  };

  explicit ScriptedV4l2Device(ScriptedDeviceConfig config);
  ~ScriptedV4l2Device() override;

  // Steps for while it streams, in order; may be called any time.
  void script(std::vector<ScriptStep> steps);
  void append(ScriptStep step);
  // `count` good frames.
  void appendFrames(int count);
  // Unplugs now (loud unless `silent`), from any thread.
  void unplug(bool silent = false);
  // Another program asks for the device's buffers: true when it would get them.
  bool anotherProgramCouldClaim();

  Record record();
  capture::CaptureDeviceInfo info() const;
  std::unique_ptr<capture::V4l2Source> makeSource();
  // For WebcamCaptureSource: "" and the device's identifier find it.
  std::function<std::unique_ptr<capture::CaptureSource>(const std::string&)> finder();

  // V4l2Io.
  int open(const char* path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override;
  double now() override;

 private:
  struct Buffer {
    std::vector<std::uint8_t> memory;
    bool queued = false;
    int maps = 0;
  };

  // All with mutex_ held.
  int fail(int err);
  bool isDeviceFd(int fd) const;
  double clock() const;
  double frameInterval() const;
  void settleSteps();  // applies gaps at the head
  // Whether the device fd is readable now; else when it may become so (or never).
  bool readable(double* readyAt);
  void fillFormat(v4l2_pix_format& f) const;
  FrameBytes contentFor(std::uint64_t n);
  void releaseBuffers();
  void kick();
  int doIoctl(int fd, unsigned long request, void* arg, std::function<void()>* hook);

  const ScriptedDeviceConfig config_;
  mutable std::mutex mutex_;
  double virtualNow_;
  std::deque<ScriptStep> steps_;
  double anchor_ = 0;  // the time the head step counts from: the last frame, or the start
  bool streaming_ = false;
  bool unplugged_ = false;
  bool silent_ = false;
  bool eintrPoll_ = false;
  bool eintrIoctl_ = false;
  int owner_ = -1;
  std::vector<Buffer> buffers_;
  std::deque<unsigned> queue_;
  v4l2_fract timePerFrame_{1, 30};
  v4l2_pix_format format_{};
  std::uint32_t sequence_ = 0;
  std::vector<int> fds_;
  int kickFd_ = -1;  // readable when something changed that a waiting poll should see
  FrameBytes cachedContent_;
  v4l2_pix_format cachedFor_{};
  Record record_;
};

}  // namespace testing
}  // namespace Vesto
