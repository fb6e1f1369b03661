/*
 * Turns two environment variables into the limits of a channel. Each goes through setting, which
 * has parseBoundSetting read the text and falls back to the default when that gives no number or
 * one too large for the target type. Nothing is cached, so a changed variable counts from the next
 * call on.
 */
#include "webcam/channel_bounds.h"

#include <cctype>
#include <cstdlib>
#include <limits>

#include "webcam/log.h"

namespace Vesto {
namespace {

template <class T>
T setting(const char* name, T fallback, bool withSuffix) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  const auto value = parseBoundSetting(text, withSuffix);
  if (!value || *value > std::numeric_limits<T>::max()) {
    vLogError() << name << ": cannot use \"" << text << "\"; using " << fallback;
    return fallback;
  }
  return static_cast<T>(*value);
}

}  // namespace

std::optional<uint64_t> parseBoundSetting(const std::string& text, bool withSuffix) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Checked before multiplying, because unsigned arithmetic would wrap silently: value * 10 +
    // digit fits exactly when value is at most (max - digit) / 10.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0 || value == 0) return std::nullopt;
  if (i == text.size()) return value;
  if (!withSuffix || i + 1 != text.size()) return std::nullopt;
  int shift = 0;
  switch (std::toupper(static_cast<unsigned char>(text[i]))) {
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    default: return std::nullopt;
  }
  // Keeps the shift from losing high bits. 48M gives 48 << 20 = 50331648, and with G the largest
  // number accepted is 2^34 - 1.
  if (value > (std::numeric_limits<uint64_t>::max() >> shift)) return std::nullopt;
  return value << shift;
}

ChannelBounds channelBoundsFromEnvironment() {
  ChannelBounds bounds;
  bounds.maxEvents = setting<size_t>("VWEBCAM_QUEUE_MAX_EVENTS", ChannelBounds::kDefaultMaxEvents, false);
  bounds.maxBytes = setting<uint64_t>("VWEBCAM_QUEUE_MAX_BYTES", ChannelBounds::kDefaultMaxBytes, true);
  return bounds;
}

}  // namespace Vesto
