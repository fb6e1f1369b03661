/*
 * Copies frame bytes to the caller's memory once the address has been matched with the head event
 * of a registered channel. vCopyBufferToBitmap unpacks the address and leaves the checks to
 * copyFrameToBitmap.
 */
#include "webcam/frame_copy.h"

#include <cstring>
#include <limits>

#include "webcam/feedback_channel.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace Vesto {

bool copyFrameToBitmap(void* destination, size_t destinationBytes, const void* frameAddress,
                       int64_t byteCount) {
  boost::shared_ptr<VideoFrameEvent> frame = headEventWithFrame(frameAddress);
  if (!frame) {
    vLogError() << "vCopyBufferToBitmap(): address " << reinterpret_cast<uintptr_t>(frameAddress)
                << " is not the frame of an event at the head of a channel";
    return false;
  }
  if (byteCount < 0 || static_cast<uint64_t>(byteCount) > frame->byteCount ||
      static_cast<uint64_t>(byteCount) > destinationBytes) {
    vLogError() << "vCopyBufferToBitmap(): cannot copy " << byteCount << " bytes of a frame of "
                << frame->byteCount << " bytes into " << destinationBytes << " bytes";
    return false;
  }
  // A count of zero succeeds without touching destination, which may then be null.
  if (byteCount > 0) std::memcpy(destination, frame->frameAddress, static_cast<size_t>(byteCount));
  return true;
}

}  // namespace Vesto

// No destination size is passed in, so the limit given is the largest size_t and only the frame's
// size bounds the copy. The caller must ensure room for byteCount bytes.
extern "C" void vCopyBufferToBitmap(void* destination, const void* addressHolder, int32_t byteCount) {
  const void* frameAddress = nullptr;
  std::memcpy(&frameAddress, addressHolder, sizeof frameAddress);
  Vesto::copyFrameToBitmap(destination, std::numeric_limits<size_t>::max(), frameAddress, byteCount);
}
