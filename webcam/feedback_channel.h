#pragma once
// A feedback channel: the queue of events the plug-in hands to the image, tied to
// a VM semaphore that is signalled once per pushed event.
//
// Promises:
// - push may run on any thread (the capture threads); it holds the mutex only for
//   the append and signals outside it. Every event queued gives exactly one signal.
// - The queue is bounded (channel_bounds.h): an event that would take it past its
//   number of events or bytes is dropped, newest first, without a signal; an empty
//   channel always takes one event, however large. Drops are counted in one error
//   line at most a second, and the first event queued after drops says how many
//   there were. admit() lets a producer ask before it spends anything on a frame.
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

#include "webcam/channel_bounds.h"
#include "webcam/feedback_event.h"
#include "webcam/log_rate_limit.h"

namespace Vesto {

class FeedbackChannel {
 public:
  explicit FeedbackChannel(int32_t semaphoreIndex, ChannelBounds bounds = ChannelBounds());
  ~FeedbackChannel();  // drops the queued events, returning their buffers
  FeedbackChannel(const FeedbackChannel&) = delete;
  FeedbackChannel& operator=(const FeedbackChannel&) = delete;

  // True when the event was queued (and the semaphore signalled), false when the
  // bound dropped it.
  bool push(const boost::shared_ptr<FeedbackEvent>& event);
  // Whether an event holding `bytes` would be queued now; a "no" counts as a drop.
  bool admit(uint64_t bytes);
  boost::shared_ptr<FeedbackEvent> front();
  void pop();
  void setLogging(bool on);
  size_t queuedEvents();
  uint64_t queuedBytes();
  uint64_t droppedEvents();  // since the channel was made
  const ChannelBounds& bounds() const { return bounds_; }

  // Empties gFeedbackChannels, which destroys every channel.
  static void releaseAllChannels();

  const int32_t semaphoreIndex;

 private:
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }
  // Requires mutex_ held.
  bool hasRoomFor(uint64_t bytes) const;
  void countDrop();  // under mutex_; the line is written by logDrop outside it
  void logDrop(uint64_t occurrences, size_t events, uint64_t bytes);

  const ChannelBounds bounds_;
  std::atomic<bool> logging{false};
  std::deque<boost::shared_ptr<FeedbackEvent>> events;
  uint64_t queuedBytes_ = 0;    // guarded by mutex_
  uint64_t droppedSince_ = 0;   // drops since the last queued event; guarded by mutex_
  uint64_t droppedTotal_ = 0;   // guarded by mutex_
  LogRateLimit dropLine_;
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
