/*
 * Checks parseManifest on text held in memory: one manifest that mixes the accepted forms, and a
 * table of refused ones with the exact error each must give.
 */
#include "tools/update-server/manifest.h"

#include <gtest/gtest.h>

namespace zevo::tools {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

TEST(Manifest, ReadsElementsAndAttributesInOrder) {
  auto manifest = parseManifest(
      "# what is offered\n"
      "\n"
      "app          version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n"
      "  launcher.OSX\tversion=1.1.0 package=ZEVOLauncher.zip installIn=\"  30\"   \r\n"
      "app version=1.2.5 installIn=\"\" md5=0123 note=\"two words\"\n"
      "app",
      nullptr);
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->elements.size(), 4u);
  EXPECT_EQ(manifest->elements[0].name, "app");
  EXPECT_EQ(manifest->elements[0].line, 3);
  EXPECT_EQ(manifest->elements[0].attributes,
            (Attributes{{"version", "1.2.4"}, {"package", "ZEVO-1.2.4.zip"}, {"installIn", "600"}}));
  EXPECT_EQ(manifest->elements[1].name, "launcher.OSX");
  // Blanks inside the quotes are kept, while the tab, the trailing blanks and the carriage return
  // outside them vanish.
  EXPECT_EQ(*manifest->elements[1].attribute("installIn"), "  30");
  EXPECT_EQ(manifest->elements[2].attributes,
            (Attributes{{"version", "1.2.5"}, {"installIn", ""}, {"md5", "0123"}, {"note", "two words"}}));
  // A missing attribute is a null pointer, unlike installIn="" on the same line, which is present
  // and empty.
  EXPECT_EQ(manifest->elements[2].attribute("package"), nullptr);
  // The last line has neither attributes nor a newline and still makes an element.
  EXPECT_TRUE(manifest->elements[3].attributes.empty());
}

TEST(Manifest, NamesTheLineItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"app version", "line 1: \"version\" has no \"=value\""},
      {"# ok\napp version=1 version=2", "line 2: \"version\" is given twice"},
      {"1app version=1", "line 1: \"1app\" is not an element name"},
      {"app <x>=1", "line 1: \"<x>\" is not an attribute name"},
      {"app version=\"1.2", "line 1: the value of \"version\" has no closing '\"'"},
      {"app version=\"1\"2", "line 1: text right after the quoted value of \"version\""},
      {"app version=1\"2\"", "line 1: a '\"' inside the value of \"version\""},
      {"app =1", "line 1: \"\" is not an attribute name"},
  };
  // The whole message is compared, so rewording an error in the parser means changing this table
  // too.
  for (auto [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(parseManifest(text, &error)) << text;
    EXPECT_EQ(error, reason);
  }
}

}  // namespace
}  // namespace zevo::tools
