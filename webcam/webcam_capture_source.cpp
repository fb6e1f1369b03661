/*
 * Runs one camera session on top of a capture source: the constructor finds, opens and configures
 * the device, run starts delivery, pause and stop halt it, and destroySession takes it down in a
 * fixed order. Frames travel on the source's thread through the handler into receiveFrame, which
 * thins them, checks size and channel, copies the pixels into one pool block and passes an event
 * to grabbedFrame. The schedule and the disconnected flag are shared with the VM thread. A failed
 * setup leaves the object alive with a null source, which run, pause, stop and the name getters
 * check.
 */
#include "webcam/webcam_capture_source.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <new>

#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace Vesto {
namespace {

// Rejects NaN, infinity, zero and negative rates. The finite test matters because infinity passes
// fps > 0 but would give an interval of 0.
bool usableRate(double fps) { return std::isfinite(fps) && fps > 0; }

}  // namespace

WebcamCaptureSource::WebcamCaptureSource(const char* uid, const WebcamParams& p, BufferPool2& bufferPool,
                                         boost::weak_ptr<FeedbackChannel> ch, CaptureSourceFinder finder)
    : Webcam(p, bufferPool, std::move(ch)),
      frameWidth(p.width),
      frameHeight(p.height),
      schedule(p.fps),
      find(finder ? std::move(finder) : CaptureSourceFinder(capture::createCaptureSource)) {
  vLog() << "New Webcam(QTKit)";  // the camera's creation line, as the image's side knows it
  if (uid) uidText = uid;
  // Both codes, -4 and -5, end alike: source and handler are null afterwards, which is what
  // isValidCamera reads. destroySession may already have run inside setupCamera; a second call
  // finds nothing to release.
  if (setupCamera(uid) != 0) destroySession();
  vLogFlush();
}

WebcamCaptureSource::~WebcamCaptureSource() { destroySession(); }

int WebcamCaptureSource::setupCamera(const char* uid) {
  vLog() << "Creating capture session";
  destroySession();
  try {
    // The finder may throw as well as return null; both end in the -4 path below.
    source = camDevice(uid);
  } catch (const std::exception& e) {
    vLogError() << "Device lookup failed: " << e.what();
    source.reset();
  }
  if (!source) {
    vLogError() << "No video input device (" << (uid ? uid : "system default") << ").";
    return -4;
  }
  const capture::CaptureDeviceInfo& info = source->info();
  vLog() << "CreateCamera: Got device " << info.displayName << " UUID " << info.uniqueID;

  std::string error;
  if (!source->open(&error)) {
    vLogError() << "Cannot open camera device: " << error;
    destroySession();
    return -5;
  }
  // Checked after open, so a refusal here has to give the device back through destroySession.
  if (!usableParams()) {
    destroySession();
    return -5;
  }
  // Runs on the source's thread; the camera outlives it (destroySession stops the
  // source first).
  source->setEventCallback([this](const capture::SourceEvent& event) { sourceEvent(event); });
  handler = std::make_unique<CamOutputHandler>(*this);
  if (!configureOutput(&error)) {
    vLogError() << "Cannot attach capture output: " << error;
    destroySession();
    return -5;
  }
  return 0;
}

// The image may pass any numbers: sizes outside what a source can deliver, or a
// rate that gives no interval, make the camera unusable.
bool WebcamCaptureSource::usableParams() {
  if (frameWidth <= 0 || frameHeight <= 0 || frameWidth > kMaxFrameSide || frameHeight > kMaxFrameSide) {
    vLogError() << "Cannot use frame size " << frameWidth << "x" << frameHeight;
    return false;
  }
  if (!usableRate(params.fps)) {
    vLogError() << "Cannot use frame rate " << params.fps;
    return false;
  }
  return true;
}

// A null uid and an empty one differ here: null asks for the default device, "" finds nothing.
std::unique_ptr<capture::CaptureSource> WebcamCaptureSource::camDevice(const char* uid) {
  if (!uid) return defaultCamDevice();
  vLog() << "Requesting uid " << uid;
  vLog();
  // Identifiers are never empty, so an empty one matches no device (the layer
  // would take "" for the default device).
  if (!*uid) return nullptr;
  return find(uid);
}

std::unique_ptr<capture::CaptureSource> WebcamCaptureSource::defaultCamDevice() {
  vLog() << "Requesting default device ";
  return find(std::string());
}

bool WebcamCaptureSource::configureOutput(std::string* error) {
  bool hasRateControl = false;
  // The interval comes from the schedule, not from the creation parameters, so a rate set by
  // adjustParameters takes effect at the next run. The factor keeps the limit just under the
  // nominal interval: at 10 fps the source is asked for at least 0.0999 s between frames.
  if (!source->configure(frameWidth, frameHeight, 0.999 * schedule.frameInterval(), &hasRateControl, error))
    return false;
  if (!hasRateControl) vLogError() << "No video-source rate control here.";
  return true;
}

void WebcamCaptureSource::sourceEvent(const capture::SourceEvent& event) {
  using Kind = capture::SourceEvent::Kind;
  switch (event.kind) {
    case Kind::kNote:
      vLog() << "Camera format: " << event.text;
      break;
    case Kind::kStalled:
      vLogError() << "Camera stalled: " << event.text;
      break;
    case Kind::kResumed:
      vLog() << "Camera resumed: " << event.text;
      break;
    case Kind::kFailed:
      vLogError() << "Camera delivery ended: " << event.text;
      break;
    case Kind::kDisconnected:
      // Atomic because isValidCamera and run read it from the VM thread. The source object stays,
      // so cameraUID and cameraName still answer after a disconnection; kFailed, by contrast, is
      // only logged and leaves the camera valid.
      disconnected.store(true);
      vLogError() << "Camera disconnected: " << event.text;
      break;
  }
}

void WebcamCaptureSource::run() {
  if (source) {
    vLog() << "Camera run " << source->info().displayName;
  } else {
    vLog() << "Camera run " << "but no device.";
  }
  // Comes before every early return, so run on a camera that is already running still restarts the
  // thinning.
  schedule.restart();
  if (!source) {
    vLogError() << "Run: no session to run.";
    return;
  }
  if (disconnected.load()) {
    vLogError() << "Run: camera " << source->info().displayName << " is disconnected.";
    return;
  }
  if (source->isRunning()) return;
  std::string error;
  if (!configureOutput(&error)) {
    // A disconnection noticed during the call has already been logged by sourceEvent, so the
    // second line is held back; the start below does the same.
    if (!disconnected.load()) vLogError() << "Cannot attach capture output: " << error;
    return;
  }
  // The callback holds a plain pointer, which is enough only because destroySession stops the
  // source before it resets the handler.
  CamOutputHandler* receiver = handler.get();
  if (!source->start([receiver](const capture::CaptureFrame& frame) { receiver->captureOutput(frame); }, &error) &&
      !disconnected.load())
    vLogError() << "Run: cannot start the camera: " << error;
}

void WebcamCaptureSource::pause() {
  if (source) {
    vLog() << "Camera pause";
    source->stop();
  } else {
    vLogError() << "Pause: no session to pause.";
  }
  // Must follow source->stop(): a frame still arriving before that could set a due time again
  // after the restart.
  schedule.restart();
}

void WebcamCaptureSource::stop() {
  if (source) {
    vLog() << "Camera stop";
    source->stop();
  }
  schedule.restart();
}

void WebcamCaptureSource::adjustParameters(WebcamParams& p) {
  if (p.width != params.width || p.height != params.height) {
    vLogError() << "adjustParameters: cannot change size on-the-fly";
    vLogFlush();
  }
  // A changed size is only logged; the rate in the same request is still applied.
  if (p.fps == params.fps) return;
  if (!usableRate(p.fps)) {
    vLogError() << "adjustParameters: cannot use frame rate " << p.fps;
    return;
  }
  params.fps = p.fps;
  schedule.changeRate(p.fps);
}

const char* WebcamCaptureSource::cameraUID() {
  if (!source) return nullptr;
  // Filled on first use and not reassigned, so the returned pointer stays good for the camera's
  // life. A uid given at creation is returned as it was passed.
  if (!uidText) uidText = source->info().uniqueID;
  return uidText->c_str();
}

const char* WebcamCaptureSource::cameraName() {
  if (!source) return nullptr;
  if (!nameText) nameText = source->info().displayName;
  return nameText->c_str();
}

void WebcamCaptureSource::receiveFrame(const capture::CaptureFrame& frame, double t) {
  if (!schedule.accept(t)) return;
  // The event carries no geometry: only frames of the size asked for, packed,
  // can be laid out by the image.
  if (frame.width() != frameWidth || frame.height() != frameHeight) {
    if (uint64_t n = sizeLine.occurrence())
      vLogError() << "receiveFrame: frame of " << frame.width() << "x" << frame.height() << " where " << frameWidth
                  << "x" << frameHeight << " was asked for" << timesSuffix(n);
    return;
  }
  const auto count = static_cast<uint32_t>(frame.bgraByteCount());  // at most 8192 * 4 * 8192
  // Nothing is spent on a frame that no channel would take.
  boost::shared_ptr<FeedbackChannel> target = channel.lock();
  if (!target) return channelGone();
  if (!target->admit(count)) return;
  boost::shared_ptr<BufferPool2::Buffer> buffer = pool.getBuffer(count);
  if (!buffer) {
    // occurrence() gives 0 while the line is being held back, otherwise the count to print.
    if (uint64_t n = bufferLine.occurrence())
      vLogError() << "receiveFrame: cannot get Buffer size: " << count << timesSuffix(n);
    return;
  }
  if (!frame.copyBGRA(buffer->data, buffer->capacity)) {
    if (uint64_t n = copyLine.occurrence())
      vLogError() << "receiveFrame: cannot copy frame into Buffer size: " << count << timesSuffix(n);
    return;
  }
  auto* event = new (std::nothrow) VideoFrameEvent(std::move(buffer));
  if (!event) {
    if (uint64_t n = eventLine.occurrence()) vLogError() << "receiveFrame: cannot make VideoFrameEvent" << timesSuffix(n);
    return;
  }
  event->timestamp = t;
  grabbedFrame(event);
}

void WebcamCaptureSource::destroySession() {
  vLog() << "Camera session ends.";
  // Joins the source's thread: no frame callback runs after this.
  if (source) source->stop();
  // Reset only after the stop above, since the start callback points to it.
  handler.reset();
  if (source) {
    vLog() << "Closing camera " << source->info().displayName;
    source->close();
    source.reset();
  }
}

}  // namespace Vesto
