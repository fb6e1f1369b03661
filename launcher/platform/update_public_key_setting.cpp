/*
 * Chooses between the built-in key text and the environment's, then turns the chosen text into a
 * setting of no key, a parsed key or an error. The process-wide entry point only supplies the two
 * inputs, which lets tests call the parser with their own values.
 */
#include "launcher/platform/update_public_key_setting.h"

#include <cstdlib>

#ifndef ZEVO_UPDATE_PUBLIC_KEY_BUILT_IN
#define ZEVO_UPDATE_PUBLIC_KEY_BUILT_IN ""
#endif

namespace zevo {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

UpdatePublicKeySetting parseUpdatePublicKeySetting(std::string_view builtIn, const char* environment) {
  UpdatePublicKeySetting setting;
  std::string_view text = builtIn;
  setting.source = "build";
  if (environment && !blank(environment)) {
    text = environment;
    setting.source = "environment";
  }
  if (blank(text)) {
    // The source was preset to "build" above and must not remain when there is no key.
    setting.source.clear();
    return setting;
  }
  std::string error;
  setting.key = Ed25519PublicKey::parse(text, &error);
  if (setting.key) {
    setting.state = UpdatePublicKeySetting::State::kKey;
  } else {
    // A bad environment value ends here; the built-in key is not tried instead.
    setting.state = UpdatePublicKeySetting::State::kInvalid;
    setting.error = "ZEVO_UPDATE_PUBLIC_KEY (" + setting.source + "): " + error;
  }
  return setting;
}

std::string_view builtInUpdatePublicKey() { return ZEVO_UPDATE_PUBLIC_KEY_BUILT_IN; }

UpdatePublicKeySetting updatePublicKeySettingFromEnvironment() {
  return parseUpdatePublicKeySetting(builtInUpdatePublicKey(), std::getenv("ZEVO_UPDATE_PUBLIC_KEY"));
}

}  // namespace zevo
