#pragma once
// The module's single buffer pool, shared by all cameras. It lives from the load
// of the plug-in to its unload; module start and shutdown leave it alone.
// Defined together with the channel registry so that, at unload, the channels
// (and the buffers their events hold) go before the pool.

#include "webcam/buffer_pool.h"

namespace Vesto {

extern BufferPool2 gBufferPool;

}  // namespace Vesto
