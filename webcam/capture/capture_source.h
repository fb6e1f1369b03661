#pragma once
// The capture-source layer: what the plug-in's cameras need of the machine's
// cameras. V4L2 devices and synthetic test cameras both implement it.
//
// Promises:
// - enumerateCaptureDevices() lists every camera once, the default device first;
//   identifiers are stable for as long as the device stays plugged in.
// - A CaptureSource delivers frames only between start() and stop(), on a thread of
//   its own, one frame at a time; stop() returns only when no frame callback is
//   running or can still start, so the receiver may be destroyed right after it.
// - A CaptureFrame is valid only during the callback it is handed to.
// - Frame times are seconds on the machine's monotonic clock (CLOCK_MONOTONIC), the
//   same clock for every source.
//
// Requires of callers:
// - One thread (the plug-in's) drives a source: open, configure, start, stop, close.
//   Only the frame and event callbacks run on the source's thread.
// - configure() between open() and start(), and not while running.
// - stop() and the destructor must not be called from inside a callback (they wait
//   for the source's thread, which is the one running the callback).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vesto {
namespace capture {

struct CaptureDeviceInfo {
  std::string uniqueID;     // stable identifier (e.g. the device's bus path)
  std::string displayName;  // what a person would call it
};

// One frame as the source produced it. The size is the one configured; the pixel
// format is the source's own, converted by copyBGRA.
class CaptureFrame {
 public:
  virtual ~CaptureFrame() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The frame's capture time in seconds, or nothing when the source has none for it.
  virtual std::optional<double> timestamp() const = 0;
  // Writes the frame once into `dst` as packed 32-bit BGRA (width * 4 bytes a row,
  // width * 4 * height bytes in all; bytes B, G, R, A in memory), converting and
  // scaling on the way. False when `dstSize` is too small or the frame cannot be
  // decoded (then `dst` may hold a partial picture).
  virtual bool copyBGRA(std::uint8_t* dst, std::size_t dstSize) const = 0;

  // The number of bytes copyBGRA writes: width * 4 * height.
  std::size_t bgraByteCount() const {
    return static_cast<std::size_t>(width()) * 4u * static_cast<std::size_t>(height());
  }
};

using FrameCallback = std::function<void(const CaptureFrame&)>;

// What a source has to say besides frames.
struct SourceEvent {
  enum class Kind {
    kNote,          // about the format configure() settled on (on the calling thread)
    kStalled,       // running, but no frame for a while (on the source's thread)
    kResumed,       // frames come again after kStalled (on the source's thread)
    kFailed,        // delivery ended on its own; start() may be tried again
    kDisconnected,  // the device is gone: delivery ended for good
  };
  Kind kind;
  std::string text;  // says what happened, naming the device
};
// kFailed and kDisconnected come on the source's thread while it runs (no frame
// callback follows them), or on the calling thread from configure() or start()
// when those find the device gone. kDisconnected comes at most once per source.
using EventCallback = std::function<void(const SourceEvent&)>;

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;  // stops and closes

  virtual const CaptureDeviceInfo& info() const = 0;
  // Takes the device for exclusive use. On failure `error` says why (for example
  // that another program is using it).
  virtual bool open(std::string* error) = 0;
  virtual bool isOpen() const = 0;
  // Asks for frames of this size, no faster than `minFrameInterval` seconds apart.
  // Returns false with `error` set when the size cannot be delivered at all.
  // Configuring again with the size unchanged keeps the device's buffers (and
  // with them the claim on the device); only the rate is asked for anew.
  // `*hasRateControl` tells whether the source honours the interval itself; when it
  // does not, frames come at the source's own rate.
  virtual bool configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                         std::string* error) = 0;
  // Where the source's events go (see SourceEvent); optional (a source that has
  // nothing to report may ignore it). Set it before configure().
  virtual void setEventCallback(EventCallback callback) { (void)callback; }
  // Starts delivering frames to `callback`; true when running afterwards. On a
  // running source it does nothing (the first callback stays).
  virtual bool start(FrameCallback callback, std::string* error) = 0;
  // True between a successful start() and stop(), unless delivery ended on its own.
  virtual bool isRunning() const = 0;
  // Stops delivery; see the promise above. Harmless when not running.
  virtual void stop() = 0;
  // Stops, then gives the device up. Harmless when not open.
  virtual void close() = 0;
};

// All cameras of the machine: synthetic ones when VWEBCAM_SYNTHETIC_CAMERAS=N is
// set to a number (0 gives none), otherwise the V4L2 capture devices under /dev
// (VWEBCAM_V4L2_DIR names another directory). The default device comes first.
std::vector<CaptureDeviceInfo> enumerateCaptureDevices();
// A source for the device with exactly this identifier (nullptr when none has it),
// or for the default device when `uniqueID` is empty (nullptr without cameras).
// The source is not open yet.
std::unique_ptr<CaptureSource> createCaptureSource(const std::string& uniqueID);

}  // namespace capture
}  // namespace Vesto
