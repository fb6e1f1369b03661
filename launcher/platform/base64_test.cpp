/*
 * Checks both directions against known pairs and each other, then the inputs that must be refused.
 */
#include "launcher/platform/base64.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(Base64, RoundTripsTheRfcVectorsAndEveryByte) {
  const std::pair<const char*, const char*> rfc4648[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : rfc4648) {
    EXPECT_EQ(encodeBase64(plain), encoded);
    EXPECT_EQ(decodeBase64(encoded), std::optional<std::string>(plain)) << encoded;
  }
  // Includes the zero byte and values above 127, where a signed char is negative.
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(decodeBase64(encodeBase64(all)), all);
}

// The refused rows cover wrong lengths, "=" too early or too often, foreign characters, and padded
// groups followed by more text.
TEST(Base64, SkipsWhiteSpaceAndRefusesEverythingElseWhole) {
  EXPECT_EQ(decodeBase64(" Zm9v\nYmFy\r\n\t"), std::optional<std::string>("foobar"));
  for (const char* bad : {"Zm9", "Zm9vY", "Zm=v", "Zg=", "Z===", "====", "Zm9v!mFy", "Zm9vYmF-", "Zm9v_mFy",
                          "Zg==Zg==", "Zm8=Zm9v"})
    EXPECT_EQ(decodeBase64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace zevo
