#pragma once
// How much a feedback channel holds before it drops new frames: a number of events
// and a number of bytes of frames, whichever is reached first. An image that stops
// reading its channel then costs a bounded amount of memory instead of all of it.
//
// Settings (read when a channel is created):
//   VWEBCAM_QUEUE_MAX_EVENTS  events a channel holds, default 30
//   VWEBCAM_QUEUE_MAX_BYTES   bytes of frames it holds, default 48 MiB; a number,
//                             optionally followed by K, M or G (binary: 48M)
// Promises: a value that is not a positive whole number gets an error line naming
// it, and the default is used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Vesto {

struct ChannelBounds {
  static constexpr size_t kDefaultMaxEvents = 30;
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{48} << 20;
  size_t maxEvents = kDefaultMaxEvents;
  uint64_t maxBytes = kDefaultMaxBytes;
};

ChannelBounds channelBoundsFromEnvironment();

// The setting's text as a count (suffixes allowed when `withSuffix`), or nothing.
std::optional<uint64_t> parseBoundSetting(const std::string& text, bool withSuffix);

}  // namespace Vesto
