#pragma once
// WebcamCaptureSource: the concrete camera over the capture-source layer
// (V4L2 devices or synthetic cameras). It opens one device, asks it for frames
// of the params' size in BGRA no faster than 0.999 x frameInterval, thins the
// frames that arrive to params.fps (FrameSchedule), writes each accepted frame
// once into a pool block and pushes a video-frame event on its channel.
//
// Promises:
// - The camera exists whether or not setup worked; isValidCamera tells which.
//   Setup does not start delivery; run does.
// - Frames are delivered packed: width * 4 bytes a row, byte count
//   width * 4 * height, the size asked for at creation.
// - The thinning decision comes before any allocation or copy.
// - pause, stop and the destructor return only when no frame callback runs or
//   can still start; after the destructor nothing reaches the camera or its
//   channel. The schedule is shared with the capture thread without a race.
// - What the source reports is logged: a stall and its end, the proportions it
//   crops, a delivery that ended. A source whose device went away makes the
//   camera invalid from then on, with one line; running it again says that it is
//   disconnected. Destroying it works as for any camera.
// - A frame is not copied when its channel is gone or full (the channel counts
//   the drop). Error lines that could come with every frame come at most once a
//   second, with a count.
// Requires: everything but receiveFrame and the handler's callback runs on the
// VM thread. receiveFrame is public so that tests can hand it frames at exact
// times.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webcam/cam_output_handler.h"
#include "webcam/capture/capture_source.h"
#include "webcam/frame_schedule.h"
#include "webcam/webcam.h"

namespace Vesto {

// Finds the source for a device identifier ("" for the default device), or null.
using CaptureSourceFinder = std::function<std::unique_ptr<capture::CaptureSource>(const std::string& uid)>;

class WebcamCaptureSource : public Webcam {
 public:
  // The largest frame side the camera asks a source for.
  static constexpr int kMaxFrameSide = 8192;

  // `find` empty: the machine's devices (capture::createCaptureSource).
  WebcamCaptureSource(const char* uid, const WebcamParams& params, BufferPool2& pool,
                      boost::weak_ptr<FeedbackChannel> channel, CaptureSourceFinder find = {});
  ~WebcamCaptureSource() override;

  void run() override;
  void pause() override;
  void stop() override;
  void adjustParameters(WebcamParams& params) override;
  bool isValidCamera() override { return handler != nullptr && !disconnected.load(); }
  const char* cameraUID() override;
  const char* cameraName() override;

  // A frame at time t (seconds), from the handler on the capture thread.
  void receiveFrame(const capture::CaptureFrame& frame, double t);

  double nextFrameTime() const { return schedule.nextFrameTime(); }
  double frameInterval() const { return schedule.frameInterval(); }

 private:
  int setupCamera(const char* uid);  // 0, -4 or -5
  std::unique_ptr<capture::CaptureSource> camDevice(const char* uid);
  std::unique_ptr<capture::CaptureSource> defaultCamDevice();
  bool configureOutput(std::string* error);
  bool usableParams();
  void destroySession();
  void sourceEvent(const capture::SourceEvent& event);  // on the source's thread, mostly

  const int frameWidth;   // params.width, fixed for the camera's life
  const int frameHeight;  // params.height
  FrameSchedule schedule;  // nextFrameTime and frameInterval
  CaptureSourceFinder find;
  // The device and its session in one: present exactly while set up.
  std::unique_ptr<capture::CaptureSource> source;
  std::unique_ptr<CamOutputHandler> handler;  // exists exactly when setup succeeded
  std::optional<std::string> uidText;
  std::optional<std::string> nameText;
  std::atomic<bool> disconnected{false};
  LogRateLimit sizeLine;
  LogRateLimit bufferLine;
  LogRateLimit copyLine;
  LogRateLimit eventLine;
};

}  // namespace Vesto
