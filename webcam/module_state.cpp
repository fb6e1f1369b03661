// Module-wide objects whose destruction order matters: static objects of one file
// are destroyed in reverse order of definition, so the registry (and with it every
// queued event and its buffer) is emptied before the pool goes.
#include "webcam/feedback_channel.h"
#include "webcam/interpreter.h"
#include "webcam/module_state.h"

namespace Vesto {

std::atomic<VirtualMachine*> interpreterProxy{nullptr};
BufferPool2 gBufferPool;
FeedbackChannelRegistry gFeedbackChannels;

}  // namespace Vesto
