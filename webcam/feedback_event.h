#pragma once
// Events handed to the image through a feedback channel, and the byte record the
// image reads for each.
//
// Video-frame record (native byte order, no padding):
//   offset 0   4 bytes   eventType, 1
//   offset 4   8 bytes   timestamp, IEEE-754 double, seconds
//   offset 12  4 bytes   byteCount
//   offset 16  a pointer frameAddress (8 bytes on a 64-bit build: 24 bytes in all)
//
// Promises: the frame bytes at frameAddress stay valid and unchanged for as long
// as the event lives, because the event holds the pool buffer they sit in.
// Requires: fillInSqueakEvent is given getSqueakEventSize() writable bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "webcam/buffer_pool.h"

namespace Vesto {

class FeedbackEvent {
 public:
  virtual ~FeedbackEvent();
  virtual int32_t getSqueakEventSize() const = 0;
  virtual void fillInSqueakEvent(void* destination) const = 0;
  virtual std::string description() const;  // for trace lines; empty here
  // The bytes of plug-in memory the event keeps alive while it is queued (what a
  // channel's byte bound counts); none here.
  virtual uint64_t heldBytes() const;
};

class VideoFrameEvent : public FeedbackEvent {
 public:
  static constexpr int32_t kVideoFrame = 1;
  static constexpr size_t kTypeOffset = 0;
  static constexpr size_t kTimestampOffset = 4;
  static constexpr size_t kByteCountOffset = 12;
  static constexpr size_t kFrameAddressOffset = 16;
  static constexpr int32_t kRecordSize = static_cast<int32_t>(kFrameAddressOffset + sizeof(void*));

  explicit VideoFrameEvent(boost::shared_ptr<BufferPool2::Buffer> buffer);

  int32_t getSqueakEventSize() const override;
  void fillInSqueakEvent(void* destination) const override;
  uint64_t heldBytes() const override;  // the capacity of its buffer

  int32_t eventType;
  double timestamp = 0;
  uint32_t byteCount;
  uint8_t* frameAddress;
  boost::shared_ptr<BufferPool2::Buffer> buffer;
};

}  // namespace Vesto
