/*
 * Passes each grabbed frame to the camera's channel, or drops it when the event is null or the
 * channel no longer exists.
 */
#include "webcam/webcam.h"

#include "webcam/log.h"

namespace Vesto {

Webcam::Webcam(const WebcamParams& p, BufferPool2& bufferPool, boost::weak_ptr<FeedbackChannel> ch)
    : params(p), pool(bufferPool), channel(std::move(ch)) {}

Webcam::~Webcam() { channel.reset(); }

void Webcam::grabbedFrame(VideoFrameEvent* event) {
  if (!event) {
    vLogError() << "Webcam::grabbedFrame(): video frame is NULL";
    return;
  }
  boost::shared_ptr<FeedbackEvent> owned(event);
  // The locked pointer keeps the channel alive through push, even if its other owners let go
  // meanwhile.
  boost::shared_ptr<FeedbackChannel> target = channel.lock();
  if (!target) return channelGone();
  target->push(owned);
}

void Webcam::channelGone() {
  if (uint64_t n = channelGoneLine_.occurrence())
    vLogError() << "Webcam::grabbedFrame(): feedback channel is gone, frame dropped" << timesSuffix(n);
}

}  // namespace Vesto
