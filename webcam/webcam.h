#pragma once
// Webcam: the abstract camera the module's camera table holds. A concrete camera
// (over a capture source) implements run/pause/stop/adjustParameters and the
// queries, and hands every accepted frame to grabbedFrame.
//
// Promises:
// - grabbedFrame may be called on the camera's capture thread. It pushes the
//   event on the camera's channel, or drops it (with an error line, at most one a
//   second for a destroyed channel) when the event is null, the channel has been
//   destroyed meanwhile or is full; either way the event's buffer goes back to the
//   pool once nobody holds it.
// - The table sets the slot index of the camera's frame receiver right after
//   construction (setFrameReceiverIndex); a concrete camera reads it with
//   frameReceiverIndex() from any thread.
// Requires: a concrete camera's destructor stops frame delivery and returns only
// when no frame callback is running any more, before the members go.

#include <atomic>
#include <cstdint>

#include <boost/weak_ptr.hpp>

#include "webcam/buffer_pool.h"
#include "webcam/feedback_channel.h"
#include "webcam/feedback_event.h"
#include "webcam/log_rate_limit.h"
#include "webcam/webcam_params.h"

namespace Vesto {

class Webcam {
 public:
  Webcam(const WebcamParams& params, BufferPool2& pool, boost::weak_ptr<FeedbackChannel> channel);
  virtual ~Webcam();
  Webcam(const Webcam&) = delete;
  Webcam& operator=(const Webcam&) = delete;

  virtual void run() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void adjustParameters(WebcamParams& params) = 0;

  virtual bool isValidCamera() = 0;
  virtual const char* cameraUID() = 0;   // null without a device
  virtual const char* cameraName() = 0;  // null without a device

  void setFrameReceiverIndex(int32_t slot) { frameReceiverIndex_ = slot; }
  int32_t frameReceiverIndex() const { return frameReceiverIndex_; }

  // Takes ownership of the event.
  void grabbedFrame(VideoFrameEvent* event);

 protected:
  // The error line for a frame whose channel is gone (at most one a second).
  void channelGone();

  WebcamParams params;
  BufferPool2& pool;
  boost::weak_ptr<FeedbackChannel> channel;  // not owned

 private:
  std::atomic<int32_t> frameReceiverIndex_{-1};
  LogRateLimit channelGoneLine_;
};

}  // namespace Vesto
