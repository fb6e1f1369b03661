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
  timer_ = loop_.scheduleOnce(kInterval, [this] { endOfInterval(); });
  return true;
}

void RefusalLog::endOfInterval() {
  timer_ = 0;
  if (counted_ == 0) return;  // a quiet second: the next refusal is logged in full
  log_.log("%d more connections were refused in the last second", {counted_});
  counted_ = 0;
  timer_ = loop_.scheduleOnce(kInterval, [this] { endOfInterval(); });
}

}  // namespace zevo
