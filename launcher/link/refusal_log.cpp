#include "launcher/link/refusal_log.h"

#include "launcher/ui/log.h"

namespace zevo {

RefusalLog::~RefusalLog() {
  if (timer_) loop_.cancelTimer(timer_);
}

bool RefusalLog::mayLog() {
  if (timer_) {
    ++counted_;
    return false;
  }
  startInterval();
  return true;
}

void RefusalLog::startInterval() {
  timer_ = loop_.scheduleOnce(kInterval, [this] { endOfInterval(); });
}

void RefusalLog::endOfInterval() {
  timer_ = 0;
  if (counted_ == 0) return;  // a quiet second: the next refusal is logged in full
  log_.log("%d more connections were refused in the last second", {counted_});
  counted_ = 0;
  startInterval();
}

}  // namespace zevo
