#include "launcher/link/line_framer.h"

#include <cstring>

namespace zevo {

void LineFramer::append(std::string_view bytes) {
  // Drop the consumed front once it is at least half of the buffer, so the
  // buffer stays proportional to what is pending and the move is amortised.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buf_.append(bytes.data(), bytes.size());
}

bool LineFramer::nextLine(std::string* line) {
  if (scanned_ < start_) scanned_ = start_;
  const std::size_t size = buf_.size();
  if (scanned_ >= size) return false;
  const void* cr = std::memchr(buf_.data() + scanned_, '\r', size - scanned_);
  if (!cr) {
    scanned_ = size;
    return false;
  }
  const std::size_t end = static_cast<const char*>(cr) - buf_.data();
  line->assign(buf_, start_, end - start_);
  start_ = end + 1;
  scanned_ = start_;
  if (start_ == size) {
    buf_.clear();
    start_ = scanned_ = 0;
  }
  return true;
}

}  // namespace zevo
