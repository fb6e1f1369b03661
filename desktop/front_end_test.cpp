/*
 * Checks the choice as a table of override, X display, Wayland display, expected front end and
 * whether a warning is due.
 */
#include "desktop/front_end.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

// An empty override behaves as unset, without a warning, while "gtk" warns and the displays then
// decide.
TEST(FrontEnd, ChoiceTable) {
  struct Case {
    const char *ui, *display, *wayland;
    FrontEnd want;
    bool warns;
  } cases[] = {
      {nullptr, nullptr, nullptr, FrontEnd::kHeadless, false},
      {nullptr, ":0", nullptr, FrontEnd::kQt, false},
      {nullptr, "", "wayland-0", FrontEnd::kQt, false},
      {"headless", ":0", nullptr, FrontEnd::kHeadless, false},
      {"qt", nullptr, nullptr, FrontEnd::kQt, false},
      {"gtk", nullptr, nullptr, FrontEnd::kHeadless, true},
      {"", ":1", nullptr, FrontEnd::kQt, false},
  };
  for (const auto& c : cases) {
    std::string warning;
    EXPECT_EQ(chooseFrontEnd(c.ui, c.display, c.wayland, &warning), c.want);
    EXPECT_EQ(!warning.empty(), c.warns);
  }
}

}  // namespace
}  // namespace zevo
