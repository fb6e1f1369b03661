#pragma once
// The update public key setting (ZEVO_UPDATE_PUBLIC_KEY): the Ed25519 key that
// update packages must be signed with, as PEM or as base64 of the raw 32 bytes.
//
// Promises: the environment's value, when set and not blank, replaces the value
// built in (the CMake cache variable of the same name); a blank environment value
// counts as unset, so the environment can replace a built-in key but never turn
// the check off. A blank built-in value means no key. The outcome is one of:
//   kNone     no key configured: packages are not signature-checked;
//   kKey      `key` holds the key every package must verify against;
//   kInvalid  a key was configured but does not parse (`error` says why, `source`
//             says where it came from). Callers must then refuse every package,
//             never fall back to not checking.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform/ed25519_signature.h"

namespace zevo {

struct UpdatePublicKeySetting {
  enum class State { kNone, kKey, kInvalid };
  State state = State::kNone;
  std::optional<Ed25519PublicKey> key;  // set exactly when kKey
  std::string source;                   // "environment", "build" or "" (kNone)
  std::string error;                    // set exactly when kInvalid
};

// `environment` is the variable's value, or null when it is not set.
UpdatePublicKeySetting parseUpdatePublicKeySetting(std::string_view builtIn, const char* environment);

// The value built in, and the setting as this process's environment makes it.
std::string_view builtInUpdatePublicKey();
UpdatePublicKeySetting updatePublicKeySettingFromEnvironment();

}  // namespace zevo
