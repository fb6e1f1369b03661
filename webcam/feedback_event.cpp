/*
 * Writes a video frame's description into the byte record the image reads, and reports how much
 * memory the frame keeps occupied.
 */
#include "webcam/feedback_event.h"

#include <cstring>

namespace Vesto {

FeedbackEvent::~FeedbackEvent() = default;

std::string FeedbackEvent::description() const { return std::string(); }

uint64_t FeedbackEvent::heldBytes() const { return 0; }

// Members are initialised in declaration order, so byteCount and frameAddress are read before the
// move empties frameBuffer; keep buffer declared after them.
VideoFrameEvent::VideoFrameEvent(boost::shared_ptr<BufferPool2::Buffer> frameBuffer)
    : eventType(kVideoFrame),
      byteCount(frameBuffer ? frameBuffer->size : 0),
      frameAddress(frameBuffer ? frameBuffer->data : nullptr),
      buffer(std::move(frameBuffer)) {}

int32_t VideoFrameEvent::getSqueakEventSize() const { return kRecordSize; }

uint64_t VideoFrameEvent::heldBytes() const { return buffer ? buffer->capacity : byteCount; }

void VideoFrameEvent::fillInSqueakEvent(void* destination) const {
  auto* out = static_cast<uint8_t*>(destination);
  // Copied field by field, since offset 4 is not aligned for a double and a struct would bring
  // padding.
  std::memcpy(out + kTypeOffset, &eventType, sizeof eventType);
  std::memcpy(out + kTimestampOffset, &timestamp, sizeof timestamp);
  std::memcpy(out + kByteCountOffset, &byteCount, sizeof byteCount);
  std::memcpy(out + kFrameAddressOffset, &frameAddress, sizeof frameAddress);
}

}  // namespace Vesto
