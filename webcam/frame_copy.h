#pragma once
// Copying a frame out of the plug-in's memory into an image object.
// Promises: copies only from the frame of an event at the head of a live channel,
// and never more bytes than that frame holds or than the destination can take;
// otherwise writes an error line and copies nothing. The event is held for the
// length of the copy. Requires: VM thread (reads the channel registry).

#include <cstddef>
#include <cstdint>

namespace Vesto {

bool copyFrameToBitmap(void* destination, size_t destinationBytes, const void* frameAddress,
                       int64_t byteCount);

}  // namespace Vesto
