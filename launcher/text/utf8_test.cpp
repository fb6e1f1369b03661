/*
 * Runs isValidUtf8 over a table of well-formed and malformed byte strings.
 */
#include "launcher/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zevo {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    // A std::string keeps its length, so the case with an embedded NUL is tested over all 10
    // bytes; built from the bare literal it would end after "nul".
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Zürich", true},
      {"\xe2\x80\x99", true},          // U+2019
      {"\xf0\x9f\x98\x80", true},      // U+1F600
      {"\xc3", false},                 // truncated
      {"\xc0\xaf", false},             // overlong "/"
      {"\xed\xa0\x80", false},         // surrogate
      {"\xf4\x90\x80\x80", false},     // above U+10FFFF
      {"\x80", false},                 // lone continuation
      {"ok\xffok", false},
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace zevo
