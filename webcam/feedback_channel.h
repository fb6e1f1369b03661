#pragma once
// A feedback channel: the queue of events the plug-in hands to the image, tied to
// a VM semaphore that is signalled once per pushed event.
//
// Promises:
// - push may run on any thread (the capture threads); it holds the mutex only for
//   the append and signals outside it. Every push gives exactly one signal.
// - front, pop, setLogging and the registry run on the VM thread.
// - The registry gFeedbackChannels is the only owner of a channel; a handle counts
//   only while its address is registered (channelForHandle), so destroyed or
//   forged handles are refused.
// Requires: the VM thread alone touches the registry. Lock order: a channel's
// mutex, then the pool's, then the log's.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "webcam/feedback_event.h"

namespace Vesto {

class FeedbackChannel {
 public:
  explicit FeedbackChannel(int32_t semaphoreIndex);
  ~FeedbackChannel();  // drops the queued events, returning their buffers
  FeedbackChannel(const FeedbackChannel&) = delete;
  FeedbackChannel& operator=(const FeedbackChannel&) = delete;

  void push(const boost::shared_ptr<FeedbackEvent>& event);
  boost::shared_ptr<FeedbackEvent> front();
  void pop();
  void setLogging(bool on);
  size_t queuedEvents();

  // Empties gFeedbackChannels, which destroys every channel.
  static void releaseAllChannels();

  const int32_t semaphoreIndex;

 private:
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }

  std::atomic<bool> logging{false};
  std::deque<boost::shared_ptr<FeedbackEvent>> events;
  boost::mutex mutex_;
};

using FeedbackChannelRegistry = std::map<FeedbackChannel*, boost::shared_ptr<FeedbackChannel>>;
extern FeedbackChannelRegistry gFeedbackChannels;

// The address a handle's first pointer-wide bytes hold.
FeedbackChannel* channelAddressInHandle(const void* handleBytes);
// The registered channel the handle names, or an empty pointer.
boost::shared_ptr<FeedbackChannel> channelForHandle(const void* handleBytes);

// The event at the head of a live channel whose frame starts at `frameAddress`,
// or an empty pointer.
boost::shared_ptr<VideoFrameEvent> headEventWithFrame(const void* frameAddress);

}  // namespace Vesto
