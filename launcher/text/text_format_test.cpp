/*
 * Checks formatText with a table of formats and expected results, including missing and surplus
 * arguments, unknown sequences and non-ASCII text. A separate test covers arguments that look like
 * placeholders.
 */
#include "launcher/text/text_format.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(FormatText, FillsPlaceholdersInOrder) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {formatText("%@ starting", {"1.2.3"}), "1.2.3 starting"},
      {formatText("Command line args: %d", {3}), "Command line args: 3"},
      {formatText("%@ %@ %@\n", {"a", "b", "c"}), "a b c\n"},
      {formatText("%d%% of %@", {50, std::string("x")}), "50% of x"},
      {formatText("no args %@"), "no args %@"},
      {formatText("surplus", {"x"}), "surplus"},
      {formatText("odd %s stays %", {"x"}), "odd %s stays %"},
      {formatText("neg %d", {-7}), "neg -7"},
      {formatText("none %@", {std::optional<std::string>{}}), "none (null)"},
      {formatText("utf8 %@", {"Zürich → 東京"}), "utf8 Zürich → 東京"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatText, ArgumentTextIsNotReadAsFormat) {
  // The inserted "%d" is not scanned again, so 5 goes to the format's own second placeholder.
  EXPECT_EQ(formatText("%@ then %d", {"%d", 5}), "%d then 5");
}

}  // namespace
}  // namespace zevo
