/*
 * Captures frames from one V4L2 device. open() claims the device with a single buffer, configure()
 * agrees on a format and maps the real buffers, and start() queues them and runs deliverFrames()
 * on its own thread, which hands each frame to the callback and then returns its buffer. stop()
 * wakes that thread through an eventfd and joins it. A delivery that ends by itself only clears
 * running_ and reports an event; its thread and stream remain until the next stop(), which
 * configure(), start() and close() call for that reason.
 */
#include "webcam/capture/v4l2_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "webcam/capture/frame_geometry.h"
#include "webcam/capture/v4l2_format_choice.h"

namespace Vesto {
namespace capture {
namespace {

// Several buffers let the driver fill one while the callback reads another. This is a request; the
// driver may grant another number.
constexpr unsigned kBufferCount = 4;

Fraction fractionOf(const v4l2_fract& f) { return {f.numerator, f.denominator}; }

// The list depends on the pixel format and size, so it is asked for each pair. If the very first
// call fails, the offer stays kNone, which fastestInterval() reports as 0, an unknown rate.
IntervalOffer intervalsFor(V4l2Io& io, int fd, std::uint32_t fourcc, int width, int height) {
  IntervalOffer offer;
  for (__u32 i = 0; i < 64; ++i) {
    v4l2_frmivalenum e{};
    e.index = i;
    e.pixel_format = fourcc;
    e.width = static_cast<__u32>(width);
    e.height = static_cast<__u32>(height);
    if (v4l2Ioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      offer.kind = IntervalOffer::Kind::kDiscrete;
      offer.discrete.push_back(fractionOf(e.discrete));
    } else {
      // A range is described whole by one entry, so there is nothing further to enumerate.
      offer.kind = e.type == V4L2_FRMIVAL_TYPE_STEPWISE ? IntervalOffer::Kind::kStepwise
                                                        : IntervalOffer::Kind::kContinuous;
      offer.rangeMin = fractionOf(e.stepwise.min);
      offer.rangeMax = fractionOf(e.stepwise.max);
      offer.rangeStep = fractionOf(e.stepwise.step);
      break;
    }
  }
  return offer;
}

// Lists every convertible format with each of its sizes. A size range is reduced to the one size
// nearest the request, so width and height shape the list itself and it cannot be reused for
// another request.
std::vector<FormatCandidate> candidatesOf(V4l2Io& io, int fd, int width, int height) {
  std::vector<FormatCandidate> out;
  for (__u32 i = 0; i < 256; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2Ioctl(io, fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    const auto format = fromV4l2FourCC(desc.pixelformat);
    // Skips only this format; later ones may still be convertible.
    if (!format) continue;
    auto add = [&](int w, int h) {
      out.push_back({desc.pixelformat, *format, w, h,
                     fastestInterval(intervalsFor(io, fd, desc.pixelformat, w, h))});
    };
    bool listed = false;
    for (__u32 j = 0; j < 256; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = desc.pixelformat;
      if (v4l2Ioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      listed = true;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        add(static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height));
      } else {
        const auto& s = size.stepwise;
        add(fitToRange(width, s.min_width, s.max_width, s.step_width),
            fitToRange(height, s.min_height, s.max_height, s.step_height));
        break;
      }
    }
    if (!listed) add(width, height);  // the driver will adjust it in S_FMT
  }
  return out;
}

}  // namespace

V4l2Source::V4l2Source(CaptureDeviceInfo info, std::string path, V4l2Io& io)
    : info_(std::move(info)), path_(std::move(path)), io_(io) {}

// The thread must be joined before the members it uses go away, and destroying a joinable
// std::thread would end the program.
V4l2Source::~V4l2Source() { close(); }

// An err of 0 means that no system error belongs to the message, so none is appended.
std::string V4l2Source::describe(const std::string& what, int err) const {
  std::string text = info_.displayName + " (" + path_ + "): " + what;
  if (err == EBUSY) return text + ": the device is in use by another program (" + std::strerror(err) + ")";
  if (err != 0) text += std::string(": ") + std::strerror(err);
  return text;
}

// Always returns false, so a caller can report and leave in one statement. ENODEV also counts as a
// disconnection and sends that event, whichever call ran into it.
bool V4l2Source::refuse(std::string* error, const std::string& what, int err) {
  const std::string text = describe(what, err);
  if (error) *error = text;
  if (err == ENODEV) disconnect(text);
  return false;
}

// Runs on the thread that found the news: the delivery thread while capturing, the caller's during
// configure(). The handler is optional.
void V4l2Source::emit(SourceEvent::Kind kind, const std::string& text) {
  if (events_) events_(SourceEvent{kind, text});
}

// Leaves gone_ alone, so unlike after a disconnection, configure() and start() may be tried again
// on the same descriptor.
void V4l2Source::fail(const std::string& reason) {
  running_.store(false);
  emit(SourceEvent::Kind::kFailed, reason);
}

void V4l2Source::disconnect(const std::string& reason) {
  running_.store(false);
  // The exchange lets only the first caller send the event, so one opening of the device reports
  // at most one disconnection.
  if (!gone_.exchange(true)) emit(SourceEvent::Kind::kDisconnected, reason);
}

bool V4l2Source::open(std::string* error) {
  if (fd_ >= 0) return true;
  // O_NONBLOCK makes taking a buffer answer EAGAIN instead of waiting, so the delivery thread
  // waits only in poll(), where stop() can wake it.
  const int fd = io_.open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = describe("cannot open", errno);
    return false;
  }
  v4l2_capability cap{};
  if (v4l2Ioctl(io_, fd, VIDIOC_QUERYCAP, &cap) != 0) {
    if (error) *error = describe("not a video device", errno);
    io_.close(fd);
    return false;
  }
  fd_ = fd;
  // Cleared only when a new descriptor is opened, so after a disconnection close() has to come
  // before open().
  gone_.store(false);
  // Claiming the buffer queue is what makes the use exclusive: V4L2 lets many
  // programs open a device, but only one own its buffers.
  if (!requestBuffers(1, error)) {
    io_.close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// Works on fd_, which must be open. The new entries of buffers_ have no mapping yet; mapBuffers()
// adds it.
bool V4l2Source::requestBuffers(unsigned count, std::string* error) {
  v4l2_requestbuffers req{};
  req.count = count;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (v4l2Ioctl(io_, fd_, VIDIOC_REQBUFS, &req) != 0) {
    const int err = errno;
    // EINVAL is how a driver says it does not support this kind of memory, so the message names
    // that instead of the system error.
    if (err == EINVAL) return refuse(error, "no memory-mapped streaming", 0);
    return refuse(error, "cannot get capture buffers", err);
  }
  // The driver has replaced count with the number it really granted, and that number sizes
  // buffers_.
  if (count > 0 && req.count == 0) return refuse(error, "the driver gave no capture buffers", 0);
  buffers_.assign(req.count, Buffer{});
  return true;
}

void V4l2Source::releaseBuffers() {
  // Unmapping comes first, because a driver may refuse to free buffers that are still mapped.
  // Entries without a mapping, such as the one from open(), are skipped.
  for (auto& b : buffers_)
    if (b.start) io_.munmap(b.start, b.length);
  buffers_.clear();
  if (fd_ >= 0) {
    v4l2_requestbuffers req{};
    // A count of zero frees the buffers, and with them the claim on the device, so a caller that
    // stays open must request some again.
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    v4l2Ioctl(io_, fd_, VIDIOC_REQBUFS, &req);
  }
}

// Returns whether the device itself will keep to the requested rate. It reads fourcc_ and layout_,
// so the format must have been set before. A false result is not an error for the callers; they
// pass it on as the lack of rate control.
bool V4l2Source::setFrameInterval(double minFrameInterval) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Read first, so that the write below changes the interval and leaves the driver's other
  // settings as they are.
  if (v4l2Ioctl(io_, fd_, VIDIOC_G_PARM, &parm) != 0) return false;
  if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return false;
  const auto listed = chooseInterval(intervalsFor(io_, fd_, fourcc_, layout_.width, layout_.height),
                                     minFrameInterval);
  // A driver that lists nothing gets the simplest fraction just above the request.
  const Fraction wanted = listed ? *listed : simplestFraction(minFrameInterval, minFrameInterval * 1.0015);
  parm.parm.capture.timeperframe.numerator = wanted.numerator;
  parm.parm.capture.timeperframe.denominator = wanted.denominator;
  if (v4l2Ioctl(io_, fd_, VIDIOC_S_PARM, &parm) != 0) return false;
  // The driver writes back the interval it really uses. With 0.0333 s asked, an answer of 1/30
  // passes, while 1/60 means frames will come faster than wanted.
  const double got = fractionOf(parm.parm.capture.timeperframe).seconds();
  return got > 0 && got >= minFrameInterval * 0.999;
}

bool V4l2Source::configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                           std::string* error) {
  if (hasRateControl) *hasRateControl = false;
  if (fd_ < 0) return refuse(error, "device not open", 0);
  if (gone_.load()) return refuse(error, "the device is disconnected", 0);
  if (running_.load()) return refuse(error, "cannot change the format while capturing", 0);
  stop();  // a delivery that ended on its own
  if (width <= 0 || height <= 0) return refuse(error, "invalid frame size", 0);
  // Compared with the size asked for last time, not with the size the driver chose, which may
  // differ.
  if (configured_ && width == outWidth_ && height == outHeight_) {
    // The same frames as before: keep the buffers, and with them the claim on the
    // device; only the rate may be new.
    if (minFrameInterval != minFrameInterval_) {
      rateControl_ = setFrameInterval(minFrameInterval);
      minFrameInterval_ = minFrameInterval;
    }
    if (hasRateControl) *hasRateControl = rateControl_;
    return true;
  }
  if (!negotiate(width, height, minFrameInterval, error)) {
    // Keep the device claimed, as open() left it, even when the new format failed.
    if (fd_ >= 0 && !gone_.load() && buffers_.empty()) requestBuffers(1, nullptr);
    return false;
  }
  if (hasRateControl) *hasRateControl = rateControl_;
  return true;
}

bool V4l2Source::negotiate(int width, int height, double minFrameInterval, std::string* error) {
  // Cleared up front, so that after a failure at any later step start() refuses to run.
  configured_ = false;
  releaseBuffers();  // the format can only change without buffers

  const auto candidates = candidatesOf(io_, fd_, width, height);
  const auto chosen = chooseFormat(candidates, width, height, minFrameInterval);
  if (!chosen) {
    // Enumeration treats every error as the end of the list, so an unplugged device looks like one
    // without formats; this query tells the two apart.
    if (deviceGone()) return refuse(error, "cannot list the formats", ENODEV);
    return refuse(error, "offers no format that can be converted", 0);
  }
  const FormatCandidate& c = candidates[*chosen];
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<__u32>(c.width);
  fmt.fmt.pix.height = static_cast<__u32>(c.height);
  fmt.fmt.pix.pixelformat = c.fourcc;
  // Asks for whole frames rather than interlaced fields.
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  if (v4l2Ioctl(io_, fd_, VIDIOC_S_FMT, &fmt) != 0)
    return refuse(error, "cannot set the format " + fourCCText(c.fourcc), errno);
  // The driver may change the size or even the pixel format and still report success, so its
  // answer is checked and everything below uses it instead of the request.
  const auto format = fromV4l2FourCC(fmt.fmt.pix.pixelformat);
  if (!format || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 ||
      fmt.fmt.pix.width > 16384 || fmt.fmt.pix.height > 16384)
    return refuse(error,
                  "the driver answered with the unusable format " + fourCCText(fmt.fmt.pix.pixelformat) +
                      " " + std::to_string(fmt.fmt.pix.width) + "x" + std::to_string(fmt.fmt.pix.height),
                  0);
  fourcc_ = fmt.fmt.pix.pixelformat;
  layout_.format = *format;
  layout_.width = static_cast<int>(fmt.fmt.pix.width);
  layout_.height = static_cast<int>(fmt.fmt.pix.height);
  // Compressed data has no rows of fixed length.
  layout_.bytesPerLine = *format == PixelFormat::kMJPEG ? 0 : static_cast<int>(fmt.fmt.pix.bytesperline);

  rateControl_ = setFrameInterval(minFrameInterval);
  minFrameInterval_ = minFrameInterval;

  if (!requestBuffers(kBufferCount, error) || !mapBuffers(error)) return false;
  outWidth_ = width;
  outHeight_ = height;
  // Set only now that the buffers are mapped, since start() relies on it.
  configured_ = true;
  // For example, 1280x960 frames for a 1280x720 request. This is only a note; the configuration
  // has succeeded.
  if (!sameAspect(layout_.width, layout_.height, width, height))
    emit(SourceEvent::Kind::kNote,
         describe("gives " + std::to_string(layout_.width) + "x" + std::to_string(layout_.height) + " " +
                      pixelFormatName(layout_.format) + " frames; their centre is used for " +
                      std::to_string(width) + "x" + std::to_string(height) + " without squashing",
                  0));
  return true;
}

// Maps every granted buffer or none: on a failure releaseBuffers() undoes the mappings made so far
// and frees the buffers, and configure() then claims the device anew.
bool V4l2Source::mapBuffers(std::string* error) {
  for (unsigned i = 0; i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (v4l2Ioctl(io_, fd_, VIDIOC_QUERYBUF, &buf) != 0) {
      // Saved at once, because the calls in releaseBuffers() can overwrite errno.
      const int err = errno;
      releaseBuffers();
      return refuse(error, "cannot query a capture buffer", err);
    }
    // The offset comes from the driver and serves to name the buffer; it is not a position in a
    // file.
    void* p = io_.mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (p == MAP_FAILED) {
      const int err = errno;
      releaseBuffers();
      return refuse(error, "cannot map a capture buffer", err);
    }
    buffers_[i] = {p, buf.length};
  }
  return true;
}

bool V4l2Source::start(FrameCallback callback, std::string* error) {
  // While capturing, the call succeeds and the callback already in use stays.
  if (running_.load()) return true;
  if (fd_ < 0 || !configured_) return refuse(error, fd_ < 0 ? "device not open" : "format not configured", 0);
  if (gone_.load()) return refuse(error, "the device is disconnected", 0);
  stop();  // joins a thread whose delivery ended on its own
  // The driver fills only buffers that are queued, so all of them are handed over before streaming
  // starts.
  for (unsigned i = 0; i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (v4l2Ioctl(io_, fd_, VIDIOC_QBUF, &buf) != 0) {
      const int err = errno;
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      v4l2Ioctl(io_, fd_, VIDIOC_STREAMOFF, &type);  // takes the queued buffers back
      return refuse(error, "cannot queue a capture buffer", err);
    }
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return refuse(error, "cannot make a wake-up descriptor", errno);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (v4l2Ioctl(io_, fd_, VIDIOC_STREAMON, &type) != 0) {
    const int err = errno;
    v4l2Ioctl(io_, fd_, VIDIOC_STREAMOFF, &type);
    ::close(wakeFd_);
    wakeFd_ = -1;
    return refuse(error, "cannot start streaming", err);
  }
  callback_ = std::move(callback);
  // Set before the thread exists: a delivery that fails at once clears it, and setting it
  // afterwards would overwrite that. The callback is stored earlier for the same reason.
  running_.store(true);
  thread_ = std::thread([this] { deliverFrames(); });
  return true;
}

namespace {

// A view of a driver buffer that copies nothing until copyBGRA(). It holds a reference to the
// layout and a pointer into the mapping, so it is valid only during the callback; afterwards the
// buffer goes back to the driver and is filled again.
class V4l2Frame : public CaptureFrame {
 public:
  V4l2Frame(const SourceLayout& layout, const std::uint8_t* data, std::size_t size, int width,
            int height, double time, ConversionScratch* scratch)
      : layout_(layout), data_(data), size_(size), width_(width), height_(height), time_(time),
        scratch_(scratch) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  std::optional<double> timestamp() const override { return time_; }
  bool copyBGRA(std::uint8_t* dst, std::size_t dstSize) const override {
    // Refuses a destination that is too small before a byte is written.
    if (dstSize < bgraByteCount()) return false;
    return convertToBGRA(layout_, data_, size_, dst, width_, height_, scratch_, nullptr);
  }

 private:
  const SourceLayout& layout_;
  const std::uint8_t* data_;
  std::size_t size_;
  int width_;
  int height_;
  double time_;
  ConversionScratch* scratch_;
};

// The driver's time stamp when it is one of the monotonic clock, else the time
// the buffer was taken from the driver.
double frameTime(const v4l2_buffer& buf, double dequeued) {
  const __u32 clock = buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK;
  const double stamp = static_cast<double>(buf.timestamp.tv_sec) + buf.timestamp.tv_usec * 1e-6;
  // A stamp of zero is taken as one the driver did not fill in.
  if (clock == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC && stamp > 0 && std::isfinite(stamp)) return stamp;
  return dequeued;
}

}  // namespace

// Asks a question that changes nothing. Any failure other than ENODEV counts as still present.
bool V4l2Source::deviceGone() {
  v4l2_capability cap{};
  return v4l2Ioctl(io_, fd_, VIDIOC_QUERYCAP, &cap) != 0 && errno == ENODEV;
}

void V4l2Source::deliverFrames() {
  // Starting from now, not from zero, gives a device that never sends a frame the full stall time
  // before it is reported.
  double lastFrame = io_.now();
  bool stalled = false;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // The timeout brings the loop round even without frames, so that a stall or a silent removal
    // is noticed.
    const int n = io_.poll(fds, 2, kWaitMilliseconds);
    if (n < 0) {
      if (errno == EINTR) continue;
      return disconnect(describe("waiting for frames failed", errno));
    }
    // Looked at before the device, so a stop wins over a frame that is ready.
    if (fds[1].revents) return;  // stop() asked
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      return disconnect(describe(deviceGone() ? "the device is gone" : "the device stopped delivering frames", 0));
    if (fds[0].revents & POLLIN) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (v4l2Ioctl(io_, fd_, VIDIOC_DQBUF, &buf) != 0) {
        const int err = errno;
        if (err == ENODEV) return disconnect(describe("cannot take a frame from the device", err));
        // EAGAIN means there was no buffer after all, and the loop simply waits again.
        if (err != EAGAIN) return fail(describe("cannot take a frame from the device", err));
      } else {
        // A buffer marked as damaged is not delivered and does not count as a frame, so a device
        // that sends nothing else is reported as stalled. It is still given back below.
        if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
          const double dequeued = io_.now();
          lastFrame = dequeued;
          if (stalled) {
            stalled = false;
            emit(SourceEvent::Kind::kResumed, describe("delivers frames again", 0));
          }
          const Buffer& b = buffers_[buf.index];
          // A byte count of zero or beyond the mapping is not believed, and the whole buffer is
          // used instead, so reading stays inside the mapping.
          const std::size_t used = buf.bytesused > 0 && buf.bytesused <= b.length ? buf.bytesused : b.length;
          const V4l2Frame frame(layout_, static_cast<const std::uint8_t*>(b.start), used, outWidth_,
                                outHeight_, frameTime(buf, dequeued), &scratch_);
          // Runs on this thread and keeps the buffer from the driver until it returns. It must not
          // call stop() or close(), which would make the thread join itself.
          callback_(frame);
        }
        // Without this the driver would run out of buffers to fill.
        if (v4l2Ioctl(io_, fd_, VIDIOC_QBUF, &buf) != 0) {
          const int err = errno;
          if (err == ENODEV) return disconnect(describe("cannot give a buffer back to the device", err));
          return fail(describe("cannot give a buffer back to the device", err));
        }
      }
    } else if (n == 0 && deviceGone()) {
      // Some devices vanish without an error from poll(), so each timeout asks whether the device
      // is still there.
      return disconnect(describe("the device is gone", ENODEV));
    }
    // The flag makes this one report per stall; the next good frame clears it and sends kResumed.
    // Capturing goes on meanwhile.
    if (!stalled && io_.now() - lastFrame >= kStallSeconds) {
      stalled = true;
      emit(SourceEvent::Kind::kStalled,
           describe("has delivered no frame for " + std::to_string(static_cast<int>(kStallSeconds)) + " seconds", 0));
    }
  }
}

void V4l2Source::stop() {
  // True also for a thread whose delivery ended by itself: it has returned but still has to be
  // joined.
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // An eventfd write only fails when the counter would overflow: it is set already.
    }
    thread_.join();
  }
  // An open wake-up descriptor marks a stream that was started. It is closed only after the join,
  // since the thread polls it, and a repeated stop() skips this part.
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2Ioctl(io_, fd_, VIDIOC_STREAMOFF, &type);  // also takes every buffer back
  }
  running_.store(false);
  // Dropped after the join, because the thread calls it until then.
  callback_ = nullptr;
}

void V4l2Source::close() {
  stop();
  if (fd_ < 0) return;
  // Needs the descriptor still open to hand the buffers back, and the thread already stopped,
  // since it reads from the mappings.
  releaseBuffers();
  io_.close(fd_);
  fd_ = -1;
  configured_ = false;
}

}  // namespace capture
}  // namespace Vesto
