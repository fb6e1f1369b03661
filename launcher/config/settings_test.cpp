// The settings' environment overrides that are read as numbers: a value that does
// not read is ignored with a warning, and the default stays.
#include "launcher/config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace zevo {
namespace {

TEST(Settings, TheDownloadDeadlineComesFromTheEnvironmentWhenItReads) {
  struct Case {
    const char* value;  // null: unset
    long seconds;
    bool warned;
  };
  for (const Case& c : {Case{nullptr, 1800, false}, Case{"", 1800, false}, Case{"90", 90, false},
                        Case{"86400", 86400, false}, Case{"0", 1800, true}, Case{"86401", 1800, true},
                        Case{"-5", 1800, true}, Case{"10m", 1800, true}, Case{" 30", 1800, true}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv("ZEVO_DOWNLOAD_DEADLINE_SECONDS", c.value, 1);
    } else {
      ::unsetenv("ZEVO_DOWNLOAD_DEADLINE_SECONDS");
    }
    std::string warning;
    Settings s = Settings::fromEnvironment(&warning);
    EXPECT_EQ(s.foregroundDownloadDeadline.count(), c.seconds);
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
    if (c.warned) {
      EXPECT_EQ(warning, std::string("Ignoring ZEVO_DOWNLOAD_DEADLINE_SECONDS ") + c.value +
                             ": not a number of seconds from 1 to 86400");
    }
  }
  ::unsetenv("ZEVO_DOWNLOAD_DEADLINE_SECONDS");
  EXPECT_EQ(Settings::defaults().foregroundDownloadDeadline.count(), 1800);
}

}  // namespace
}  // namespace zevo
