/*
 * Checks accepted and refused names, then the escaping; the "s" literals keep embedded NULs that a
 * C string would cut off.
 */
#include "launcher/platform/package_name.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(PackageName, OnlyAPlainFileNameIsTaken) {
  using namespace std::string_literals;
  for (const std::string& name : {"ZEVO-1.2.4.zip"s, "a"s, "a..b"s, "x y.zip"s, "a."s})
    EXPECT_TRUE(isPlainFileName(name)) << name;
  for (const std::string& name : {""s, "/"s, "."s, ".."s, ".hidden"s, "a/b"s, "/etc/passwd"s, "a\0b"s, "../x"s})
    EXPECT_FALSE(isPlainFileName(name)) << printableName(name);
}

TEST(PackageName, PrintsAnyNameReadably) {
  using namespace std::string_literals;
  EXPECT_EQ(printableName("ZEVO-1.2.4.zip"), "ZEVO-1.2.4.zip");
  // The backslash doubles and 0xff becomes four characters, hence three backslashes in a row in
  // the result.
  EXPECT_EQ(printableName("a\0b\n\\\xff"s), "a\\x00b\\x0a\\\\\\xff");
}

}  // namespace
}  // namespace zevo
