#pragma once
// PosixClock: the system's wall clock in the local time zone (TZ, /etc/localtime).

#include "launcher/platform/clock.h"

namespace zevo {

class PosixClock final : public Clock {
 public:
  LocalTime localNow() const override;
};

}  // namespace zevo
