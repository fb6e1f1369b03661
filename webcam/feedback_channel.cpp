/*
 * Carries events from producer threads to the image through a bounded queue. push appends under
 * the mutex and then signals the semaphore; the image answers by reading the head event, copying
 * its frame and popping it, in that order. The extern "C" functions receive a handle, which is
 * just bytes holding an address, and look that address up in gFeedbackChannels before they use a
 * channel.
 */
#include "webcam/feedback_channel.h"

#include <cstring>
#include <new>

#include "webcam/interpreter.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace Vesto {

FeedbackChannel::FeedbackChannel(int32_t index, ChannelBounds bounds) : semaphoreIndex(index), bounds_(bounds) {}

FeedbackChannel::~FeedbackChannel() = default;

bool FeedbackChannel::hasRoomFor(uint64_t bytes) const {
  // Without this exception a single frame larger than maxBytes could never get through.
  if (events.empty()) return true;
  // Reaching the byte limit exactly is allowed: with 40 MiB held of 48, a frame of 8 MiB fits and
  // one of 9 does not.
  return events.size() < bounds_.maxEvents && queuedBytes_ + bytes <= bounds_.maxBytes;
}

void FeedbackChannel::countDrop() {
  ++droppedSince_;
  ++droppedTotal_;
}

// The counts come in as arguments, taken while the mutex was held, since the queue may have
// changed by the time the line is written.
void FeedbackChannel::logDrop(uint64_t occurrences, size_t queued, uint64_t bytes) {
  if (occurrences == 0) return;
  vLogError() << "Feedback channel " << address() << " is full (" << queued << " events, " << bytes
              << " bytes): frame dropped" << timesSuffix(occurrences);
}

// A yes reserves nothing: another producer may fill the queue first, so push checks again. After a
// no the producer should skip push, or the same frame can be counted as dropped twice.
bool FeedbackChannel::admit(uint64_t bytes) {
  size_t queued = 0;
  uint64_t held = 0;
  {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (hasRoomFor(bytes)) return true;
    countDrop();
    queued = events.size();
    held = queuedBytes_;
  }
  logDrop(dropLine_.occurrence(), queued, held);
  return false;
}

bool FeedbackChannel::push(const boost::shared_ptr<FeedbackEvent>& event) {
  const uint64_t bytes = event ? event->heldBytes() : 0;
  uint64_t resumedAfter = 0;
  size_t queued = 0;
  uint64_t held = 0;
  bool accepted = false;
  {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (hasRoomFor(bytes)) {
      events.push_back(event);
      queuedBytes_ += bytes;
      // Taken and cleared under the same lock as the append, so each drop is reported by one
      // resume line: after three drops the next accepted push gets 3, the one after it 0.
      resumedAfter = droppedSince_;
      droppedSince_ = 0;
      accepted = true;
    } else {
      countDrop();
      queued = events.size();
      held = queuedBytes_;
    }
  }
  if (!accepted) {
    logDrop(dropLine_.occurrence(), queued, held);
    return false;
  }
  // Must follow the append, so that a reader woken by the signal finds the event. With no VM set
  // the event stays queued without a signal.
  if (VirtualMachine* vm = interpreterProxy.load()) vm->signalSemaphoreWithIndex(semaphoreIndex);
  if (resumedAfter > 0)
    vLog() << "Feedback channel " << address() << " takes frames again after dropping " << resumedAfter;
  if (logging.load()) {
    vLogTrace() << " pushed event " << (event ? event->description() : std::string())
                << " on feedback-channel " << address();
  }
  return true;
}

// Leaves the event queued. The shared pointer it returns keeps the event and its buffer alive even
// if pop runs meanwhile.
boost::shared_ptr<FeedbackEvent> FeedbackChannel::front() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  if (events.empty()) return {};
  return events.front();
}

void FeedbackChannel::pop() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  if (logging.load()) {
    if (events.empty()) {
      vLogTrace() << " popping from empty channel " << address();
    } else {
      vLogTrace() << " popping " << (events.front() ? events.front()->description() : std::string())
                  << " from channel " << address();
    }
  }
  if (!events.empty()) {
    const uint64_t bytes = events.front() ? events.front()->heldBytes() : 0;
    // The size is asked of the event again, not remembered from push. Should it exceed the total,
    // the total becomes 0 instead of wrapping to a huge number that would block later events.
    queuedBytes_ -= bytes <= queuedBytes_ ? bytes : queuedBytes_;
    events.pop_front();
  }
}

void FeedbackChannel::setLogging(bool on) {
  logging = on;
  vLog() << "Turned logging " << (on ? "ON" : "OFF") << " for feedback-channel " << address();
}

size_t FeedbackChannel::queuedEvents() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  return events.size();
}

uint64_t FeedbackChannel::queuedBytes() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  return queuedBytes_;
}

uint64_t FeedbackChannel::droppedEvents() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  return droppedTotal_;
}

void FeedbackChannel::releaseAllChannels() {
  // Channels die outside the registry, so nothing sees it half-emptied.
  FeedbackChannelRegistry dying = std::move(gFeedbackChannels);
  // A moved-from map is valid but not guaranteed to be empty.
  gFeedbackChannels.clear();
  dying.clear();
}

// Copies the bytes because a handle need not be aligned for a pointer. The result is only a key
// for the registry; don't dereference it before channelForHandle has found it.
FeedbackChannel* channelAddressInHandle(const void* handleBytes) {
  FeedbackChannel* address = nullptr;
  if (handleBytes) std::memcpy(&address, handleBytes, sizeof address);
  return address;
}

boost::shared_ptr<FeedbackChannel> channelForHandle(const void* handleBytes) {
  FeedbackChannel* address = channelAddressInHandle(handleBytes);
  if (!address) return {};
  auto found = gFeedbackChannels.find(address);
  if (found == gFeedbackChannels.end()) return {};
  return found->second;
}

// Looks at heads only, so a frame further back is not found until those before it are popped. The
// cast gives an empty pointer for an empty channel and for other kinds of event alike.
boost::shared_ptr<VideoFrameEvent> headEventWithFrame(const void* frameAddress) {
  if (!frameAddress) return {};
  for (auto& entry : gFeedbackChannels) {
    auto frame = boost::dynamic_pointer_cast<VideoFrameEvent>(entry.second->front());
    if (frame && frame->frameAddress == frameAddress) return frame;
  }
  return {};
}

}  // namespace Vesto

using namespace Vesto;

extern "C" {

int32_t vCreateFeedbackChannel(void* channelHandle, int32_t semaphoreIndex) {
  FeedbackChannel* channel = new (std::nothrow) FeedbackChannel(semaphoreIndex, channelBoundsFromEnvironment());
  // Written before the null check, so that a failed allocation leaves a null handle, which
  // channelForHandle refuses.
  std::memcpy(channelHandle, &channel, sizeof channel);
  if (!channel) {
    vLog() << "vCreateFeedbackChannel(): failed to instantiate FeedbackChannel";
    return -2;
  }
  gFeedbackChannels[channel] = boost::shared_ptr<FeedbackChannel>(channel);
  vLog() << "vCreateFeedbackChannel(): created channel with semaphore index: " << semaphoreIndex;
  return 0;
}

// Answers 1 when a channel was removed and 0 when the handle names none, so destroying twice is
// harmless.
int32_t vDestroyFeedbackChannel(const void* channelHandle) {
  FeedbackChannel* address = channelAddressInHandle(channelHandle);
  return static_cast<int32_t>(gFeedbackChannels.erase(address));
}

// Does not pop, so a failed allocation loses nothing and the event can be read again. The record
// holds the frame's address, not its bytes: copy the frame before vFeedbackChannelPopEvent, which
// may release the buffer.
sqInt vFeedbackChannelReadEvent(const void* channelHandle) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  boost::shared_ptr<FeedbackChannel> channel = channelForHandle(channelHandle);
  if (!channel) {
    vLogError() << "vFeedbackChannelReadEvent(): channel address is NULL!";
    return vm->nilObject();
  }
  boost::shared_ptr<FeedbackEvent> event = channel->front();
  if (!event) return vm->nilObject();
  int32_t size = event->getSqueakEventSize();
  sqInt bytes = vm->instantiateClassindexableSize(vm->classByteArray(), size);
  if (bytes == 0 || bytes == vm->nilObject()) {
    vLogError() << "vFeedbackChannelReadEvent(): failed to instantiate bytes of size: " << size;
    return vm->nilObject();
  }
  event->fillInSqueakEvent(vm->firstIndexableField(bytes));
  return bytes;
}

void vFeedbackChannelPopEvent(const void* channelHandle) {
  boost::shared_ptr<FeedbackChannel> channel = channelForHandle(channelHandle);
  if (!channel) {
    vLogError() << "vFeedbackChannelPopEvent(): channel address is NULL!";
    return;
  }
  channel->pop();
}

void vFeedbackChannelSetLogging(const void* channelHandle, int32_t flag) {
  boost::shared_ptr<FeedbackChannel> channel = channelForHandle(channelHandle);
  if (!channel) {
    vLogError() << "vFeedbackChannelSetLogging(): channel address is NULL!";
    return;
  }
  channel->setLogging(flag != 0);
}

}  // extern "C"
