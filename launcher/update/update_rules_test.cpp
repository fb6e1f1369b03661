// The update check's rules as tables: the numeric-aware version order, the reading
// of "installIn", the digest comparison and the reply's content types.
#include "launcher/update/update_rules.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(UpdateRules, VersionsCompareDigitRunsByValue) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Each pair is compared in both directions, so a row also fixes the sign of the swapped pair.
  // 1.02.3 equals 1.2.3 because both middle runs have the value 2. The twenty-digit runs are
  // beyond 64 bits, so they cannot be compared by way of a 64-bit integer. The letter a is above B
  // by its code, 97 against 66, and 1.0.0-beta is above 1.0.0 because it is the longer string.
  for (const Case& c : {
           Case{"1.10.0", "1.9.9", 1},   Case{"1.2.0", "1.2", 1},     Case{"1.2.3", "1.2.3", 0},
           Case{"1.2.4", "1.2.3", 1},    Case{"1.02.3", "1.2.3", 0},  Case{"2", "10", -1},
           Case{"1.2a", "1.2b", -1},     Case{"1.2", "1.2a", -1},     Case{"", "0", -1},
           Case{"", "", 0},              Case{"a", "B", 1},           Case{"1.2.3", "", 1},
           Case{"99999999999999999999.1", "99999999999999999998.9", 1},
           Case{"1.0.0-beta", "1.0.0", 1}, Case{"1.9", "1.10", -1},  Case{"10", "9z", 1},
       }) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int got = compareVersions(c.a, c.b);
    // Only the sign is promised, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, c.order);
    int back = compareVersions(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.order);
  }
  EXPECT_TRUE(isNewerVersion(std::string("1.2.4"), "1.2.3"));
  EXPECT_FALSE(isNewerVersion(std::string("1.2.3"), "1.2.3"));
  EXPECT_FALSE(isNewerVersion(std::nullopt, ""));  // a missing version is never newer
  EXPECT_TRUE(isNewerVersion(std::string("1.0.0"), "")) << "a client without a readable version takes any update";
}

TEST(UpdateRules, InstallInIsADecimalNumberClampedTo32Bits) {
  struct Case {
    std::optional<std::string> text;
    std::int64_t value;
  };
  // The limits are tried from both sides: 2147483647 stays and 2147483648 is clamped to it. A
  // blank or a second sign after the first leaves no number, so "- 5" and "--5" give 0, while
  // "1.5" stops at the point and gives 1.
  for (const Case& c : {
           Case{std::nullopt, 0},          Case{"", 0},                     Case{"soon", 0},
           Case{"600", 600},               Case{"  30", 30},                Case{"\t\n 30", 30},
           Case{"-5", -5},                 Case{"+7", 7},                   Case{"30 seconds", 30},
           Case{"12abc", 12},              Case{"- 5", 0},                  Case{"--5", 0},
           Case{"0", 0},                   Case{"007", 7},                  Case{"2147483647", 2147483647},
           Case{"2147483648", 2147483647}, Case{"99999999999999999999", 2147483647},
           Case{"-2147483648", -2147483648LL}, Case{"-2147483649", -2147483648LL},
           Case{"-99999999999999999999", -2147483648LL}, Case{"1.5", 1},
       }) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(parseInstallIn(c.text), c.value);
  }
}

TEST(UpdateRules, DigestsCompareWithoutLetterCase) {
  const std::optional<std::string> lower = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(sameDigest(lower, lower));
  EXPECT_TRUE(sameDigest(std::string("0123456789ABCDEF0123456789ABCDEF"), lower));
  EXPECT_FALSE(sameDigest(std::string("0123456789abcdef0123456789abcdee"), lower));
  EXPECT_FALSE(sameDigest(lower, std::nullopt)) << "a package that cannot be read has no digest";
  // Two missing digests are not equal, so a package without any digest does not pass as matching.
  EXPECT_FALSE(sameDigest(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameDigest(std::string(""), std::string("x")));
}

TEST(UpdateRules, OnlyXmlContentTypesAreReplies) {
  for (const char* type : {"application/xml", "text/xml", "text/xml; charset=utf-8", "Application/XML", " text/xml "})
    EXPECT_TRUE(isXmlContentType(type)) << type;
  // xhtml+xml and xml2 contain xml, so a search within the text or a comparison of the beginning
  // alone would let them through.
  for (const char* type : {"", "text/plain", "text/html", "application/xhtml+xml", "application/xml2", "xml"})
    EXPECT_FALSE(isXmlContentType(type)) << type;
}

}  // namespace
}  // namespace zevo
