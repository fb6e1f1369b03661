/*
 * Plays a V4L2 capture driver in memory: open, ioctl, mmap and poll are answered from a
 * configuration and a queue of scripted steps. A client sets the format, requests and queues
 * buffers and starts the stream; poll() and VIDIOC_DQBUF then both judge the step at the head of
 * the queue, timed from anchor_, which moves on with each frame taken. One mutex guards the state.
 * poll() gives it up while it really waits, and changes write to an eventfd (the kick) to wake it.
 * With virtual time, poll() moves the clock to the next due moment instead of sleeping.
 */
#include "webcam/testing/scripted_v4l2_device.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/testing/test_pictures.h"

namespace Vesto {
namespace testing {
namespace {

// Infinity stands for no due time or no deadline, so std::min and the comparisons in poll() need
// no special case.
constexpr double kNever = std::numeric_limits<double>::infinity();
// At 256 MiB apart the offsets stay distinct for buffers up to that size, and the last one, 7 *
// 2^28 = 1879048192, still fits the 32-bit offset field of v4l2_buffer.
constexpr off_t kMapStride = off_t{1} << 28;  // buffer i is mapped at offset i * kMapStride
constexpr unsigned kMaxBuffers = 8;

// A driver's bytesperline: none for compressed frames.
int driverLine(std::uint32_t fourcc, int width) {
  return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG ? 0 : packedLine(fourcc, width);
}

// Compares the fields the rendered picture depends on; sizeimage and the rest don't make a cached
// picture stale.
bool sameFormat(const v4l2_pix_format& a, const v4l2_pix_format& b) {
  return a.pixelformat == b.pixelformat && a.width == b.width && a.height == b.height &&
         a.bytesperline == b.bytesperline;
}

v4l2_fract fract(const capture::Fraction& f) { return {f.numerator, f.denominator}; }

}  // namespace

capture::IntervalOffer listedIntervals(std::initializer_list<capture::Fraction> intervals) {
  capture::IntervalOffer offer;
  offer.kind = capture::IntervalOffer::Kind::kDiscrete;
  offer.discrete = intervals;
  return offer;
}

ScriptedV4l2Device::ScriptedV4l2Device(ScriptedDeviceConfig config)
    : config_(std::move(config)), virtualNow_(config_.startTime) {
  // Non-blocking, so that draining the kick in poll() can't hang when another poll has already
  // emptied it.
  kickFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!config_.modes.empty()) {
    format_.pixelformat = config_.modes[0].fourcc;
    format_.width = static_cast<__u32>(config_.modes[0].width);
    format_.height = static_cast<__u32>(config_.modes[0].height);
    format_.bytesperline = static_cast<__u32>(driverLine(format_.pixelformat, config_.modes[0].width));
    // fillFormat() adds the padding only to a line shorter than the packed one, and this line is
    // already packed, so the padding is added here.
    if (format_.bytesperline) format_.bytesperline += static_cast<__u32>(config_.rowPadding);
    fillFormat(format_);
  }
  record_.format = format_;
}

ScriptedV4l2Device::~ScriptedV4l2Device() {
  // Descriptors the client never closed are still real ones and would leak.
  for (int fd : fds_) ::close(fd);
  if (kickFd_ >= 0) ::close(kickFd_);
}

void ScriptedV4l2Device::script(std::vector<ScriptStep> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the steps not yet played, where append() and appendFrames() add behind them. The kick
  // lets a waiting poll() look at the new head.
  steps_.assign(steps.begin(), steps.end());
  kick();
}

void ScriptedV4l2Device::append(ScriptStep step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
  kick();
}

void ScriptedV4l2Device::appendFrames(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < count; ++i) steps_.push_back(ScriptStep::frame());
  kick();
}

void ScriptedV4l2Device::unplug(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call changes nothing, so unpluggedAt keeps the time of the first. A silent unplug is
  // not reported by poll(), while ioctls fail with ENODEV either way.
  if (unplugged_) return;
  unplugged_ = true;
  silent_ = silent;
  record_.unpluggedAt = clock();
  kick();
}

bool ScriptedV4l2Device::anotherProgramCouldClaim() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Opening the device doesn't claim it. The claim runs from a VIDIOC_REQBUFS with buffers until
  // one with a count of 0, or until the owner's descriptor is closed.
  return !config_.busy && !unplugged_ && owner_ == -1;
}

ScriptedV4l2Device::Record ScriptedV4l2Device::record() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The format, open descriptors and mappings are taken from the live state at the time of the
  // call; the other fields were gathered along the way.
  Record r = record_;
  r.format = format_;
  r.openFds = static_cast<int>(fds_.size());
  r.mappedBuffers = 0;
  for (const Buffer& b : buffers_) r.mappedBuffers += b.maps;
  return r;
}

capture::CaptureDeviceInfo ScriptedV4l2Device::info() const { return {"v4l2:" + config_.busInfo, config_.card}; }

std::unique_ptr<capture::V4l2Source> ScriptedV4l2Device::makeSource() {
  return std::make_unique<capture::V4l2Source>(info(), config_.path, *this);
}

std::function<std::unique_ptr<capture::CaptureSource>(const std::string&)> ScriptedV4l2Device::finder() {
  // Captures this, so the device must outlive the finder.
  return [this](const std::string& uid) -> std::unique_ptr<capture::CaptureSource> {
    if (!uid.empty() && uid != info().uniqueID) return nullptr;
    return makeSource();
  };
}

// --- with mutex_ held ---------------------------------------------------------

int ScriptedV4l2Device::fail(int err) {
  errno = err;
  return -1;
}

bool ScriptedV4l2Device::isDeviceFd(int fd) const { return std::find(fds_.begin(), fds_.end(), fd) != fds_.end(); }

double ScriptedV4l2Device::clock() const { return config_.realTime ? capture::monotonicSeconds() : virtualNow_; }

double ScriptedV4l2Device::frameInterval() const {
  // Until an interval with a denominator is set, frames come at 30 a second.
  return timePerFrame_.denominator ? static_cast<double>(timePerFrame_.numerator) / timePerFrame_.denominator
                                   : 1.0 / 30;
}

void ScriptedV4l2Device::kick() {
  // An eventfd adds up what is written, so several kicks before a poll() are drained by one read.
  const std::uint64_t one = 1;
  if (::write(kickFd_, &one, sizeof one) < 0) {
    // Only fails when the counter is full: a kick is pending anyway.
  }
}

// Plays the steps at the head that hand nothing to VIDIOC_DQBUF, and stops at the first that must
// wait or be dequeued, which keeps the script in order. Runs before poll() or an ioctl judges the
// head.
void ScriptedV4l2Device::settleSteps() {
  while (!steps_.empty()) {
    ScriptStep& head = steps_.front();
    if (head.kind == ScriptStep::Kind::kGap) {
      // A gap takes no waiting of its own but shifts what follows: with the anchor at 1.0 s, a gap
      // of 0.5 s and 0.1 s a frame, the next frame is due at 1.6 s.
      anchor_ += head.seconds;
    } else if (head.kind == ScriptStep::Kind::kEintr && streaming_ && clock() >= anchor_) {
      // Arms two separate failures: one poll() and one ioctl each answer EINTR once, and then work
      // again.
      eintrPoll_ = eintrIoctl_ = true;
    } else if ((head.kind == ScriptStep::Kind::kUnplug || head.kind == ScriptStep::Kind::kSilentUnplug) &&
               streaming_ && clock() >= anchor_) {
      unplugged_ = true;
      silent_ = head.kind == ScriptStep::Kind::kSilentUnplug;
      record_.unpluggedAt = clock();
    } else {
      return;
    }
    steps_.pop_front();
  }
}

// Whether poll() should report the device now. If not, readyAt gives the time at which the clock
// alone will change that, or kNever when it takes a change of state such as a queued buffer, a new
// step or STREAMON.
bool ScriptedV4l2Device::readable(double* readyAt) {
  *readyAt = kNever;
  settleSteps();
  // An unplugged device counts as ready so that poll() can report the error; a silent one never
  // does.
  if (unplugged_) return !silent_;
  if (!streaming_ || steps_.empty()) return false;
  const ScriptStep& head = steps_.front();
  // A frame is due one interval after the anchor, any other step at the anchor itself. A kEagain
  // step thus makes poll() report the device although the dequeue then fails.
  const double due = head.kind == ScriptStep::Kind::kFrame ? anchor_ + frameInterval() : anchor_;
  if (head.kind == ScriptStep::Kind::kFrame && queue_.empty()) return false;  // waits for a QBUF
  if (clock() >= due) return true;
  *readyAt = due;
  return false;
}

// Derives line length and image size from pixel format, width and height, which must be set. A
// line already long enough is kept, so a setFormat hook can choose a longer one.
void ScriptedV4l2Device::fillFormat(v4l2_pix_format& f) const {
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  const int packed = driverLine(f.pixelformat, w);
  f.field = V4L2_FIELD_NONE;
  if (packed == 0) {
    f.bytesperline = 0;
    // Compressed frames have no fixed size, so this is an upper bound with a floor: 16 x 16 gives
    // 512, raised to 4096.
    f.sizeimage = static_cast<__u32>(std::max(w * h * 2, 4096));
    return;
  }
  if (static_cast<int>(f.bytesperline) < packed) f.bytesperline = static_cast<__u32>(packed + config_.rowPadding);
  const __u32 s = f.bytesperline;
  switch (f.pixelformat) {
    case V4L2_PIX_FMT_NV12: f.sizeimage = s * h + s * (h / 2); break;
    // Two chroma planes of half the line, rounded up, and half the height: s = 640 and h = 480
    // give 307200 + 2 * 320 * 240 = 460800 bytes.
    case V4L2_PIX_FMT_YUV420: f.sizeimage = s * h + 2 * ((s + 1) / 2) * (h / 2); break;
    default: f.sizeimage = s * h;
  }
}

FrameBytes ScriptedV4l2Device::contentFor(std::uint64_t n) {
  // Called with mutex_ held, so the content function must not call back into the device's locking
  // methods; the mutex is not recursive.
  if (config_.content) return config_.content(format_, n);
  // Without a content function every frame of a format shares one rendered picture, drawn again
  // only when the format changes.
  if (!cachedContent_ || !sameFormat(cachedFor_, format_)) {
    cachedContent_ = std::make_shared<std::vector<std::uint8_t>>(
        renderFrame(format_.pixelformat, static_cast<int>(format_.width), static_cast<int>(format_.height),
                    static_cast<int>(format_.bytesperline), bandsPicture));
    cachedFor_ = format_;
  }
  return cachedContent_;
}

// Frees the memory that mmap() handed out, so earlier mappings are dead afterwards. The owner is
// left to the caller.
void ScriptedV4l2Device::releaseBuffers() {
  buffers_.clear();
  queue_.clear();
  streaming_ = false;
}

// --- V4l2Io -------------------------------------------------------------------

int ScriptedV4l2Device::open(const char* path, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!path || config_.path != path || unplugged_) return fail(ENOENT);
  // A real descriptor per open gives the client a number that can't clash with its other
  // descriptors. Nothing is written to it; poll() works out its readiness instead. A busy device
  // opens too and refuses only at VIDIOC_REQBUFS.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  fds_.push_back(fd);
  ++record_.opens;
  return fd;
}

int ScriptedV4l2Device::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isDeviceFd(fd)) return fail(EBADF);
  // Closing the owner's descriptor ends the stream and the claim, as a driver does, but isn't
  // counted in claimReleases; closing another one leaves the stream alone.
  if (owner_ == fd) {
    releaseBuffers();
    owner_ = -1;
  }
  fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
  return ::close(fd);
}

void* ScriptedV4l2Device::mmap(std::size_t length, int, int, int fd, off_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto index = static_cast<std::size_t>(offset / kMapStride);
  if (!isDeviceFd(fd) || offset % kMapStride != 0 || index >= buffers_.size() ||
      length > buffers_[index].memory.size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  ++buffers_[index].maps;
  // The client gets the buffer's own memory, so what VIDIOC_DQBUF copies there is visible without
  // another step.
  return buffers_[index].memory.data();
}

int ScriptedV4l2Device::munmap(void* address, std::size_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Buffer& b : buffers_)
    if (b.memory.data() == address && b.maps > 0) {
      --b.maps;
      return 0;
    }
  return 0;  // buffers already freed with their queue: nothing to undo
}

double ScriptedV4l2Device::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock();
}

int ScriptedV4l2Device::ioctl(int fd, unsigned long request, void* arg) {
  std::function<void()> hook;
  int rc;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rc = doIoctl(fd, request, arg, &hook);
  }
  // The step's hook runs after the lock is released, so it may call append() or unplug() without
  // deadlock. errno is restored because the hook may change it and the client reads it after a
  // failure.
  if (hook) {
    const int saved = errno;
    hook();
    errno = saved;
  }
  return rc;
}

int ScriptedV4l2Device::doIoctl(int fd, unsigned long request, void* arg, std::function<void()>* hook) {
  if (!isDeviceFd(fd)) return fail(EBADF);
  settleSteps();
  // Tested before the unplugging, so an armed EINTR is still seen once before ENODEV.
  if (eintrIoctl_) {
    eintrIoctl_ = false;
    return fail(EINTR);
  }
  if (unplugged_) return fail(ENODEV);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "scripted");
      std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", config_.card.c_str());
      std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", config_.busInfo.c_str());
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      // V4L2_CAP_DEVICE_CAPS is what tells a client that device_caps is filled in.
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* d = static_cast<v4l2_fmtdesc*>(arg);
      if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      // Modes may share a pixel format, but each is listed once, in order of first appearance:
      // YUYV, YUYV, MJPEG answers index 0 and 1, and EINVAL at 2 ends the listing.
      std::vector<std::uint32_t> seen;
      for (const auto& m : config_.modes)
        if (std::find(seen.begin(), seen.end(), m.fourcc) == seen.end()) seen.push_back(m.fourcc);
      if (d->index >= seen.size()) return fail(EINVAL);
      d->pixelformat = seen[d->index];
      d->flags = d->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      std::vector<const ScriptedMode*> sizes;
      for (const auto& m : config_.modes)
        if (m.fourcc == s->pixel_format) sizes.push_back(&m);
      if (s->index >= sizes.size()) return fail(EINVAL);
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete.width = static_cast<__u32>(sizes[s->index]->width);
      s->discrete.height = static_cast<__u32>(sizes[s->index]->height);
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* e = static_cast<v4l2_frmivalenum*>(arg);
      for (const auto& m : config_.modes) {
        if (m.fourcc != e->pixel_format || m.width != static_cast<int>(e->width) ||
            m.height != static_cast<int>(e->height))
          continue;
        using Kind = capture::IntervalOffer::Kind;
        if (m.intervals.kind == Kind::kDiscrete) {
          if (e->index >= m.intervals.discrete.size()) return fail(EINVAL);
          e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          e->discrete = fract(m.intervals.discrete[e->index]);
          return 0;
        }
        // A range is one entry, so only index 0 answers it.
        if (m.intervals.kind == Kind::kNone || e->index > 0) return fail(EINVAL);
        e->type = m.intervals.kind == Kind::kStepwise ? V4L2_FRMIVAL_TYPE_STEPWISE : V4L2_FRMIVAL_TYPE_CONTINUOUS;
        e->stepwise.min = fract(m.intervals.rangeMin);
        e->stepwise.max = fract(m.intervals.rangeMax);
        e->stepwise.step = fract(m.intervals.rangeStep);
        return 0;
      }
      return fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      f->fmt.pix = format_;
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      // The buffers were sized for the current format, so it can't change until they are released.
      if (!buffers_.empty()) return fail(EBUSY);
      if (config_.modes.empty()) return fail(EINVAL);
      record_.requestedFormats.push_back(f->fmt.pix);
      v4l2_pix_format& p = f->fmt.pix;
      bool offered = false;
      for (const auto& m : config_.modes) offered = offered || m.fourcc == p.pixelformat;
      // An unknown pixel format falls back to the first mode's, as V4L2 adjusts rather than
      // refuses. It also ensures that the search below finds a mode.
      if (!offered) p.pixelformat = config_.modes[0].fourcc;
      const ScriptedMode* nearest = nullptr;
      long long best = 0;
      for (const auto& m : config_.modes) {
        if (m.fourcc != p.pixelformat) continue;
        // Nearest by area: 800 x 600 (480000) is 172800 away from 640 x 480 and 441600 from 1280 x
        // 720, so the former wins. On a tie the earlier mode stays.
        const long long d = std::llabs(static_cast<long long>(m.width) * m.height -
                                       static_cast<long long>(p.width) * p.height);
        if (!nearest || d < best) {
          nearest = &m;
          best = d;
        }
      }
      p.width = static_cast<__u32>(nearest->width);
      p.height = static_cast<__u32>(nearest->height);
      // Drops the client's line length so that fillFormat() sets the driver's own.
      p.bytesperline = 0;
      fillFormat(p);
      if (config_.setFormat) {
        config_.setFormat(p);
        // The hook may have changed size, format or line, so the image size is worked out again.
        // The hook runs with mutex_ held.
        fillFormat(p);
      }
      format_ = p;
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (request == VIDIOC_S_PARM) {
        const v4l2_fract asked = parm->parm.capture.timeperframe;
        record_.requestedIntervals.push_back({asked.numerator, asked.denominator});
        if (config_.timePerFrame && streaming_) return fail(EBUSY);
        if (config_.timePerFrame && asked.denominator != 0 && asked.numerator != 0) {
          // As drivers do: the listed interval nearest the one asked for.
          const double want = static_cast<double>(asked.numerator) / asked.denominator;
          // Stays as asked when no mode matches or when the wish lies inside a range, whose step
          // is not applied. With 1/30 and 1/15 listed, 1/25 (0.04 s) becomes 1/30, being 0.007 s
          // away against 0.027 s.
          v4l2_fract chosen = asked;
          for (const auto& m : config_.modes) {
            if (m.fourcc != format_.pixelformat || m.width != static_cast<int>(format_.width) ||
                m.height != static_cast<int>(format_.height))
              continue;
            if (m.intervals.kind == capture::IntervalOffer::Kind::kDiscrete && !m.intervals.discrete.empty()) {
              double bestDistance = kNever;
              for (const auto& i : m.intervals.discrete)
                if (std::fabs(i.seconds() - want) < bestDistance) {
                  bestDistance = std::fabs(i.seconds() - want);
                  chosen = fract(i);
                }
            } else if (m.intervals.kind != capture::IntervalOffer::Kind::kNone) {
              if (want < m.intervals.rangeMin.seconds()) chosen = fract(m.intervals.rangeMin);
              if (want > m.intervals.rangeMax.seconds()) chosen = fract(m.intervals.rangeMax);
            }
            break;
          }
          timePerFrame_ = chosen;
        }
      }
      // Both requests answer the interval in force, not the one asked for. Without rate control
      // the capability is 0 and the wish was only recorded.
      parm->parm.capture = {};
      parm->parm.capture.capability = config_.timePerFrame ? V4L2_CAP_TIMEPERFRAME : 0;
      parm->parm.capture.timeperframe = timePerFrame_;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* req = static_cast<v4l2_requestbuffers*>(arg);
      if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (owner_ != -1 && owner_ != fd) return fail(EBUSY);
      if (req->count == 0) {
        // The stream has to be stopped before the buffers can go.
        if (streaming_) return fail(EBUSY);
        if (owner_ == fd) ++record_.claimReleases;
        releaseBuffers();
        owner_ = -1;
        return 0;
      }
      if (config_.busy) return fail(EBUSY);
      // Buffers still mapped or streaming can't be replaced; the client unmaps them first.
      for (const Buffer& b : buffers_)
        if (b.maps > 0 || streaming_) return fail(EBUSY);
      // Asking again with the same descriptor keeps the claim, so it counts once.
      if (owner_ == -1) ++record_.claims;
      const unsigned n = std::min<unsigned>(req->count, kMaxBuffers);
      buffers_.clear();
      for (unsigned i = 0; i < n; ++i) buffers_.push_back(Buffer{std::vector<std::uint8_t>(format_.sizeimage), false, 0});
      queue_.clear();
      owner_ = fd;
      // The client must read the count back, since it may get fewer: 32 asked for gives 8.
      req->count = n;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto* buf = static_cast<v4l2_buffer*>(arg);
      if (buf->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buf->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (owner_ != fd) return fail(EBUSY);
      if (request == VIDIOC_QUERYBUF) {
        if (buf->index >= buffers_.size()) return fail(EINVAL);
        buf->length = static_cast<__u32>(buffers_[buf->index].memory.size());
        buf->m.offset = static_cast<__u32>(buf->index * kMapStride);
        buf->flags = buffers_[buf->index].queued ? V4L2_BUF_FLAG_QUEUED : 0;
        return 0;
      }
      if (request == VIDIOC_QBUF) {
        if (buf->index >= buffers_.size() || buffers_[buf->index].queued) return fail(EINVAL);
        buffers_[buf->index].queued = true;
        // Buffers are filled in the order they were queued.
        queue_.push_back(buf->index);
        kick();
        return 0;
      }
      if (!streaming_) return fail(EINVAL);
      if (steps_.empty()) return fail(EAGAIN);
      ScriptStep& head = steps_.front();
      if (head.kind == ScriptStep::Kind::kEagain) {
        // Before its time the step stays and the failure is an ordinary one; from then on, one
        // failing dequeue uses it up.
        if (clock() < anchor_) return fail(EAGAIN);
        steps_.pop_front();
        return fail(EAGAIN);
      }
      if (head.kind != ScriptStep::Kind::kFrame || queue_.empty()) return fail(EAGAIN);
      double due = anchor_ + frameInterval();
      const double t = clock();
      if (t < due) return fail(EAGAIN);
      // With the anchor at 1.0 and 0.1 s a frame, a dequeue at 1.15 keeps the stamp 1.1 and the
      // next frame is due at 1.2; one at 1.5 is stamped 1.5 and the next is due at 1.6.
      if (t - due > frameInterval()) due = t;  // fell behind: the frames missed are gone, as a driver drops them
      const unsigned index = queue_.front();
      queue_.pop_front();
      Buffer& b = buffers_[index];
      b.queued = false;
      const FrameBytes bytes = contentFor(record_.framesTaken);
      // Content longer than the buffer is cut, and null content gives a frame of 0 bytes.
      const std::size_t used = std::min(bytes ? bytes->size() : 0, b.memory.size());
      if (used) std::memcpy(b.memory.data(), bytes->data(), used);
      *buf = {};
      buf->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf->memory = V4L2_MEMORY_MMAP;
      buf->index = index;
      buf->bytesused = static_cast<__u32>(used);
      buf->length = static_cast<__u32>(b.memory.size());
      buf->sequence = sequence_++;
      buf->field = V4L2_FIELD_NONE;
      // The stamp is the time the frame was due, not when it was fetched, so a slightly late
      // client still sees even spacing.
      double stamp = due;
      buf->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      switch (head.stamp) {
        case ScriptStep::Stamp::kMonotonic: break;
        case ScriptStep::Stamp::kZero: stamp = 0; break;
        case ScriptStep::Stamp::kCopy:
          buf->flags = V4L2_BUF_FLAG_TIMESTAMP_COPY;
          stamp = 42.0 + buf->sequence;
          break;
        case ScriptStep::Stamp::kUnknown:
          buf->flags = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
          stamp = 7.0;
          break;
      }
      // Added after the switch, whose cases overwrite the flags.
      if (head.damaged) buf->flags |= V4L2_BUF_FLAG_ERROR;
      buf->timestamp.tv_sec = static_cast<time_t>(stamp);
      buf->timestamp.tv_usec = static_cast<suseconds_t>(std::lround((stamp - std::floor(stamp)) * 1e6));
      // Rounding can reach a full second: 1.9999997 gives 1 s and 1000000 us, carried over to 2 s
      // and 0 us.
      if (buf->timestamp.tv_usec >= 1000000) {
        buf->timestamp.tv_sec += 1;
        buf->timestamp.tv_usec -= 1000000;
      }
      anchor_ = due;
      ++record_.framesTaken;
      *hook = std::move(head.onDequeue);
      // Last, because head refers to the step being removed and its hook has just been moved out.
      steps_.pop_front();
      return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
      const int* type = static_cast<const int*>(arg);
      if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (owner_ != fd) return fail(EBUSY);
      if (request == VIDIOC_STREAMON) {
        if (buffers_.empty()) return fail(EINVAL);
        // Starting a running stream again leaves the anchor, and so the timing of the frames,
        // untouched.
        if (!streaming_) {
          streaming_ = true;
          anchor_ = clock();
          ++record_.streamOns;
        }
      } else {
        streaming_ = false;
        // Stopping takes back the queued buffers but keeps them allocated and claimed; they must
        // be queued again before a frame can come.
        queue_.clear();
        for (Buffer& b : buffers_) b.queued = false;
      }
      kick();
      return 0;
    }
    default:
      return fail(ENOTTY);
  }
}

int ScriptedV4l2Device::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++record_.polls;
  record_.pollTimeouts.push_back(timeoutMilliseconds);
  if (eintrPoll_) {
    eintrPoll_ = false;
    return fail(EINTR);
  }
  // The descriptors that are not the device's go to the system, with the kick.
  std::vector<pollfd> others;
  std::vector<nfds_t> where;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (!isDeviceFd(fds[i].fd)) {
      others.push_back({fds[i].fd, fds[i].events, 0});
      where.push_back(i);
    }
  }
  // The kick is put last so that the loops over the client's descriptors can leave it out by
  // stopping one short.
  others.push_back({kickFd_, POLLIN, 0});
  const double deadline = timeoutMilliseconds < 0 ? kNever : clock() + timeoutMilliseconds / 1000.0;

  // Waits for real on the other descriptors; answers how many of them (not the
  // kick) are ready, -1 on an error of the system's poll. `kicked` tells whether
  // the device's state changed meanwhile.
  bool kicked = false;
  auto waitOthers = [&](int ms) {
    kicked = false;
    // Other threads must be able to change the device during the wait, so whatever was read from
    // its state before is stale afterwards, and the main loop judges it anew.
    lock.unlock();
    const int n = ::poll(others.data(), others.size(), ms);
    const int err = errno;
    lock.lock();
    if (n < 0) {
      errno = err;
      // An interrupted system poll counts as nothing ready; the EINTR a client sees comes from the
      // script.
      return err == EINTR ? 0 : -1;
    }
    if (others.back().revents) {
      kicked = true;
      std::uint64_t drained;
      if (::read(kickFd_, &drained, sizeof drained) < 0) {
        // Nothing to drain: another poll took it.
      }
      others.back().revents = 0;
    }
    int ready = 0;
    for (std::size_t i = 0; i + 1 < others.size(); ++i)
      if (others[i].revents) {
        fds[where[i]].revents = others[i].revents;
        ++ready;
      }
    return ready;
  };
  auto answer = [&](bool device, int ready) {
    int total = ready;
    if (device)
      for (nfds_t i = 0; i < count; ++i)
        if (isDeviceFd(fds[i].fd)) {
          // Errors are reported whether asked for or not, as poll does; readable data only when
          // POLLIN was requested.
          fds[i].revents = unplugged_ ? (POLLERR | POLLHUP) : (fds[i].events & POLLIN);
          if (fds[i].revents) ++total;
        }
    return total;
  };

  for (;;) {
    double readyAt = kNever;
    const bool device = readable(&readyAt);
    // The other descriptors are looked at before virtual time moves, so a wake-up already pending
    // there isn't overtaken by a jump of the clock.
    const int ready = waitOthers(0);
    if (ready < 0) return -1;
    if (device || ready > 0) return answer(device, ready);
    const double t = clock();
    // Tested after readiness, so a time-out of 0 still reports what is ready now.
    if (t >= deadline) return 0;
    if (!config_.realTime) {
      if (unplugged_ && silent_ && deadline < kNever) {
        virtualNow_ = deadline;  // nothing will ever come: let the time-out pass
        return answer(false, waitOthers(0));
      }
      if (readyAt < kNever) {
        // At 1.0 s with a frame due at 1.1, a time-out of 1000 ms jumps to 1.1 and the next pass
        // reports the frame; one of 20 ms jumps to 1.02 and the next pass times out.
        virtualNow_ = std::min(readyAt, deadline);
        continue;
      }
      // Nothing is coming: wait for real, for the time-out or a change.
      const int n = waitOthers(timeoutMilliseconds);
      if (n != 0) return n < 0 ? -1 : answer(false, n);
      if (!kicked) return 0;
      continue;
    }
    const double until = std::min(readyAt, deadline);
    // Rounded up to at least 1 ms, since a wait of 0 would spin until the moment came: 0.4 ms left
    // waits 1 ms. With neither a due time nor a deadline, -1 waits until a descriptor or a kick
    // ends it.
    const int ms = until == kNever ? -1 : std::max(1, static_cast<int>(std::ceil((until - t) * 1000)));
    const int n = waitOthers(ms);
    if (n != 0) return n < 0 ? -1 : answer(false, n);
  }
}

}  // namespace testing
}  // namespace Vesto
