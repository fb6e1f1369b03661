// The update reply's parsing: which elements count, attribute values as text
// (escapes decoded whole, NUL included), and bodies that are not one XML document.
#include "launcher/update/update_reply.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

using namespace std::string_literals;

TEST(UpdateReply, TakesTheRootsBaseUrlsAndTheLastElementOfEachProduct) {
  // The two direct "app" children differ in every attribute they share, so a value taken from the
  // first, or merged from both, would show. The unknown child and the extra root attribute must be
  // ignored.
  UpdateReplyResult r = parseUpdateReply(
      "<?xml version=\"1.0\"?>\n"
      "<anything URL-trickle=\"http://t.example/slow\" URL-blast=\"http://b.example/fast\" other=\"x\">\n"
      "  <app version=\"1.0.0\" package=\"old.zip\" md5=\"aa\" installIn=\"5\"/>\n"
      "  <group><app version=\"9.9.9\"/></group>\n"
      "  <app version=\"1.2.4\" package=\"ZEVO-1.2.4.zip\" md5=\"bb\" installIn=\" 600\" signature=\"c2ln\"/>\n"
      "  <unknown/>\n"
      "</anything>");
  ASSERT_TRUE(r.reply) << r.error;
  EXPECT_EQ(r.reply->trickleURL, "http://t.example/slow");
  EXPECT_EQ(r.reply->blastURL, "http://b.example/fast");
  ASSERT_TRUE(r.reply->app);
  EXPECT_EQ(r.reply->app->version, "1.2.4");  // the last one; the nested one is not a direct child
  EXPECT_EQ(r.reply->app->package, "ZEVO-1.2.4.zip");
  EXPECT_EQ(r.reply->app->md5, "bb");
  // The leading space survives, since parsing leaves the text alone; parseInstallIn is what skips
  // it.
  EXPECT_EQ(r.reply->app->installIn, " 600");
  EXPECT_EQ(r.reply->app->signature, "c2ln");
  EXPECT_FALSE(r.reply->launcher);

  // Missing URLs and a missing product are no error: they stay unset and the rest is still read.
  UpdateReplyResult bare = parseUpdateReply("<u><launcher.OSX version=\"1.1.0\"/></u>");
  ASSERT_TRUE(bare.reply);
  EXPECT_FALSE(bare.reply->trickleURL);
  EXPECT_FALSE(bare.reply->app);
  ASSERT_TRUE(bare.reply->launcher);
  EXPECT_EQ(bare.reply->launcher->version, "1.1.0");
  EXPECT_FALSE(bare.reply->launcher->package);  // absent, not empty
}

TEST(UpdateReply, DecodesEscapesWithoutCuttingAValueAtANul) {
  struct Case {
    const char* attribute;
    // A std::string, because the expected "a\0b" is three bytes long and a plain C string would
    // end at the NUL.
    std::string value;
  };
  // The last two cases must come back unchanged: an unknown name with a lone ampersand, and a
  // reference one past the highest code point, 0x10FFFF.
  for (const Case& c : {Case{"a&amp;b", "a&b"}, Case{"&lt;&gt;&quot;&apos;", "<>\"'"}, Case{"&#65;&#x42;", "AB"},
                        Case{"caf&#xe9;", "caf\xc3\xa9"}, Case{"a&#0;b", "a\0b"s}, Case{"&#x2F;etc", "/etc"},
                        Case{"..&#47;x", "../x"}, Case{"&nope; &", "&nope; &"}, Case{"&#x110000;", "&#x110000;"}}) {
    SCOPED_TRACE(c.attribute);
    UpdateReplyResult r = parseUpdateReply("<u><app package=\""s + c.attribute + "\"/></u>");
    ASSERT_TRUE(r.reply) << r.error;
    EXPECT_EQ(r.reply->app->package, c.value);
  }
}

TEST(UpdateReply, ABodyThatIsNotOneXmlDocumentIsAnError) {
  // "<a/><b/>" is the case that pugixml itself lets through and the root count turns down.
  for (const char* body : {"", "not xml", "<u><app></u>", "<a/><b/>", "<!-- only a comment -->"}) {
    SCOPED_TRACE(body);
    UpdateReplyResult r = parseUpdateReply(body);
    EXPECT_FALSE(r.reply);
    // Only the prefix is checked, as the rest can be pugixml's own wording.
    EXPECT_TRUE(r.error.starts_with("not well-formed XML")) << r.error;
  }
}

}  // namespace
}  // namespace zevo
