#include "launcher/config/launch_options.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchOptions, Table) {
  struct Case {
    Args args;
    bool noAuto, noNag;
    std::optional<std::string> zbl, restore;
    size_t problems;
  } cases[] = {
      {{"/p"}, false, false, {}, {}, 0},
      {{"/p", "-noauto", "-nonag"}, true, true, {}, {}, 0},
      {{"/p", "-zbl", "a.zbl", "-zbl", "b.zbl"}, false, false, "b.zbl", {}, 0},
      // the value after -zbl is consumed even when it looks like an option
      {{"/p", "-zbl", "-noauto"}, false, false, "-noauto", {}, 0},
      {{"/p", "-restore", "running|visible|Org"}, false, false, {}, "running|visible|Org", 0},
      {{"/p", "-NOAUTO", "-Nonag", "noauto"}, false, false, {}, {}, 0},
      // a trailing option without its value is ignored, an earlier value stays
      {{"/p", "-zbl", "a.zbl", "-zbl"}, false, false, "a.zbl", {}, 1},
      {{"/p", "-restore"}, false, false, {}, {}, 1},
      // the program path is not examined as an option
      {{"-noauto"}, false, false, {}, {}, 0},
  };
  for (const auto& c : cases) {
    auto o = LaunchOptions::parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(o.noAuto, c.noAuto);
    EXPECT_EQ(o.noNag, c.noNag);
    EXPECT_EQ(o.zblPath, c.zbl);
    EXPECT_EQ(o.restoreState, c.restore);
    EXPECT_EQ(o.problems.size(), c.problems);
  }
}

// Each option's line begins with a backslash and a hyphen.
TEST(LaunchOptions, DebugLinesInOrder) {
  auto o = LaunchOptions::parse({"/p", "-noauto", "-zbl", "x.zbl", "-restore", "stopped|auto", "-nonag"});
  EXPECT_EQ(o.debugLines, (Args{"arg: /p", "arg: -noauto", "\\- Starting with -noauto", "arg: -zbl",
                                "\\- Starting with -zbl x.zbl", "arg: -restore",
                                "\\- Starting with -restore stopped|auto", "arg: -nonag",
                                "\\- Starting with -nonag"}));
}

}  // namespace
}  // namespace zevo
