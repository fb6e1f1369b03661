/*
 * Checks how the key setting is chosen and parsed. A table covers the combinations of built-in and
 * environment values that end in a key or in none, a second test covers text that fails to parse,
 * and the last goes through the real process environment.
 */
#include "launcher/platform/update_public_key_setting.h"

#include <gtest/gtest.h>


namespace zevo {
namespace {

using State = UpdatePublicKeySetting::State;

// Two fixed public keys (RFC 8032, tests 1 and 2), in raw base64.
const std::string kKeyA = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
const std::string kKeyB = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";

TEST(UpdatePublicKeySetting, TheEnvironmentReplacesTheBuiltInKeyButCannotTurnTheCheckOff) {
  struct Case {
    std::string builtIn;
    // A plain pointer so that unset (null) and empty stay distinct cases; the c_str() values point
    // into the constant keys above, which outlive the table.
    const char* environment;
    State state;
    std::string key;
    std::string source;
  };
  const Case cases[] = {
      {"", nullptr, State::kNone, "", ""},
      {"  \n", "", State::kNone, "", ""},
      {kKeyA, nullptr, State::kKey, kKeyA, "build"},
      {"", kKeyB.c_str(), State::kKey, kKeyB, "environment"},
      {kKeyA, kKeyB.c_str(), State::kKey, kKeyB, "environment"},
      {kKeyA, "", State::kKey, kKeyA, "build"},     // empty: as if unset
      {kKeyA, " \n ", State::kKey, kKeyA, "build"},  // blank: as if unset
  };
  for (const Case& c : cases) {
    UpdatePublicKeySetting s = parseUpdatePublicKeySetting(c.builtIn, c.environment);
    EXPECT_EQ(s.state, c.state) << c.builtIn << " / " << (c.environment ? c.environment : "(unset)");
    // A missing key is compared as an empty string, so one column serves both outcomes.
    EXPECT_EQ(s.key ? s.key->rawBase64() : "", c.key);
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.error, "");
  }
}

TEST(UpdatePublicKeySetting, AKeyThatDoesNotParseIsInvalidNotAbsent) {
  // Four base64 characters carry 6 bits each, 24 bits in all, hence the 3 bytes named in the error
  // below.
  UpdatePublicKeySetting fromEnv = parseUpdatePublicKeySetting(kKeyA, "AAAA");
  EXPECT_EQ(fromEnv.state, State::kInvalid);  // no fall-back to the built-in key, nor to no check
  EXPECT_FALSE(fromEnv.key);
  EXPECT_EQ(fromEnv.error,
            "ZEVO_UPDATE_PUBLIC_KEY (environment): the update public key is 3 bytes once decoded, "
            "not the 32 of an Ed25519 key");
  UpdatePublicKeySetting fromBuild = parseUpdatePublicKeySetting("-----BEGIN PUBLIC KEY-----", nullptr);
  EXPECT_EQ(fromBuild.state, State::kInvalid);
  EXPECT_EQ(fromBuild.source, "build");
  // Only the prefix is compared here, leaving the parser free to word its own part of the message.
  EXPECT_NE(fromBuild.error.find("ZEVO_UPDATE_PUBLIC_KEY (build): "), std::string::npos);
}

TEST(UpdatePublicKeySetting, ReadsThisProcesssEnvironment) {
  ::setenv("ZEVO_UPDATE_PUBLIC_KEY", kKeyB.c_str(), 1);
  // The variable is read during this call, so it can be removed before the checks, and the later
  // call sees it unset.
  UpdatePublicKeySetting s = updatePublicKeySettingFromEnvironment();
  ::unsetenv("ZEVO_UPDATE_PUBLIC_KEY");
  EXPECT_EQ(s.state, State::kKey);
  EXPECT_EQ(s.key->rawBase64(), kKeyB);
  // What is expected now depends on the build: with a key built in, that key has to parse.
  EXPECT_EQ(updatePublicKeySettingFromEnvironment().state,
            builtInUpdatePublicKey().empty() ? State::kNone : State::kKey);
}

}  // namespace
}  // namespace zevo
