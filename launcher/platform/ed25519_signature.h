#pragma once
// Ed25519 signatures of update packages (through OpenSSL).
//
// Ed25519PublicKey::parse accepts a public key as PEM ("-----BEGIN PUBLIC KEY-----",
// the SubjectPublicKeyInfo of an Ed25519 key; the body may be broken anywhere or not
// at all) or as base64 of the raw 32 key bytes; white space around either is
// ignored. Anything else gives no key and a readable reason.
//
// verifySignature checks a base64 signature (64 bytes once decoded; white space
// around it is ignored) over the given bytes: for update packages, the statement
// of the offer (update_statement.h), never the package's own bytes. The outcome is
// `ok`, or a reason: the signature is not base64, not 64 bytes, or does not match
// `what` (the words naming the signed bytes in that reason).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace zevo {

class Ed25519PublicKey {
 public:
  static constexpr std::size_t kRawBytes = 32;
  static constexpr std::size_t kSignatureBytes = 64;

  static std::optional<Ed25519PublicKey> parse(std::string_view text, std::string* error);

  // The raw 32 bytes as base64 (a public value: fine for logs).
  std::string rawBase64() const;
  EVP_PKEY* pkey() const { return key_.get(); }

 private:
  explicit Ed25519PublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

struct SignatureCheck {
  bool ok = false;
  std::string error;  // empty when ok
};

SignatureCheck verifySignature(const Ed25519PublicKey& key, std::string_view bytes,
                               std::string_view signatureBase64, std::string_view what = "the signed bytes");

}  // namespace zevo
