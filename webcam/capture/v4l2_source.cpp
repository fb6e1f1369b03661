#include "webcam/capture/v4l2_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/capture/v4l2_format_choice.h"
#include "webcam/capture/v4l2_ioctl.h"

namespace Vesto {
namespace capture {
namespace {

constexpr unsigned kBufferCount = 4;

double seconds(const v4l2_fract& f) {
  return f.denominator == 0 ? 0.0 : static_cast<double>(f.numerator) / f.denominator;
}

v4l2_fract fraction(double secondsValue) {
  // Microsecond precision is finer than any driver's interval table.
  v4l2_fract f{};
  f.denominator = 1000000;
  f.numerator = static_cast<__u32>(std::lround(secondsValue * 1e6));
  if (f.numerator == 0) f.numerator = 1;
  return f;
}

IntervalOffer intervalsFor(int fd, std::uint32_t fourcc, int width, int height) {
  IntervalOffer offer;
  for (__u32 i = 0; i < 64; ++i) {
    v4l2_frmivalenum e{};
    e.index = i;
    e.pixel_format = fourcc;
    e.width = static_cast<__u32>(width);
    e.height = static_cast<__u32>(height);
    if (v4l2Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      offer.discrete.push_back(seconds(e.discrete));
    } else {
      offer.rangeMin = seconds(e.stepwise.min);
      offer.rangeMax = seconds(e.stepwise.max);
      break;
    }
  }
  return offer;
}

double fastestOf(const IntervalOffer& offer) {
  if (offer.discrete.empty()) return offer.rangeMin;
  double fastest = 0;
  for (double d : offer.discrete)
    if (d > 0 && (fastest == 0 || d < fastest)) fastest = d;
  return fastest;
}

std::vector<FormatCandidate> candidatesOf(int fd, int width, int height) {
  std::vector<FormatCandidate> out;
  for (__u32 i = 0; i < 256; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2Ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    const auto format = fromV4l2FourCC(desc.pixelformat);
    if (!format) continue;
    auto add = [&](int w, int h) {
      out.push_back({desc.pixelformat, *format, w, h,
                     fastestOf(intervalsFor(fd, desc.pixelformat, w, h))});
    };
    bool listed = false;
    for (__u32 j = 0; j < 256; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = desc.pixelformat;
      if (v4l2Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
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

V4l2Source::V4l2Source(CaptureDeviceInfo info, std::string path)
    : info_(std::move(info)), path_(std::move(path)) {}

V4l2Source::~V4l2Source() { close(); }

std::string V4l2Source::describe(const std::string& what, int err) const {
  std::string text = info_.displayName + " (" + path_ + "): " + what;
  if (err == EBUSY) return text + ": the device is in use by another program (" + std::strerror(err) + ")";
  if (err != 0) text += std::string(": ") + std::strerror(err);
  return text;
}

bool V4l2Source::open(std::string* error) {
  if (fd_ >= 0) return true;
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = describe("cannot open", errno);
    return false;
  }
  v4l2_capability cap{};
  if (v4l2Ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
    if (error) *error = describe("not a video device", errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Claiming the buffer queue is what makes the use exclusive: V4L2 lets many
  // programs open a device, but only one own its buffers.
  if (!requestBuffers(1, error)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool V4l2Source::requestBuffers(unsigned count, std::string* error) {
  v4l2_requestbuffers req{};
  req.count = count;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (v4l2Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) {
    if (error)
      *error = errno == EINVAL ? describe("no memory-mapped streaming", 0)
                               : describe("cannot get capture buffers", errno);
    return false;
  }
  if (count > 0 && req.count == 0) {
    if (error) *error = describe("the driver gave no capture buffers", 0);
    return false;
  }
  buffers_.assign(req.count, Buffer{});
  return true;
}

void V4l2Source::releaseBuffers() {
  for (auto& b : buffers_)
    if (b.start) ::munmap(b.start, b.length);
  buffers_.clear();
  if (fd_ >= 0) {
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    v4l2Ioctl(fd_, VIDIOC_REQBUFS, &req);
  }
}

bool V4l2Source::setFrameInterval(std::uint32_t fourcc, int width, int height,
                                  double minFrameInterval) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (v4l2Ioctl(fd_, VIDIOC_G_PARM, &parm) != 0) return false;
  if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return false;
  const auto wanted = chooseInterval(intervalsFor(fd_, fourcc, width, height), minFrameInterval);
  parm.parm.capture.timeperframe = fraction(wanted.value_or(minFrameInterval));
  if (v4l2Ioctl(fd_, VIDIOC_S_PARM, &parm) != 0) return false;
  const double got = seconds(parm.parm.capture.timeperframe);
  return got > 0 && got >= minFrameInterval * 0.999;
}

bool V4l2Source::configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                           std::string* error) {
  if (hasRateControl) *hasRateControl = false;
  if (!negotiate(width, height, minFrameInterval, hasRateControl, error)) {
    // Keep the device claimed, as open() left it, even when the new format failed.
    if (fd_ >= 0 && !running_.load() && buffers_.empty()) requestBuffers(1, nullptr);
    return false;
  }
  return true;
}

bool V4l2Source::negotiate(int width, int height, double minFrameInterval, bool* hasRateControl,
                           std::string* error) {
  if (hasRateControl) *hasRateControl = false;
  if (fd_ < 0) {
    if (error) *error = describe("device not open", 0);
    return false;
  }
  if (running_.load()) {
    if (error) *error = describe("cannot change the format while capturing", 0);
    return false;
  }
  stop();  // a delivery that ended on its own
  if (width <= 0 || height <= 0) {
    if (error) *error = describe("invalid frame size", 0);
    return false;
  }
  configured_ = false;
  releaseBuffers();  // the format can only change without buffers

  const auto candidates = candidatesOf(fd_, width, height);
  const auto chosen = chooseFormat(candidates, width, height, minFrameInterval);
  if (!chosen) {
    if (error) *error = describe("offers no format that can be converted", 0);
    return false;
  }
  const FormatCandidate& c = candidates[*chosen];
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<__u32>(c.width);
  fmt.fmt.pix.height = static_cast<__u32>(c.height);
  fmt.fmt.pix.pixelformat = c.fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  if (v4l2Ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) {
    if (error) *error = describe("cannot set the format " + fourCCText(c.fourcc), errno);
    return false;
  }
  const auto format = fromV4l2FourCC(fmt.fmt.pix.pixelformat);
  if (!format || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 ||
      fmt.fmt.pix.width > 16384 || fmt.fmt.pix.height > 16384) {
    if (error)
      *error = describe("the driver answered with the unusable format " +
                            fourCCText(fmt.fmt.pix.pixelformat) + " " +
                            std::to_string(fmt.fmt.pix.width) + "x" +
                            std::to_string(fmt.fmt.pix.height),
                        0);
    return false;
  }
  layout_.format = *format;
  layout_.width = static_cast<int>(fmt.fmt.pix.width);
  layout_.height = static_cast<int>(fmt.fmt.pix.height);
  layout_.bytesPerLine = *format == PixelFormat::kMJPEG ? 0 : static_cast<int>(fmt.fmt.pix.bytesperline);

  const bool rate = setFrameInterval(fmt.fmt.pix.pixelformat, layout_.width, layout_.height,
                                     minFrameInterval);

  if (!requestBuffers(kBufferCount, error)) return false;
  for (unsigned i = 0; i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (v4l2Ioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) {
      if (error) *error = describe("cannot query a capture buffer", errno);
      releaseBuffers();
      return false;
    }
    void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (p == MAP_FAILED) {
      if (error) *error = describe("cannot map a capture buffer", errno);
      releaseBuffers();
      return false;
    }
    buffers_[i] = {p, buf.length};
  }
  outWidth_ = width;
  outHeight_ = height;
  if (layout_.width != width || layout_.height != height || layout_.format == PixelFormat::kMJPEG)
    scratch_.picture.reserve(static_cast<std::size_t>(layout_.width) * 4 * layout_.height);
  configured_ = true;
  if (hasRateControl) *hasRateControl = rate;
  return true;
}

bool V4l2Source::start(FrameCallback callback, std::string* error) {
  if (running_.load()) return true;
  if (fd_ < 0 || !configured_) {
    if (error) *error = describe(fd_ < 0 ? "device not open" : "format not configured", 0);
    return false;
  }
  stop();  // joins a thread whose delivery ended on its own
  for (unsigned i = 0; i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (v4l2Ioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
      if (error) *error = describe("cannot queue a capture buffer", errno);
      return false;
    }
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    if (error) *error = describe("cannot make a wake-up descriptor", errno);
    return false;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (v4l2Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
    if (error) *error = describe("cannot start streaming", errno);
    v4l2Ioctl(fd_, VIDIOC_STREAMOFF, &type);  // takes the queued buffers back
    ::close(wakeFd_);
    wakeFd_ = -1;
    return false;
  }
  callback_ = std::move(callback);
  running_.store(true);
  thread_ = std::thread([this] { deliverFrames(); });
  return true;
}

void V4l2Source::fail(const std::string& reason) {
  running_.store(false);
  if (failure_) failure_(reason);
}

namespace {

class V4l2Frame : public CaptureFrame {
 public:
  V4l2Frame(const SourceLayout& layout, const std::uint8_t* data, std::size_t size, int width,
            int height, std::optional<double> time, ConversionScratch* scratch)
      : layout_(layout), data_(data), size_(size), width_(width), height_(height), time_(time),
        scratch_(scratch) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  std::optional<double> timestamp() const override { return time_; }
  bool copyBGRA(std::uint8_t* dst, std::size_t dstSize) const override {
    if (dstSize < bgraByteCount()) return false;
    return convertToBGRA(layout_, data_, size_, dst, width_, height_, scratch_, nullptr);
  }

 private:
  const SourceLayout& layout_;
  const std::uint8_t* data_;
  std::size_t size_;
  int width_;
  int height_;
  std::optional<double> time_;
  ConversionScratch* scratch_;
};

}  // namespace

void V4l2Source::deliverFrames() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(describe("waiting for frames failed", errno));
    }
    if (fds[1].revents) return;  // stop() asked
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      return fail(describe("the device stopped delivering frames", 0));
    if (!(fds[0].revents & POLLIN)) continue;

    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (v4l2Ioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
      if (errno == EAGAIN) continue;
      return fail(describe("cannot take a frame from the device", errno));
    }
    if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
      std::optional<double> time;
      const __u32 clock = buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK;
      if (clock == V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN)
        time = monotonicSeconds();
      else if (buf.timestamp.tv_sec != 0 || buf.timestamp.tv_usec != 0)
        time = static_cast<double>(buf.timestamp.tv_sec) + buf.timestamp.tv_usec * 1e-6;
      const Buffer& b = buffers_[buf.index];
      const std::size_t used = buf.bytesused > 0 && buf.bytesused <= b.length ? buf.bytesused : b.length;
      const V4l2Frame frame(layout_, static_cast<const std::uint8_t*>(b.start), used, outWidth_,
                            outHeight_, time, &scratch_);
      callback_(frame);
    }
    if (v4l2Ioctl(fd_, VIDIOC_QBUF, &buf) != 0)
      return fail(describe("cannot give a buffer back to the device", errno));
  }
}

void V4l2Source::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // An eventfd write only fails when the counter would overflow: it is set already.
    }
    thread_.join();
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2Ioctl(fd_, VIDIOC_STREAMOFF, &type);  // also takes every buffer back
  }
  running_.store(false);
  callback_ = nullptr;
}

void V4l2Source::close() {
  stop();
  if (fd_ < 0) return;
  releaseBuffers();
  ::close(fd_);
  fd_ = -1;
  configured_ = false;
}

}  // namespace capture
}  // namespace Vesto
