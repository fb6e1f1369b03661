// The single-instance hand-over message: what is sent, what is read back, the
// older format, and what is refused.
#include "desktop/hand_over_message.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

using namespace std::string_literals;
using R = DesktopRequest;

// Each list is encoded and decoded again and must come back equal. The empty list is a plain
// second start, only the header; the odd path shows that a newline, "|" and a byte that is not
// valid UTF-8 need no escaping.
TEST(HandOverMessage, RequestsTravelUnchangedAndInOrder) {
  const std::vector<std::vector<R>> lists = {
      {},
      {R::openFile("/tmp/odd name|with\nnewline\tand \xff byte.zbl")},
      {R::run(DesktopAction::kShowLog), R::openFile("/a.zbl"), R::run(DesktopAction::kExit),
       R::run(DesktopAction::kOpenZevo), R::run(DesktopAction::kRestartZevo), R::openFile("/b.zbl")},
  };
  for (const auto& requests : lists) {
    DecodedHandOver d = decodeHandOver(encodeHandOver(requests));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.requests, requests);
  }
  // The s suffix makes a std::string of the literal's full length; as a plain C string it would
  // end at the first NUL.
  EXPECT_EQ(encodeHandOver({R::openFile("/a"), R::run(DesktopAction::kExit)}),
            "zevo-handover 2\nopen-file\0/a\0action\0exit\0"s);
}

// The older path is taken as it stands: a relative one is accepted here, though an "open-file"
// record must hold an absolute one.
TEST(HandOverMessage, TheOlderFormatIsStillRead) {
  DecodedHandOver plain = decodeHandOver("S");
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.requests.empty());
  DecodedHandOver zbl = decodeHandOver("Zrelative dir/a|b.zbl");
  ASSERT_TRUE(zbl.ok);
  EXPECT_EQ(zbl.requests, std::vector<R>{R::openFile("relative dir/a|b.zbl")});
}

// In the last row a valid exit record is followed by one stray NUL. It ends an empty kind and no
// second NUL follows, so the message is cut off and the exit is dropped too.
TEST(HandOverMessage, MalformedMessagesAreRefusedWhole) {
  const std::string h = "zevo-handover 2\n";
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "known header"},
      {"SS", "known header"},
      {"Z", "without a path"},
      {"Z/a\0b"s, "NUL"},
      {"zevo-handover 3\n", "known header"},
      {h + "open-file", "cut off"},
      {h + "open-file\0/a"s, "cut off"},
      {h + "action\0exit\0open-file\0"s, "cut off"},
      {h + "open-file\0relative.zbl\0"s, "not absolute"},
      {h + "open-file\0\0"s, "not absolute"},
      {h + "action\0reboot\0"s, "unknown action \"reboot\""},
      {h + "action\0\0"s, "unknown action"},
      {h + "zbl\0/a\0"s, "unknown kind \"zbl\""},
      {h + std::string(100, 'k') + "\0v\0"s, "\"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...\""},
      {h + "action\0exit\0\0"s, "cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    DecodedHandOver d = decodeHandOver(c.bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.requests.empty());
    // Only a part of the error is matched, enough to tell which rule refused the message.
    EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
  }
}

}  // namespace
}  // namespace zevo
