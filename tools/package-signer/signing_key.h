#pragma once
// SigningKey: an Ed25519 private key that signs update offers (OpenSSL). Used by
// the package-signer program and by the stand-in update server; the launcher only
// ever holds the public half (launcher/platform/ed25519_signature.h).
//
// Promises: keys are read and written as PEM (PKCS #8 "PRIVATE KEY" for the private
// half, SubjectPublicKeyInfo "PUBLIC KEY" for the public half). A signature is
// base64 of the 64 signature bytes over every byte given; for an update that is
// the statement of the offer (launcher/platform/update_statement.h), which
// signOfferBase64 makes from the offer. Failures give no value and a readable
// reason in `error`.
// writePrivateKeyFile creates the file with mode 0600 and never replaces one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform/update_statement.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace zevo::tools {

class SigningKey {
 public:
  static std::optional<SigningKey> generate(std::string* error);
  static std::optional<SigningKey> fromPrivatePem(std::string_view pem, std::string* error);
  static std::optional<SigningKey> readPrivatePemFile(const std::string& path, std::string* error);

  std::string privatePem() const;
  std::string publicPem() const;
  std::string publicRawBase64() const;  // the one-line form of ZEVO_UPDATE_PUBLIC_KEY

  std::optional<std::string> signBase64(std::string_view bytes, std::string* error) const;
  std::optional<std::string> signOfferBase64(const UpdateOffer& offer, std::string* error) const;

 private:
  explicit SigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

// Writes `text` to a new file `path` with mode `mode`; false (and `error`) when the
// file exists already or cannot be written.
bool writeNewFile(const std::string& path, std::string_view text, unsigned mode, std::string* error);

}  // namespace zevo::tools
